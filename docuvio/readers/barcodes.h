#pragma once
// Barcodes of an image (zxing-cpp) and the identity payloads they may carry: AAMVA licences and
// identity cards of the US and Canada, and the Argentine DNI.
#include "docuvio/readers/fieldmap.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <optional>
#include <vector>

namespace docuvio::barcodes {

// One decoded barcode.
struct BarcodeRecord {
    QString format;                 // symbology name, e.g. "PDF417"
    QString text;                   // decoded text, "" when the decoder gives none
    std::optional<FieldMap> parsed; // the fields of a recognised payload

    friend bool operator==(const BarcodeRecord&, const BarcodeRecord&) = default;
};

// Every barcode of an 8-bit BGR image (a ROI works), in the decoder's order; empty when there is
// none or decoding fails.
std::vector<BarcodeRecord> read_barcodes(const cv::Mat& bgr);

// The PDF417 symbols of an 8-bit BGR image whose modules are too small for read_barcodes, about a
// pixel, as in a photo of a whole card: each PDF417-like region is cut out level, enlarged so a module
// spans at least three pixels, sharpened and decoded again. Records as read_barcodes makes them, one
// per text; empty when none reads.
std::vector<BarcodeRecord> read_small_pdf417(const cv::Mat& bgr);

// The fields of an identity payload; absent when the text is no such payload, or when it names no
// surname, no given name and no document number (a bare header, a run of empty parts).
std::optional<FieldMap> parse_aamva(QStringView text);
std::optional<FieldMap> parse_argentina_dni(QStringView text);

} // namespace docuvio::barcodes
