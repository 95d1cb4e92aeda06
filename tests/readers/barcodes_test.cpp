/*
 * Pins how pictures of barcodes turn into text and, for licences and DNI cards, into named fields.
 * The picture tests mostly draw a known payload, pass it to read_barcodes or read_small_pdf417 and
 * compare what comes back. The text tests hand strings straight to parse_aamva,
 * parse_argentina_dni and their date rules, so a failure there has nothing to do with decoding.
 * Both parsers give an empty optional for text that is not theirs or names nobody, and the record
 * then keeps its format and text alone. Where a result hangs on expiry, ScopedToday holds the
 * current day at 2025-06-15.
 */
#include "docuvio/readers/barcodes_detail.h"
#include "docuvio/readers/dates.h"
#include "support/accuracy_set.h"
#include "support/card.h"
#include "support/pdf417.h"
#include "support/qt_print.h"
#include "support/scenes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <ostream>
#include <random>

namespace docuvio::barcodes {
namespace {

using fixtures::draw_pdf417;
using fixtures::draw_qr;

// Compares the key lists as well as the maps, so the order in which keys() gives the fields counts
// too; expected maps must therefore be written in the order the parser sets them. A failed
// ASSERT_TRUE leaves only this helper, before the empty optional is dereferenced, and the calling
// test goes on.
void expect_same_map(const std::optional<FieldMap>& got, const FieldMap& want, const QString& what) {
    ASSERT_TRUE(got) << what.toStdString();
    EXPECT_EQ(*got, want) << what.toStdString();
    EXPECT_EQ(got->keys(), want.keys()) << what.toStdString();
}

TEST(BarcodeImages, AamvaLicenceDecodesByteForByteAndParses) {
    // The fixed day keeps "expired" stable: the licence runs to 2030-01-31, which lies after
    // 2025-06-15, so the field is false. Against the real clock the expected value would change
    // once that date had passed.
    ScopedToday pin({2025, 6, 15});
    const QString payload = fixtures::sample_aamva_payload();
    const auto records = read_barcodes(draw_pdf417(payload));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format, "PDF417");
    EXPECT_EQ(records[0].text, payload);
    expect_same_map(records[0].parsed,
                    FieldMap{
                        {"format", "AAMVA PDF417"},
                        {"document_type", "Permiso de conducir / ID (EE. UU./Canadá)"},
                        {"document_number", "D1234567"},
                        {"surname", "PUBLIC"},
                        {"given_names", "JOHN"},
                        {"middle_name", "QUINCY"},
                        {"issue_date", "2013-08-31"},
                        {"birth_date", "1985-01-31"},
                        {"expiry_date", "2030-01-31"},
                        {"sex", "M"},
                        {"eye_color", "BRO"},
                        {"height", "069 IN"},
                        {"address", "2570 24TH STREET"},
                        {"city", "ANYTOWN"},
                        {"state", "CA"},
                        {"postal_code", "958220000"},
                        {"document_discriminator", "83D9BN217QO983B1"},
                        {"issuing_country", "USA"},
                        {"expired", false},
                    },
                    "licence");
}

TEST(BarcodeImages, ArgentineDniInBothLayouts) {
    const auto current = read_barcodes(draw_pdf417(fixtures::sample_dni_payload()));
    ASSERT_EQ(current.size(), 1u);
    // Checking the raw text besides the fields tells a decoding fault from a parsing one. Names
    // such as PEÑA and JOSÉ MARÍA hold letters outside ASCII, so a wrong character set shows up
    // here first.
    EXPECT_EQ(current[0].text, fixtures::sample_dni_payload());
    expect_same_map(current[0].parsed,
                    FieldMap{
                        {"format", "PDF417 DNI Argentina"},
                        {"document_type", "DNI (Argentina)"},
                        {"issuing_country", "ARG"},
                        {"procedure_number", "00123456789"},
                        {"surname", "PEÑA"},
                        {"given_names", "JOSÉ MARÍA"},
                        {"sex", "M"},
                        {"document_number", "12345678"},
                        {"copy", "A"},
                        {"birth_date", "1990-02-01"},
                        {"issue_date", "2015-04-03"},
                    },
                    "current layout");

    const auto old = read_barcodes(draw_pdf417(fixtures::sample_old_dni_payload()));
    ASSERT_EQ(old.size(), 1u);
    // The old layout yields a nationality but neither a procedure number nor a copy letter, and
    // its format value ends in "(antiguo)", by which a caller can tell the two layouts apart.
    expect_same_map(old[0].parsed,
                    FieldMap{
                        {"format", "PDF417 DNI Argentina (antiguo)"},
                        {"document_type", "DNI (Argentina)"},
                        {"issuing_country", "ARG"},
                        {"document_number", "12345678"},
                        {"surname", "GARCÍA"},
                        {"given_names", "JUAN CARLOS"},
                        {"nationality", "ARGENTINA"},
                        {"birth_date", "1960-05-15"},
                        {"sex", "M"},
                        {"issue_date", "2005-10-20"},
                    },
                    "old layout");
}

TEST(BarcodeImages, OtherCodesGiveTheirTextOnly) {
    // Text that neither parser takes still gives a record, with std::nullopt for the fields. That
    // is distinct from an empty map, so callers have to test for the fields before they use them.
    EXPECT_EQ(read_barcodes(draw_qr("HOTEL 42 / ROOM 7")),
              (std::vector<BarcodeRecord>{{"QRCode", "HOTEL 42 / ROOM 7", std::nullopt}}));
    EXPECT_EQ(read_barcodes(draw_pdf417("JUST SOME TEXT")),
              (std::vector<BarcodeRecord>{{"PDF417", "JUST SOME TEXT", std::nullopt}}));
}

TEST(BarcodeImages, TurnedCodeInALargerFrameAndInARegionOfIt) {
    cv::Mat frame(900, 1300, CV_8UC3, cv::Scalar(200, 190, 180));
    // The two codes are placed so that a cut can separate them: the PDF417 starts at column 700,
    // the QR code at column 60 and row 500.
    fixtures::paste_barcode(frame, draw_pdf417(fixtures::sample_dni_payload()), {700, 120}, 1);
    fixtures::paste_barcode(frame, draw_qr("LEFT"), {60, 500});

    const auto whole = read_barcodes(frame);
    ASSERT_EQ(whole.size(), 2u);
    // A region shares the frame's rows, so it is read through their stride.
    const auto right = read_barcodes(frame(cv::Rect(650, 0, 650, 900)));
    // The region starts at column 650, so it holds the PDF417 but not the QR code. A reader that
    // took the rows as packed would get skewed pixels here and find nothing.
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].text, fixtures::sample_dni_payload());
    EXPECT_TRUE(right[0].parsed);
    // Columns 0 to 599 and rows 0 to 449 miss both codes, since one starts further right and the
    // other further down. A record here would mean that pixels outside the region had been read.
    EXPECT_TRUE(read_barcodes(frame(cv::Rect(0, 0, 600, 450))).empty());
}

// A scanned licence back with a Code 128 beside its PDF417: zxing-cpp 1.4 used to abort the whole
// process on it when the linear code turned up again in its downscaled copy of the image.
TEST(BarcodeImages, ScannedLicenceWithALinearCodeBesideThePdf417) {
    for (const auto& sample : testing::accuracy_samples()) {
        if (sample.name != "aamva/us-johnson/scan")
            continue;
        const auto codes = read_barcodes(sample.picture());
        std::vector<QString> formats;
        for (const auto& c : codes)
            formats.push_back(c.format);
        // The order is part of the check: the PDF417 has to come first, because the test below
        // takes the front record to be the one with parsed fields.
        EXPECT_EQ(formats, (std::vector<QString>{"PDF417", "Code128"}));
        // The comparison above does not stop the test when it fails, so this assertion keeps
        // front() from being called on an empty vector.
        ASSERT_FALSE(codes.empty());
        EXPECT_TRUE(codes.front().parsed);
        // Returning here skips the FAIL after the loop. If the sample is renamed or removed, the
        // loop runs out and the test fails, instead of passing with nothing checked.
        return;
    }
    FAIL() << "the scanned licence is no longer in the accuracy set";
}

TEST(BarcodeImages, NothingToReadGivesAnEmptyList) {
    // An empty Mat, a single pixel and pixel types other than CV_8UC3 all have to come back as an
    // empty list. An exception would fail the test as well, so callers need not check the
    // picture's type or size first.
    const cv::Mat images[] = {
        cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255)),
        cv::Mat(),
        cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)),
        cv::Mat(100, 100, CV_8UC1, cv::Scalar::all(0)), // not a BGR image
        cv::Mat(100, 100, CV_16UC3, cv::Scalar::all(0)),
    };
    for (const cv::Mat& image : images)
        EXPECT_TRUE(read_barcodes(image).empty())
            << image.rows << "x" << image.cols << " type " << image.type();

    cv::Mat noise(400, 400, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 lets all byte values occur. Noise is full of
    // chance edges and must still not be reported as a code.
    cv::randu(noise, 0, 256);
    EXPECT_TRUE(read_barcodes(noise).empty());
}

// A card some way from the camera: its PDF417 comes out a pixel per module, which the decoder misses
// at that size. Its region is found at the code's own angle, and the code is read from it enlarged.
TEST(FinePdf417, ReadFromItsRegionEnlarged) {
    // The angles cover a slight tilt, a nearly upright card and a half turn, and the payloads
    // cover the licence and both DNI layouts, so neither the region search nor the parsing can
    // lean on one orientation or format.
    struct Case {
        const char* what;
        QString payload;
        double degrees;
    } cases[] = {
        {"licence, a little askew", fixtures::sample_aamva_payload(), 5},
        {"licence held upright", fixtures::sample_aamva_payload(), -80},
        {"DNI, askew", fixtures::sample_dni_payload(), 8},
        {"DNI upside down", fixtures::sample_dni_payload(), 180},
        {"old DNI, turned well askew", fixtures::sample_old_dni_payload(), 20},
    };
    for (const auto& c : cases) {
        const fixtures::FineCodeFrame shot = fixtures::fine_code_frame(c.payload, c.degrees);
        // This establishes the premise of the test: if the plain reader already parsed the code,
        // the checks below would say nothing about enlarging. Records without fields are
        // tolerated.
        for (const BarcodeRecord& r : read_barcodes(shot.frame))
            EXPECT_FALSE(r.parsed) << c.what << ": the decoder alone reads the code";

        const std::vector<cv::RotatedRect> regions = _pdf417_regions(shot.frame);
        ASSERT_FALSE(regions.empty()) << c.what;
        // Only the first region is held to the code's place, within 10 pixels of its centre;
        // further candidates may follow it. The order of the regions therefore matters, not just
        // their presence.
        EXPECT_LT(cv::norm(regions[0].center - shot.code.center), 10.0) << c.what;
        // A half turn leaves a rectangle the same, so angles are compared modulo 180: 178 and -1
        // differ by 179, which std::remainder turns into -1, and that passes. A quarter turn stays
        // 90 apart and fails, which catches swapped width and height.
        EXPECT_LT(std::abs(std::remainder(regions[0].angle - shot.code.angle, 180.0)), 2.0)
            << c.what << ": the region's width runs across the bars";

        const auto records = read_small_pdf417(shot.frame);
        // However many regions were found, the code may be listed only once, and its text must
        // match the payload in full.
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].format, "PDF417") << c.what;
        EXPECT_EQ(records[0].text, c.payload) << c.what;
        EXPECT_TRUE(records[0].parsed) << c.what;
    }
}

// Printed text, a zone and an empty wall show no PDF417-like region: the reading gives up at once,
// without enlarging anything.
TEST(FinePdf417, NoRegionWithoutACode) {
    // The last three entries are limits of the input rather than scenes: no pixels at all, a
    // picture of 10 by 10, and a single channel. Both functions have to take them without
    // throwing.
    const cv::Mat pictures[] = {
        testing::jpeg_round_trip(testing::place(testing::td1_back()).frame),
        testing::jpeg_round_trip(testing::place(testing::td1_front(), {.width_fraction = 0.9}).frame),
        testing::jpeg_round_trip(testing::place(testing::td3_page(), {.width_fraction = 0.3}).frame),
        testing::text_page(3),
        testing::blank_wall(2),
        cv::Mat(),
        cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0)),
        cv::Mat(480, 640, CV_8UC1, cv::Scalar::all(0)),
    };
    for (const cv::Mat& picture : pictures) {
        EXPECT_TRUE(_pdf417_regions(picture).empty()) << picture.cols << "x" << picture.rows;
        EXPECT_TRUE(read_small_pdf417(picture).empty()) << picture.cols << "x" << picture.rows;
    }
}

TEST(Aamva, HeaderWordWithinTheFirst40CodePoints) {
    // With 36 characters in front, "ANSI" fills positions 37 to 40 and just fits; one more "x"
    // pushes its last letter to 41, and the header is refused. "AAMVA" is a letter longer, so it
    // gets 35.
    const QString pad36 = QString(36, u'x');
    const QString emoji = u8("\xf0\x9f\x98\x80"); // one code point, two UTF-16 units
    // Eighteen "x" and eighteen emoji are 36 code points but 54 UTF-16 units, so a limit counted
    // in QChar would wrongly refuse that text. The lower-case row shows that the header word is
    // matched by case.
    struct Case {
        QString text;
        bool parsed;
    } cases[] = {
        {pad36 + "ANSI\nDCSDOE", true},
        {pad36 + "xANSI\nDCSDOE", false},
        {QString(35, u'x') + "AAMVA\nDCSDOE", true},
        {QString(18, u'x') + emoji.repeated(18) + "ANSI\nDCSDOE", true},
        {"ansi\nDCSDOE", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_aamva(c.text).has_value(), c.parsed) << c.text.toStdString();
}

TEST(Aamva, ElementsGluedRepeatedAndEmpty) {
    const FieldMap head{{"format", "AAMVA PDF417"},
                        {"document_type", "Permiso de conducir / ID (EE. UU./Canadá)"}};
    // Builds an expected map in the order the parser sets its keys: the two common fields, then
    // the elements as they first appear, then the country. List the fields in that order, or the
    // comparison of keys fails.
    auto with = [&](std::initializer_list<FieldMap::Entry> fields) {
        FieldMap m = head;
        for (const auto& [k, v] : fields)
            m.set(k, v);
        // None of these payloads has a DCG element, so the country falls back to USA, and it comes
        // after the elements.
        m.set("issuing_country", "USA");
        return m;
    };
    // In "DLDCSX1IDDAQ 99" both DCS and DAQ are known after a designator; the last wins, so the
    // number is 99 and no surname appears. When DACJACK replaces DCTJOHN, given_names keeps its
    // first place ahead of surname. A value of blanks or \x1f counts as empty. The literal after
    // "\x1e\x1e" is split off because a hex escape would otherwise swallow the D and C of DCSDOE.
    struct Case {
        const char* what;
        const char* text;
        FieldMap want;
    } cases[] = {
        {"first element glued behind the subfile designator",
         "ANSI 636014040002DL00410278ZC03190024DLDAQD1234567\nDCSDOE",
         with({{"document_number", "D1234567"}, {"surname", "DOE"}})},
        {"the last known glued candidate starts the element", "ANSI 6360DLDCSX1IDDAQ 99 \n",
         with({{"document_number", "99"}})},
        {"unknown glued candidates: the segment is skipped", "ANSI 636014DLDCAC\nDCSDOE",
         with({{"surname", "DOE"}})},
        {"an empty value never replaces one", "ANSI\nDCSDOE\nDCS\nDCS \x1f", with({{"surname", "DOE"}})},
        {"DAC after DCT replaces it in place", "ANSI\nDCTJOHN\nDCSDOE\nDACJACK",
         with({{"given_names", "JACK"}, {"surname", "DOE"}})},
        {"CR, LF and RS all separate; unknown elements are skipped",
         "ANSI\x1e\x1e"
         "DCSDOE\r\rZZZ1\r\nDAQ 12 ",
         with({{"surname", "DOE"}, {"document_number", "12"}})},
    };
    for (const auto& c : cases)
        expect_same_map(parse_aamva(QString::fromLatin1(c.text)), c.want, c.what);
}

// Payloads split at line breaks and at the separators their header declares after "@".
TEST(Aamva, SeparatorsDeclaredInTheHeader) {
    ScopedToday pin({2025, 6, 15});
    // The marks stand between the "@" and the header word. In "@~A^ANSI" the "~" and "^" become
    // separators, but "A" does not, or "JANE ANN" would be cut; a blank is passed over likewise,
    // which keeps "2570 24TH STREET" whole. Line breaks separate even when undeclared, as the row
    // with "DOE|JR~X" shows.
    struct Case {
        const char* what;
        const char* text;
        std::optional<FieldMap> want; // the fields after format and document_type
    } cases[] = {
        {"line feeds", "@\n\x1e\rANSI 636014040002DL00410278ZC03190024DLDAQD1234567\nDCSPUBLIC\nDACJOHN\n",
         FieldMap{{"document_number", "D1234567"},
                  {"surname", "PUBLIC"},
                  {"given_names", "JOHN"},
                  {"issuing_country", "USA"}}},
        {"carriage return and line feed",
         "@\n\x1e\rANSI 636014040002DL00410278ZC03190024DLDAQD1234567\r\nDCSPUBLIC\r\nDACJOHN\r\n\r\n",
         FieldMap{{"document_number", "D1234567"},
                  {"surname", "PUBLIC"},
                  {"given_names", "JOHN"},
                  {"issuing_country", "USA"}}},
        {"\"|\" declared between every element",
         "@|\x1e|ANSI 636002080102DL00410267ZM03080014DLDAQS12345678|DCSSMITH|DACROBERT|DBB03151980|"
         "DBA03152030|DBC1|DAG24 BEACON ST|DAIBOSTON|DAJMA|",
         FieldMap{{"document_number", "S12345678"},
                  {"surname", "SMITH"},
                  {"given_names", "ROBERT"},
                  {"birth_date", "1980-03-15"},
                  {"expiry_date", "2030-03-15"},
                  {"sex", "M"},
                  {"address", "24 BEACON ST"},
                  {"city", "BOSTON"},
                  {"state", "MA"},
                  {"issuing_country", "USA"},
                  {"expired", false}}},
        {"other marks declared; a declared letter separates nothing",
         "@~A^ANSI 6360DLDAQX1~DCSDOE^DACJANE ANN~", // "A" is no separator: DACJANE ANN stays whole
         FieldMap{{"document_number", "X1"},
                  {"surname", "DOE"},
                  {"given_names", "JANE ANN"},
                  {"issuing_country", "USA"}}},
        {"a declared blank cuts no value apart", "@ \x1e\rANSI\nDAG2570 24TH STREET\nDCSDOE",
         FieldMap{{"address", "2570 24TH STREET"}, {"surname", "DOE"}, {"issuing_country", "USA"}}},
        {"an \"@\" after the header word declares nothing", "ANSI 6360 @|~\nDCSDOE|JR~X",
         FieldMap{{"surname", "DOE|JR~X"}, {"issuing_country", "USA"}}},
        {"the header alone", "@|\x1e|ANSI 636002080102DL00410267ZM03080014DL|", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_aamva(QString::fromLatin1(c.text));
        // A payload expected to give nothing is checked on its own, since expect_same_map demands
        // a map.
        if (!c.want) {
            EXPECT_FALSE(got) << c.what;
            continue;
        }
        // The common fields go in first and the case's own after them, because the order of the
        // keys is compared too.
        FieldMap want{{"format", "AAMVA PDF417"},
                      {"document_type", "Permiso de conducir / ID (EE. UU./Canadá)"}};
        for (const auto& [k, v] : *c.want)
            want.set(k, v);
        expect_same_map(got, want, c.what);
    }
}

TEST(Barcodes, PayloadsThatNameNobodyAreNoReading) {
    // One of surname, given names or document number is enough for a reading, and each accepted
    // row has exactly one of them. Dates, sex and address do not count, nor does a name made of
    // blanks, so "DAC " and "DAQ\x1f" leave the payload refused.
    struct Case {
        const char* what;
        const char* text;
        bool parsed;
    } cases[] = {
        {"AAMVA header alone", "@\n\x1e\rANSI 636014040002DL00410278ZC03190024DL", false},
        {"AAMVA dates, address and sex only", "ANSI\nDBB01311985\nDAG1 MAIN ST\nDBC1\nDCGUSA", false},
        {"AAMVA elements without values", "ANSI\nDCS\nDAC \nDAQ\x1f", false},
        {"AAMVA surname alone", "ANSI\nDCSDOE", true},
        {"AAMVA given name alone", "ANSI\nDCTJOHN", true},
        {"AAMVA document number alone", "ANSI\nDAQ1", true},
        {"a run of @", "@@@@@@@@@@@@@@@@@@@@", false},
        {"DNI with blanks for names and number", "123@ @ @M@ @A@01/01/1990@01/01/2010@x", false},
        {"old DNI with blanks for names and number", "@ @@@ @ @ARG@01/01/1990@M@01/01/2010@@@@@", false},
        {"DNI surname alone", "123@PEREZ@@@@@@@", true},
        {"old DNI number alone", "@1@@@@@@@@@@@@@", true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        // A false row demands that both parsers refuse the text, since either one accepting it
        // would make the expression true.
        EXPECT_EQ((parse_aamva(text) || parse_argentina_dni(text)), c.parsed) << c.what;
    }
    // A code that carries such a payload is still listed, with its text and no fields.
    const QString header = QStringLiteral("@\n\x1e\rANSI 636014040002DL00410278ZC03190024DL");
    EXPECT_EQ(read_barcodes(draw_pdf417(header)),
              (std::vector<BarcodeRecord>{{"PDF417", header, std::nullopt}}));
}

TEST(Aamva, DatesByCountrySexAndExpiry) {
    ScopedToday pin({2025, 6, 15});
    // Dates are read month first, so 01311985 is 1985-01-31, except for CAN, where the year leads.
    // What does not fit stays as written, such as 02301985. Expiry is judged more widely: 2025W241
    // is Monday of week 24, 9 June, and thus past. A card is still valid on its last day, 15 June
    // here. 2014 had no week 53, so that row gets no "expired" key at all rather than a false one.
    struct Case {
        const char* elements;
        const char* key;
        std::optional<FieldValue> want; // absent: no such key
    } cases[] = {
        {"DBB01311985", "birth_date", "1985-01-31"},
        {"DBB01311985", "issuing_country", "USA"},
        {"DBB01311985", "nationality", std::nullopt},
        {"DCGCAN\nDBB19850131", "birth_date", "1985-01-31"},
        {"DBB19850131\nDCGCAN", "issuing_country", "CAN"},
        {"DCGMEX\nDBB01311985", "birth_date", "1985-01-31"},
        {"DBB02301985", "birth_date", "02301985"},
        {"DBB00001985", "birth_date", "00001985"},
        {"DBB 1/31/1985 ", "birth_date", "1/31/1985"},
        {"DCGCAN\nDBD01311985", "issue_date", "01311985"},
        {"DBA20301231", "expiry_date", "20301231"}, // no month 20 in the US order, still a basic ISO date
        {"DBA20301231", "expired", false},
        {"DBA06142025", "expired", true},
        {"DBA06152025", "expired", false},
        {"DBA2025W241", "expired", true},
        {"DBA2030-W01", "expired", false},
        {"DBA2015-W53", "expired", true},
        {"DBA2014-W53", "expired", std::nullopt},
        {"DBA31/12/2030", "expired", std::nullopt},
        {"DBC1", "sex", "M"},
        {"DBC2", "sex", "F"},
        {"DBC9", "sex", "9"},
        {"DBC M", "sex", "M"},
    };
    for (const auto& c : cases) {
        // The surname is there because a payload that names nobody gives no map, and most of these
        // elements alone would then be refused.
        const auto m = parse_aamva(QString::fromLatin1("ANSI\nDCSDOE\n") + c.elements);
        ASSERT_TRUE(m);
        const FieldValue* got = m->find(QString::fromLatin1(c.key));
        EXPECT_EQ(got != nullptr, c.want.has_value()) << c.elements << " " << c.key;
        // A failed EXPECT lets the loop go on, so both sides are tested again before they are
        // dereferenced.
        if (got && c.want) {
            EXPECT_EQ(*got, *c.want) << c.elements << " " << c.key;
        }
    }
}

TEST(Aamva, DateRuleAlone) {
    // Blanks and separators around the date are dropped, and eight digits are needed: 0131198 has
    // seven and stays. The country is matched by case, so "can" gets the month-first reading,
    // where 19 is no month. The calendar is checked, as 29 February passes for 1984 but not for
    // 1985. Digits of another script come out as ASCII ones.
    struct Case {
        const char* in;
        const char* country;
        const char* out;
    } cases[] = {
        {" 01311985\x1e", "USA", "1985-01-31"}, {"19850131", "CAN", "1985-01-31"},
        {"19850131", "can", "19850131"},        {"01311985", "CAN", "01311985"},
        {"02291984", "USA", "1984-02-29"},      {"02291985", "USA", "02291985"},
        {"0131198", "USA", "0131198"},          {"٠١٣١١٩٨٥", "USA", "1985-01-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_aamva_date(u8(c.in), u8(c.country)), u8(c.out)) << c.in;
}

TEST(ArgentineDni, LayoutByPartCount) {
    // The current layout needs a number in the first part. With eight parts it also needs a date
    // in the seventh, so 1/1/1990 or a date moved to the sixth is refused; blanks before the date
    // or text after it do no harm. The old layout starts with an empty part and needs fifteen: one
    // "@" fewer at the end makes fourteen, and the payload is refused.
    struct Case {
        const char* text;
        const char* format; // nullptr: not a DNI payload
    } cases[] = {
        {"123@A@B@M@1@A@01/01/1990@01/01/2010@x", "PDF417 DNI Argentina"},
        {"123@A@B@M@1@A@01/01/1990@01/01/2010", "PDF417 DNI Argentina"},
        {"123@A@B@M@1@A@ 01/01/1990x@", "PDF417 DNI Argentina"},
        {"X123@A@B@M@1@A@01/01/1990@01/01/2010", nullptr},
        {"@A@B@M@1@A@01/01/1990@01/01/2010", nullptr},
        {"123@A@B@M@1@A@1/1/1990@01/01/2010", nullptr},
        {"123@A@B@M@1@01/01/1990@A@01/01/2010", nullptr},
        {" 123 @A@B@M@1@A@01/01/1990@01/01/2010@@@@@@@@", "PDF417 DNI Argentina"},
        {"@1@A@1@B@C@ARG@01/01/1990@M@01/01/2010@@@@@", "PDF417 DNI Argentina (antiguo)"},
        {"@1@A@1@B@C@ARG@01/01/1990@M@01/01/2010@@@@", nullptr},
        {"X1@A@B@M@1@A@01/01/1990@01/01/2010@x", nullptr},
        {"@@@@@@@@", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto m = parse_argentina_dni(u8(c.text));
        ASSERT_EQ(m.has_value(), c.format != nullptr) << c.text;
        if (m) {
            EXPECT_EQ(m->find(u"format")->text(), c.format) << c.text;
        }
    }
    const auto old = parse_argentina_dni(u"@ 1 @A@1@B@C@ARG@01/01/1990@M@01/01/2010@@@@@");
    // The old layout holds the number in its second part, and the blanks around it are trimmed.
    // Its first part is empty, so the procedure number is left out instead of being set to an
    // empty value.
    EXPECT_EQ(old->find(u"document_number")->text(), "1");
    EXPECT_FALSE(old->contains(u"procedure_number"));
}

// A current card whose payload has eight parts, the procedure number first.
TEST(ArgentineDni, EightPartsOfACurrentCard) {
    // The dates are day first, so 01/11/1969 is 1 November. The procedure number stays text, which
    // preserves its leading zeros.
    expect_same_map(
        parse_argentina_dni(u"00000010532@VILLAREAL@MARIA VICTORIA@F@99999999@A@01/11/1969@31/10/2009"),
        FieldMap{
            {"format", "PDF417 DNI Argentina"},
            {"document_type", "DNI (Argentina)"},
            {"issuing_country", "ARG"},
            {"procedure_number", "00000010532"},
            {"surname", "VILLAREAL"},
            {"given_names", "MARIA VICTORIA"},
            {"sex", "F"},
            {"document_number", "99999999"},
            {"copy", "A"},
            {"birth_date", "1969-11-01"},
            {"issue_date", "2009-10-31"},
        },
        "eight parts");
}

TEST(ArgentineDni, DateRule) {
    // Only the shape is checked, two digits, two digits and four with slashes: 31/02/1990 becomes
    // 1990-02-31, so a result in ISO form need not be a real day. Text after the date is dropped,
    // and other shapes come back unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" 01/02/1990 ", "1990-02-01"},
        {"31/02/1990", "1990-02-31"},
        {"01/02/1990 12:00", "1990-02-01"},
        {"1/2/1990", "1/2/1990"},
        {"01/02/90", "01/02/90"},
        {"01-02-1990", "01-02-1990"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ddmmyyyy(u8(c.in)), u8(c.out)) << c.in;
}

TEST(Barcodes, GarbageTextNeverBreaksTheParsers) {
    // The fixed seed gives the same strings in each run, so a failure can be repeated.
    std::mt19937 rng(11);
    // Purely random characters would seldom form a separator or an element code, so two out of
    // three are drawn from this list. It also holds a lone surrogate, which is not valid UTF-16.
    const char16_t tokens[] = {u'@', u'\n', u'\r', 0x1E, u'D', u'L', u'I',
                               u'A', u'Q',  u'/',  u'0', u'9', u' ', 0xD800};
    for (int round = 0; round < 2000; ++round) {
        // Every other round starts with the header word, which takes the text past the first check
        // of parse_aamva and into its splitting of elements.
        QString s = round % 2 ? "ANSI " : "";
        const int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i)
            s +=
                QChar(rng() % 3 ? tokens[rng() % std::size(tokens)] : static_cast<char16_t>(rng() % 0x10000));
        // Whatever parses names someone.
        for (const auto& m : {parse_aamva(s), parse_argentina_dni(s)})
            if (m) {
                EXPECT_FALSE(text_of(*m, u"surname").isEmpty() && text_of(*m, u"given_names").isEmpty() &&
                             text_of(*m, u"document_number").isEmpty());
            }
    }

    QByteArray bytes(600, '\0');
    for (char& b : bytes)
        b = static_cast<char>(rng() % 256);
    // Latin-1 maps each byte to the character of the same value, so binary content can be compared
    // as text. Both sides use the same conversion, and any byte the reader altered would show as a
    // difference.
    const auto records = read_barcodes(draw_pdf417(QString::fromLatin1(bytes), 2));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].format, "PDF417");
    EXPECT_EQ(records[0].text, QString::fromLatin1(bytes));
}

} // namespace
} // namespace docuvio::barcodes
