#pragma once
// Readings built by hand for the engine and window tests: MRZ records as the reader would give them,
// barcode payloads, and scan results around them.
#include "docuvio/engine/scan_result.h"
#include "support/qt_print.h"

#include <memory>

namespace docuvio::testing {

inline Checks all_checks(std::initializer_list<const char*> names, bool passed = true) {
    Checks c;
    for (const char* n : names)
        c.set(QString::fromLatin1(n), passed);
    return c;
}

// The back of a Spanish identity card (TD1), as read with every check passing.
inline mrz::MRZResult spanish_card_mrz() {
    mrz::MRZResult m;
    m.format = "TD1";
    m.document_type = "Documento de identidad";
    m.document_code = "ID";
    m.issuing_country = "ESP";
    m.issuing_country_name = u8("España");
    m.surname = u8("ESPANOLA ESPANOLA");
    m.given_names = "CARMEN";
    m.document_number = "BAA000589";
    m.nationality = "ESP";
    m.nationality_name = u8("España");
    m.birth_date = "1980-01-01";
    m.sex = "F";
    m.expiry_date = "2031-01-01";
    m.optional_data = "99999999R";
    m.personal_number = "99999999R";
    m.expired = false;
    m.checks = all_checks({"document_number", "birth_date", "expiry_date", "composite"});
    m.raw_lines = {"IDESPBAA000589599999999R<<<<<<", "8001014F3101012ESP<<<<<<<<<<<5",
                   "ESPANOLA<ESPANOLA<<CARMEN<<<<<"};
    return m;
}

// The Spanish card's MRZ with the named checks failing.
inline mrz::MRZResult failing_mrz(std::initializer_list<const char*> failed) {
    mrz::MRZResult m = spanish_card_mrz();
    for (const char* name : failed)
        m.checks.set(QString::fromLatin1(name), false);
    return m;
}

// An AAMVA licence payload as the barcode reader parses it.
inline FieldMap aamva_payload() {
    return FieldMap{
        {"format", "AAMVA PDF417"},
        {"document_type", u8("Permiso de conducir / ID (EE. UU./Canadá)")},
        {"surname", "SAMPLE"},
        {"given_names", "JANE"},
        {"document_number", "D1234567"},
        {"birth_date", "1985-01-31"},
        {"expiry_date", "2030-12-31"},
        {"sex", "F"},
        {"address", "123 MAIN ST"},
        {"city", "ALBANY"},
        {"state", "NY"},
        {"height", "065 in"},
        {"issuing_country", "USA"},
        {"expired", false},
    };
}

inline barcodes::BarcodeRecord barcode(const char* text, std::optional<FieldMap> parsed = std::nullopt,
                                       const char* format = "PDF417") {
    return {QString::fromLatin1(format), QString::fromUtf8(text), std::move(parsed)};
}

inline scanner::ScanResultPtr reading(scanner::ScanResult r = {}) {
    return std::make_shared<scanner::ScanResult>(std::move(r));
}

} // namespace docuvio::testing
