/*
 * Checks how a ScanResult answers from the sources it holds: whether something was found, whether
 * it is valid, which document it is and which fields it gives. base_fields takes the main source,
 * an MRZ before a parsed barcode before printed text, and adds its name under "source". fields
 * then completes that map with the visual values, which fill gaps and never replace a value in
 * these cases. Each test builds its own reading, so the order of the tests does not matter.
 */
#include "docuvio/engine/scan_result.h"

#include "support/readings.h"

#include <gtest/gtest.h>

namespace docuvio::scanner {
namespace {

using namespace docuvio::testing;

// Keeps the issuing country, so a missing identity can only come from the number.
FieldMap payload_without_number() {
    FieldMap p = aamva_payload();
    p.erase(u"document_number");
    return p;
}

// Keeps the document number: the identity is still given, with nothing before the colon.
FieldMap payload_without_country() {
    FieldMap p = aamva_payload();
    p.erase(u"issuing_country");
    return p;
}

TEST(ScanResult, FoundValidAndIdentityFollowTheSources) {
    struct Case {
        const char* name;
        ScanResult r;
        bool found;
        bool valid;
        // Issuing country, colon and document number; nullopt when no source may identify the
        // document.
        std::optional<QString> id;
        QString source;
    } cases[] = {
        {"nothing", {}, false, false, std::nullopt, SOURCE_OCR},
        {"valid MRZ", {.mrz = spanish_card_mrz()}, true, true, "ESP:BAA000589", SOURCE_MRZ},
        {"failing MRZ alone", {.mrz = failing_mrz({"composite"})}, true, false, std::nullopt, SOURCE_MRZ},
        {"failing MRZ outranks a parsed barcode but takes its identity",
         {.mrz = failing_mrz({"composite"}), .barcodes = {barcode("x", aamva_payload())}},
         true,
         true,
         "USA:D1234567",
         SOURCE_MRZ},
        {"a decoded code without payload counts for nothing",
         {.barcodes = {barcode("hello", std::nullopt, "QRCode")}},
         false,
         false,
         std::nullopt,
         SOURCE_OCR},
        {"an empty payload counts for nothing",
         {.barcodes = {barcode("x", FieldMap{})}},
         false,
         false,
         std::nullopt,
         SOURCE_OCR},
        {"the first parsed payload after an unparsed code",
         {.barcodes = {barcode("qr", std::nullopt, "QRCode"), barcode("x", aamva_payload())}},
         true,
         true,
         "USA:D1234567",
         SOURCE_BARCODE},
        {"identity from the first payload that has a number",
         {.barcodes = {barcode("a", payload_without_number()), barcode("b", aamva_payload())}},
         true,
         true,
         "USA:D1234567",
         SOURCE_BARCODE},
        {"a payload without issuing country",
         {.barcodes = {barcode("c", payload_without_country())}},
         true,
         true,
         ":D1234567",
         SOURCE_BARCODE},
    };
    // A failing MRZ alone is found but gives no identity; a parsed barcode beside it makes the
    // reading valid and lends its own, while the source stays the MRZ. Of two payloads, the first
    // without a number is passed over and the second names the document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.r.found(), c.found);
        EXPECT_EQ(c.r.valid(), c.valid);
        EXPECT_EQ(c.r.document_id(), c.id);
        EXPECT_EQ(c.r.base_fields().find(u"source")->text(), c.source);
    }
}

TEST(ScanResult, ReplacingTheMrzChangesTheAnswersAtOnce) {
    ScanResult r{.mrz = failing_mrz({"composite"})};
    // Asking before the replacement matters: an answer remembered from this call would make the
    // checks below fail.
    ASSERT_FALSE(r.valid());
    r.mrz = spanish_card_mrz();
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.document_id(), "ESP:BAA000589");
}

TEST(ScanResult, MrzBaseFieldsDropTheChecksAndEndWithTheSource) {
    const ScanResult r{.mrz = failing_mrz({"composite"})};
    const FieldMap base = r.base_fields();
    // The whole key order is pinned, hidden and technical keys included; leaving those out is the
    // task of the display rows.
    EXPECT_EQ(base.keys(),
              QStringList({"format", "document_type", "document_code", "issuing_country",
                           "issuing_country_name", "surname", "given_names", "document_number", "nationality",
                           "nationality_name", "birth_date", "sex", "expiry_date", "optional_data",
                           "personal_number", "expired", "raw_lines", "valid", "source"}));
    EXPECT_EQ(*base.find(u"valid"), FieldValue(false));
    EXPECT_EQ(base.find(u"raw_lines")->list().size(), 3);
}

TEST(ScanResult, BarcodeBaseFieldsCopyThePayload) {
    const ScanResult r{.barcodes = {barcode("x", aamva_payload())}, .extra = {{"dates_found", "2001-01-01"}}};
    FieldMap base = r.base_fields();
    FieldMap expected = aamva_payload();
    expected.set("source", SOURCE_BARCODE);
    // Keys are compared on their own to pin their order, with "source" added last.
    EXPECT_EQ(base.keys(), expected.keys());
    EXPECT_EQ(base, expected); // the heuristic fields stay out
    // Changing the returned map must leave the payload inside the reading as it was.
    base.set("surname", "CHANGED");
    EXPECT_EQ(*r.barcodes[0].parsed, aamva_payload());
}

TEST(ScanResult, PrintedOnlyReadingStartsWithTheSourceThenTheHeuristics) {
    const ScanResult r{.extra = {{"dates_found", "2001-01-01, 2031-01-01"}, {"personal_number", "12345678Z"}},
                       .visual = {{"address", "C/ MAYOR 1"}, {"personal_number", "00000000T"}}};
    // Both sources offer a personal number: the heuristic 12345678Z stays and the visual 00000000T
    // is ignored, while address, which only the visual part has, is added at the end.
    const FieldMap f = r.fields();
    EXPECT_EQ(f.keys(), QStringList({"source", "dates_found", "personal_number", "address"}));
    EXPECT_EQ(f.find(u"personal_number")->text(), "12345678Z");
}

TEST(ScanResult, PrintedValuesFillOnlyWhatTheMainSourceLeftEmpty) {
    mrz::MRZResult m = spanish_card_mrz();
    // Empty but still present as a key, which is what lets the test tell filling a gap from adding
    // a field.
    m.personal_number = "";
    const ScanResult r{.mrz = m,
                       .visual = {{"surname", u8("ESPAÑOLA ESPAÑOLA")},
                                  {"personal_number", "99999999R"},
                                  {"address", "C/ MAYOR 1"}}};
    const FieldMap f = r.fields();
    EXPECT_EQ(f.find(u"surname")->text(), "ESPANOLA ESPANOLA");
    EXPECT_EQ(f.find(u"personal_number")->text(), "99999999R");
    // A filled gap keeps its place in the base order, whereas a new key such as address goes to
    // the end.
    EXPECT_EQ(f.keys().indexOf("personal_number"), r.base_fields().keys().indexOf("personal_number"));
    EXPECT_EQ(f.keys().last(), "address");
}

} // namespace
} // namespace docuvio::scanner
