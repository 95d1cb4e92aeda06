#pragma once
// ScanResult: everything read from one image, and the answers the rest of the system asks of a
// reading (found, valid, which document, which fields). Results are shared as shared_ptr: "the
// session's main result is this one" is pointer identity.
#include "docuvio/engine/quad.h"
#include "docuvio/readers/barcodes.h"
#include "docuvio/readers/fieldmap.h"
#include "docuvio/readers/mrz.h"

#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace docuvio::scanner {

// The only texts a reading writes under the key `source`: which reader gave its main fields.
inline const QString SOURCE_MRZ = QStringLiteral("MRZ");
inline const QString SOURCE_BARCODE = QString::fromUtf8("Código de barras");
inline const QString SOURCE_OCR = QStringLiteral("OCR (zona visual)");

struct ScanResult {
    // Every member has an initialiser so that a record can be built with any subset of them
    // (designated initialisers) without warnings.
    std::optional<mrz::MRZResult> mrz{};
    std::vector<barcodes::BarcodeRecord> barcodes{};
    QStringList text_lines{};
    std::optional<cv::Mat> face{};  // a copy of its own
    std::optional<cv::Mat> image{}; // the image read, in the chosen orientation
    FieldMap extra{};               // heuristic fields, only when no MRZ was read
    FieldMap visual{};              // printed fields read by label
    std::optional<Quad> quad{};     // set only by scan_frame

    // Derived on every call: a front end may replace `mrz` after the scan.
    bool found() const;
    bool valid() const;
    std::optional<QString> document_id() const;
    FieldMap base_fields() const;
    FieldMap fields() const;
};

using ScanResultPtr = std::shared_ptr<ScanResult>;

} // namespace docuvio::scanner
