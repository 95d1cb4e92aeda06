/*
 * Pins how the fields of a reading become display rows, a list of what is still missing, and the
 * printed JSON record. Readings are put together by hand from MRZ, barcode, heuristic and visual
 * parts; their fields go through ordered_fields for labelled rows. missing_fields gives the gaps
 * as keys, missing_labels turns them into Spanish labels, and the record carries those labels
 * under "missing". The tests share no state, and the tables of cases name the failing case in the
 * message.
 */
#include "docuvio/engine/fields.h"

#include "support/readings.h"

#include <gtest/gtest.h>

namespace docuvio::fields {
namespace {

using namespace docuvio::testing;
using scanner::ScanResult;

// Keeps the row order, so one comparison pins both which rows appear and where; labels and values
// are then checked on single rows.
QStringList row_keys(const std::vector<DisplayRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.key;
    return out;
}

// The wording depends on the key as well as the value: "M" is spelled out under sex but stays "M"
// under surname. An absent expired flag gives an empty string, not "No", so unknown is not shown
// as still in force. Blank text is returned untrimmed.
TEST(Fields, DisplayValues) {
    struct Case {
        const char* key;
        FieldValue value;
        const char* shown;
    } cases[] = {
        {"expired", true, "Sí"},
        {"expired", false, "No"},
        {"valid", false, "No"},
        {"expired", std::nullopt, ""},
        {"sex", "M", "Masculino (M)"},
        {"sex", "F", "Femenino (F)"},
        {"sex", "X", "No especificado (X)"},
        {"sex", "H", "H"}, // printed Spanish "hombre" is shown as read
        {"surname", "M", "M"},
        {"address", "  ", "  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_value(QString::fromUtf8(c.key), c.value), u8(c.shown)) << c.key << " " << c.shown;
}

TEST(Fields, RowsOfAnMrzReadingInCatalogueOrder) {
    // The two visual values come after the MRZ ones in the fields, yet address must land sixth and
    // place_of_birth eighth: the order of the rows does not depend on which source gave the value.
    const ScanResult r{.mrz = spanish_card_mrz(),
                       .visual = {{"address", "C/ MAYOR 1"}, {"place_of_birth", "MADRID"}}};
    const auto rows = ordered_fields(r.fields());
    // Hidden and technical keys are gone, and the optional data that repeats the personal number too.
    EXPECT_EQ(row_keys(rows),
              QStringList({"document_type", "issuing_country_name", "surname", "given_names",
                           "personal_number", "address", "birth_date", "place_of_birth", "sex",
                           "nationality_name", "expired", "issuing_country", "nationality"}));
    // These indices count positions in the list above, so a key added or moved there shifts them
    // too.
    EXPECT_EQ(rows[0], (DisplayRow{"document_type", "Tipo de documento", "Documento de identidad"}));
    EXPECT_EQ(rows[4], (DisplayRow{"personal_number", u8("Nº personal / DNI"), "99999999R"}));
    EXPECT_EQ(rows[8], (DisplayRow{"sex", "Sexo", "Femenino (F)"}));
    EXPECT_EQ(rows[10], (DisplayRow{"expired", "Caducado", "No"}));

    // The second argument names keys to leave out. Without surname and given_names, third and
    // fourth above, personal_number moves up from fifth to third. The absent key not_there must
    // not disturb this.
    EXPECT_EQ(row_keys(ordered_fields(r.fields(), HEADER_FIELDS + QStringList{"not_there"})).mid(0, 3),
              QStringList({"document_type", "issuing_country_name", "personal_number"}));
}

// Optional data goes only when it equals the personal number: X1 with X1 leaves one row, X1 with
// X2 leaves two. In the case with unknown keys, state is last in the map but comes before height
// because it has a label.
TEST(Fields, RowsSkipEmptyValuesAndListUnknownKeysLast) {
    struct Case {
        const char* name;
        FieldMap map;
        QStringList keys;
    } cases[] = {
        {"empty map", {}, {}},
        {"equal optional data is dropped",
         {{"optional_data", "X1"}, {"personal_number", "X1"}},
         {"personal_number"}},
        {"different optional data stays",
         {{"optional_data", "X1"}, {"personal_number", "X2"}},
         {"personal_number", "optional_data"}},
        {"both empty", {{"optional_data", ""}, {"personal_number", ""}}, {}},
        {"absent expiry flag", {{"expired", std::nullopt}, {"city", "ALBANY"}}, {"city"}},
        {"unknown keys after every labelled one, in map order",
         {{"height", "065 in"},
          {"surname", "SAMPLE"},
          {"eye_color", ""},
          {"document_discriminator", "77"},
          {"state", "NY"}},
         {"surname", "state", "height", "document_discriminator"}},
        {"hidden and technical keys",
         {{"document_number", "1"},
          {"expiry_date", "2030-01-01"},
          {"format", "TD1"},
          {"source", "MRZ"},
          {"document_code", "I"},
          {"valid", true},
          {"raw_lines", QStringList{"A"}},
          {"checks", Checks{}}},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_keys(ordered_fields(c.map)), c.keys) << c.name;

    // A key without a label of its own is shown under its own name, so the value is not lost.
    const auto rows = ordered_fields({{"height", "065 in"}});
    EXPECT_EQ(rows[0], (DisplayRow{"height", "height", "065 in"}));
}

// The wanted fields depend on document type and issuer. Either nationality or nationality_name
// fills the nationality entry. A known issuer outranks the nationality: the passport issued by "D"
// to an "ESP" national is not asked for a personal number, while an empty issuer with "esp" is
// treated as Spanish. Passports are not asked for an address, and the lower-case code "p" counts
// as one.
TEST(Fields, MissingFieldsByDocumentTypeAndCountry) {
    struct Case {
        const char* name;
        FieldMap map;
        // Expected keys in order, without the validation entry, which the loop below adds.
        QStringList missing;
    } cases[] = {
        {"nothing read", {}, {"given_names", "surname", "birth_date", "sex", "nationality_name", "address"}},
        {"foreign passport carries no address",
         {{"document_code", "P"}, {"issuing_country", "D"}, {"nationality", "ESP"}, {"surname", "X"}},
         {"given_names", "birth_date", "sex"}},
        {"visa",
         {{"document_code", "V"}, {"issuing_country", "FRA"}},
         {"given_names", "surname", "birth_date", "sex", "nationality_name"}},
        {"foreign identity card",
         {{"document_code", "ID"}, {"issuing_country", "FRA"}, {"nationality_name", "Francia"}},
         {"given_names", "surname", "birth_date", "sex", "address"}},
        {"Spanish passport",
         {{"document_code", "P"}, {"issuing_country", "ESP"}, {"nationality_name", u8("España")}},
         {"given_names", "surname", "birth_date", "sex", "personal_number"}},
        {"Spanish card",
         {{"document_code", "I"},
          {"issuing_country", "ESP"},
          {"nationality", "ESP"},
          {"personal_number", ""}},
         {"given_names", "surname", "birth_date", "sex", "address", "personal_number", "place_of_birth"}},
        {"Spanish by the nationality when the issuer is unknown",
         {{"issuing_country", ""}, {"nationality", "esp"}},
         {"given_names", "surname", "birth_date", "sex", "address", "personal_number", "place_of_birth"}},
        {"Spanish by the country name in any case",
         {{"issuing_country_name", u8("Reino de eSpaña")}, {"document_code", "p"}},
         {"given_names", "surname", "birth_date", "sex", "nationality_name", "personal_number"}},
        {"false and absent values are missing",
         {{"given_names", false},
          {"surname", std::nullopt},
          {"birth_date", ""},
          {"sex", "F"},
          {"nationality", "ITA"},
          {"address", "VIA ROMA 1"}},
         {"given_names", "surname", "birth_date"}},
    };
    for (const auto& c : cases) {
        // Each map runs both ways: the flag tells whether the reading was validated, and when it
        // was not, VALIDATION must follow as the last entry without changing the others.
        EXPECT_EQ(missing_fields(c.map, true), c.missing) << c.name;
        EXPECT_EQ(missing_fields(c.map, false), c.missing + QStringList{VALIDATION}) << c.name;
    }
}

TEST(Fields, MissingLabels) {
    EXPECT_EQ(missing_labels(missing_fields({}, false)),
              QStringList({"Nombre", "Apellidos", "Fecha de nacimiento", "Sexo", "Nacionalidad", "Domicilio",
                           u8("validación (MRZ o código de barras)")}));
    // Labels keep the order of the keys given, and a key without a label stands for itself.
    EXPECT_EQ(missing_labels({"personal_number", "place_of_birth", "eye_color"}),
              QStringList({u8("Nº personal / DNI"), "Lugar de nacimiento", "eye_color"}));
}

TEST(Fields, RecordOfAFailingMrzAsksForValidationUnlessABarcodeParsed) {
    mrz::MRZResult m = spanish_card_mrz();
    // One failed check makes the whole reading invalid while its fields stay filled in.
    m.checks.set("composite", false);
    const ScanResult alone{.mrz = m};
    const auto record = as_dict(alone);
    EXPECT_EQ(record["valid"], false);
    EXPECT_EQ(record["mrz_checks"]["composite"], false);
    EXPECT_EQ(record["missing"].back(), u8("validación (MRZ o código de barras)").toStdString());
    // An empty reading does print "ocr_text", so its absence here comes from the MRZ, even a
    // failing one.
    EXPECT_FALSE(record.contains("ocr_text"));

    const ScanResult with_code{.mrz = m, .barcodes = {barcode("x", aamva_payload())}};
    // The parsed payload supplies the validation, but the MRZ stays the main source: the payload
    // has an address, and "Domicilio" is still listed as missing.
    EXPECT_EQ(as_dict(with_code)["missing"], nlohmann::ordered_json({"Domicilio", "Lugar de nacimiento"}));
}

// The printed records are compared byte for byte: the image mode's output is read by other programs.
TEST(Fields, RecordOfAnMrzReading) {
    const ScanResult r{
        .mrz = spanish_card_mrz(),
        .visual = {{"surname", u8("ESPAÑOLA ESPAÑOLA")}, {"address", u8("C/ ALCALÁ 1, MADRID")}}};
    // Unlike the display rows, the record keeps optional_data beside the equal personal_number. It
    // leaves out document_number and expiry_date, although their checks are listed. The MRZ
    // spelling of the surname wins over the printed one, and the line break before the closing
    // delimiter is part of the expected output.
    EXPECT_EQ(as_json(r), R"json({
  "document_type": "Documento de identidad",
  "issuing_country": "ESP",
  "issuing_country_name": "España",
  "surname": "ESPANOLA ESPANOLA",
  "given_names": "CARMEN",
  "nationality": "ESP",
  "nationality_name": "España",
  "birth_date": "1980-01-01",
  "sex": "F",
  "optional_data": "99999999R",
  "personal_number": "99999999R",
  "expired": false,
  "valid": true,
  "address": "C/ ALCALÁ 1, MADRID",
  "missing": [
    "Lugar de nacimiento"
  ],
  "mrz_checks": {
    "document_number": true,
    "birth_date": true,
    "expiry_date": true,
    "composite": true
  }
}
)json");
}

TEST(Fields, RecordOfABarcodeReading) {
    // The text mixes line breaks, a control character, quotes and a final backslash, so the record
    // has to escape each of them.
    const ScanResult r{
        .barcodes = {barcode("@\n\x1e\rANSI 636001080002DL00410278\nDLDAQD1234567\n\"DCSSAMPLE\"\\",
                             aamva_payload())}};
    // Only nationality is missing: the parsed payload counts as validation, and a "USA" issuer
    // brings no request for a personal number or birthplace. "valid" is absent because the payload
    // carries no such field.
    EXPECT_EQ(as_json(r), R"json({
  "document_type": "Permiso de conducir / ID (EE. UU./Canadá)",
  "surname": "SAMPLE",
  "given_names": "JANE",
  "birth_date": "1985-01-31",
  "sex": "F",
  "address": "123 MAIN ST",
  "city": "ALBANY",
  "state": "NY",
  "height": "065 in",
  "issuing_country": "USA",
  "expired": false,
  "missing": [
    "Nacionalidad"
  ],
  "barcodes": [
    {
      "format": "PDF417",
      "text": "@\n\u001e\rANSI 636001080002DL00410278\nDLDAQD1234567\n\"DCSSAMPLE\"\\"
    }
  ]
}
)json");
}

TEST(Fields, RecordOfPrintedTextOnly) {
    // The QR code has no parsed payload, so it is listed under "barcodes" yet validation is still
    // asked for. The OCR line naming Spain does not make the document Spanish: no place of birth
    // is requested.
    const ScanResult r{.barcodes = {barcode("https://example.org", std::nullopt, "QRCode")},
                       .text_lines = {"REINO DE ESPAÑA", "DNI 12345678Z", "\tFIRMA\x7f"},
                       .extra = {{"dates_found", "01 01 1980"}, {"personal_number", "12345678Z"}},
                       .visual = {{"given_names", u8("Mª José")}, {"expired", std::nullopt}}};
    // Heuristic fields come before visual ones, and an absent value is printed as null, where a
    // display row would be skipped. The literal is split because a raw string would keep \x7f as
    // four characters, while the record holds the byte itself unescaped.
    EXPECT_EQ(as_json(r), R"json({
  "dates_found": "01 01 1980",
  "personal_number": "12345678Z",
  "given_names": "Mª José",
  "expired": null,
  "missing": [
    "Apellidos",
    "Fecha de nacimiento",
    "Sexo",
    "Nacionalidad",
    "Domicilio",
    "validación (MRZ o código de barras)"
  ],
  "barcodes": [
    {
      "format": "QRCode",
      "text": "https://example.org"
    }
  ],
  "ocr_text": [
    "REINO DE ESPAÑA",
    "DNI 12345678Z",
    "\tFIRMA)json"
                          "\x7f"
                          R"json("
  ]
}
)json");
    // With nothing read, "barcodes" is left out but "ocr_text" stays as an empty list.
    EXPECT_EQ(as_json(ScanResult{}),
              "{\n  \"missing\": [\n    \"Nombre\",\n    \"Apellidos\",\n    \"Fecha de "
              "nacimiento\",\n    \"Sexo\",\n    \"Nacionalidad\",\n    \"Domicilio\",\n "
              "   \"validación (MRZ o código de barras)\"\n  ],\n  \"ocr_text\": []\n}\n");
}

} // namespace
} // namespace docuvio::fields
