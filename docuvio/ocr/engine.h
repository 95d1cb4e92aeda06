#pragma once
// The OCR engine as the scan engine sees it: one read call on an image, with detection, direction
// classification and recognition switched on or off. The real engine (PpOcrEngine) and the scripted
// fakes of the tests both implement it.
#include "docuvio/ocr/zone.h"

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace docuvio::ocr {

// The characters recognition may give. Latin: what Latin-script identity documents print (letters
// with their diacritics, digits, the punctuation of names, dates and addresses, one blank between
// words), compatibility forms read as their plain forms. Mrz: "A"-"Z", "0"-"9" and "<" alone, never a
// blank.
enum class Alphabet { Latin, Mrz };

struct ReadOptions {
    bool det = true; // find text regions first; off: the whole image is one text line
    bool rec = true; // recognise the text of each region
    Alphabet alphabet = Alphabet::Latin;
};

// Three parallel sequences, in the engine's order. With detection on: one outline (four corners,
// in pixels of the image passed), text and score per region, or all absent when the image holds no
// text. With detection off: `boxes` absent, one text and one score for the whole image.
struct ReadResult {
    std::optional<std::vector<std::vector<cv::Point2f>>> boxes;
    std::optional<std::vector<QString>> texts;
    std::optional<std::vector<double>> scores;
};

class Engine {
public:
    virtual ~Engine() = default;
    // `image`: 8-bit BGR, possibly a region of a larger image. Errors are exceptions.
    virtual ReadResult read(const cv::Mat& image, const ReadOptions& options) = 0;
    // For each strip (8-bit BGR, one zone line each), what the engine's zone readers saw along it, the
    // most trusted reader first. Empty when the engine has no zone reader: the strips are then read
    // as text by read() over the zone alphabet.
    virtual std::vector<std::vector<ZonePosteriors>> read_zone(const std::vector<cv::Mat>& strips) {
        (void)strips;
        return {};
    }
    // The same from the most trusted zone reader alone (at most one ZonePosteriors per strip): for
    // strips whose other views nothing would weigh.
    virtual std::vector<std::vector<ZonePosteriors>> read_zone_first(const std::vector<cv::Mat>& strips) {
        std::vector<std::vector<ZonePosteriors>> seen = read_zone(strips);
        for (auto& views : seen)
            if (views.size() > 1)
                views.resize(1);
        return seen;
    }
};

} // namespace docuvio::ocr
