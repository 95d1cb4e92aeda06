#include "docuvio/engine/scan_result.h"

namespace docuvio::scanner {
namespace {

// The payload of the first barcode that parsed into fields; a decoded code without fields (a QR,
// an unknown PDF417) counts for nothing.
const FieldMap* first_payload(const std::vector<barcodes::BarcodeRecord>& codes) {
    for (const auto& code : codes)
        if (code.parsed && !code.parsed->empty())
            return &*code.parsed;
    return nullptr;
}

} // namespace

bool ScanResult::found() const { return mrz.has_value() || first_payload(barcodes) != nullptr; }

bool ScanResult::valid() const { return (mrz && mrz->valid()) || first_payload(barcodes) != nullptr; }

std::optional<QString> ScanResult::document_id() const {
    if (mrz && mrz->valid())
        return mrz->issuing_country + u':' + mrz->document_number;
    // An invalid MRZ gives no identity: its number may be misread, and a wrong identity would
    // restart the session on every frame.
    for (const auto& code : barcodes) {
        if (!code.parsed || code.parsed->empty())
            continue;
        const FieldValue* number = code.parsed->find(Field::document_number);
        if (!number || !number->is_text() || number->text().isEmpty())
            continue;
        return text_of(*code.parsed, Field::issuing_country) + u':' + number->text();
    }
    return std::nullopt;
}

FieldMap ScanResult::base_fields() const {
    if (mrz) {
        FieldMap out = mrz->to_dict();
        out.erase(Field::checks);
        out.set(Field::source, SOURCE_MRZ);
        return out;
    }
    if (const FieldMap* payload = first_payload(barcodes)) {
        FieldMap out = *payload;
        out.set(Field::source, SOURCE_BARCODE);
        return out;
    }
    FieldMap out;
    out.set(Field::source, SOURCE_OCR);
    for (const auto& [key, value] : extra)
        out.set(key, value);
    return out;
}

FieldMap ScanResult::fields() const {
    FieldMap out = base_fields();
    // Printed values only fill what the main source left empty; they never overrule it.
    for (const auto& [key, value] : visual) {
        const FieldValue* have = out.find(key);
        if (!have || have->is_empty())
            out.set(key, value);
    }
    return out;
}

} // namespace docuvio::scanner
