#pragma once
// The set of pictures the reading-accuracy benchmark reads: every kind of document under every way a
// front desk shows it (upright, turned a quarter either way and upside down, tilted, in perspective,
// out of focus, in uneven light, compressed hard, small, scanned askew, printed as a figure on a page,
// in an open booklet), the zones and codes that are hard to read (zone_scenes.h, small_codes.h: long
// filler runs photographed large, faint zones in a frame line, small soft pages, zones printed with a
// wrong check digit, fine PDF417 codes), and frames that hold no document at all. Each picture is
// drawn on demand, the same on every run.
#include "support/documents.h"

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace docuvio::testing {

struct AccuracySample {
    std::string name;      // unique: "<kind>/<holder>/<condition>", or "negative/<condition>-<n>"
    std::string kind;      // kind_name of the document, or "negative"
    std::string condition; // how it is shown: "upright", "turned cw", "booklet", "wall" ...
    std::shared_ptr<const Document> document; // absent for a frame without a document
    std::function<cv::Mat()> picture;         // draws the picture the program reads (8-bit BGR)
    bool misprinted = false; // its zone is printed with a wrong check digit: it must not read valid

    bool negative() const { return !document; }
    // A valid reading is due: the document carries a zone or an identity barcode, printed right.
    bool expects_valid() const;
};

// The whole set, in a fixed order. Drawing the documents takes a moment; the pictures are drawn only
// when asked for.
std::vector<AccuracySample> accuracy_samples();

} // namespace docuvio::testing
