#pragma once
// Internals of the barcode reader and its payload parsers, declared for their tests.
#include "docuvio/readers/barcodes.h"

#include <opencv2/core/types.hpp>

#include <string_view>
#include <vector>

namespace docuvio::barcodes {

struct AamvaElement {
    std::string_view id;  // element identifier, e.g. "DAQ"
    std::string_view key; // field key it fills: one of the field table's, or its own name
};

// The AAMVA elements that are read; DAC and DCT both fill given_names. The last three have no field
// of their own and pass through under their names.
inline constexpr AamvaElement AAMVA_FIELDS[] = {
    {"DCS", field_name(Field::surname)},
    {"DAC", field_name(Field::given_names)},
    {"DCT", field_name(Field::given_names)},
    {"DAD", field_name(Field::middle_name)},
    {"DAQ", field_name(Field::document_number)},
    {"DBB", field_name(Field::birth_date)},
    {"DBA", field_name(Field::expiry_date)},
    {"DBD", field_name(Field::issue_date)},
    {"DBC", field_name(Field::sex)},
    {"DAG", field_name(Field::address)},
    {"DAI", field_name(Field::city)},
    {"DAJ", field_name(Field::state)},
    {"DAK", field_name(Field::postal_code)},
    {"DCG", field_name(Field::nationality)},
    {"DAU", "height"},
    {"DAY", "eye_color"},
    {"DCF", "document_discriminator"},
};

// The record of a decoded code: `format` as the decoder names it (only the part after the last "."),
// its text, and the payload's fields.
BarcodeRecord _record(const QString& format, const QString& text);

// Where an 8-bit BGR image shows PDF417-like regions of modules too small for the decoder: solid
// rectangles of dense fine bars at any angle, in pixels, each with its width across the bars (along
// its angle), the largest first, at most a few.
std::vector<cv::RotatedRect> _pdf417_regions(const cv::Mat& bgr);

// An AAMVA date of eight digits as ISO text: year first in Canada, month first elsewhere. Anything
// else, or no calendar date, comes back stripped but unchanged.
QString _aamva_date(QStringView s, QStringView country);

// A DNI date "dd/mm/yyyy..." as "yyyy-mm-dd" (digits as written, not validated); else the part stripped.
QString ddmmyyyy(QStringView s);

} // namespace docuvio::barcodes
