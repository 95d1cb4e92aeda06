#include "docuvio/engine/session.h"

#include "support/readings.h"

#include <gtest/gtest.h>

namespace docuvio::session {
namespace {

using namespace docuvio::testing;
using scanner::ScanResult;
using scanner::ScanResultPtr;

const Quad kQuad = {cv::Point2f{10, 10}, {400, 10}, {400, 260}, {10, 260}};

cv::Mat photo(uchar shade) { return cv::Mat(60, 48, CV_8UC3, cv::Scalar::all(shade)); }

// A printed value read on a located document: enough for the session to merge it.
ScanResultPtr printed(const char* key, const char* value) {
    return reading({.visual = {{QString::fromLatin1(key), u8(value)}}, .quad = kQuad});
}

TEST(Session, FrontThenBackOfASpanishCardThenAnotherDocument) {
    DocumentSession s;
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.valid());
    EXPECT_TRUE(s.fields().empty());
    EXPECT_FALSE(s.main() || s.last() || s.doc_id() || s.face());

    // The front: printed fields only, on a located card, with the photograph.
    const ScanResultPtr front = reading({.face = photo(90),
                                         .visual = {{"surname", u8("ESPAÑOLA ESPAÑOLA")},
                                                    {"given_names", "CARMEN"},
                                                    {"personal_number", "99999999R"}},
                                         .quad = kQuad});
    EXPECT_EQ(s.add(front), Events{Event::UPDATED});
    EXPECT_FALSE(s.empty());
    EXPECT_FALSE(s.valid());
    EXPECT_EQ(s.fields().keys(), QStringList({"source", "surname", "given_names", "personal_number"}));
    EXPECT_EQ(s.fields().find(u"source")->text(), scanner::SOURCE_OCR);

    // The back: the MRZ becomes the main reading; the printed values fill what it lacks, and the
    // printed form of the surname (with its Ñ) replaces the MRZ's.
    const ScanResultPtr back = reading({.mrz = spanish_card_mrz(),
                                        .visual = {{"address", "C/ MAYOR 1"}, {"place_of_birth", "MADRID"}},
                                        .quad = kQuad});
    EXPECT_EQ(s.add(back), (Events{Event::VALID, Event::UPDATED}));
    EXPECT_TRUE(s.valid());
    EXPECT_EQ(s.main(), back);
    EXPECT_EQ(s.last(), back);
    EXPECT_EQ(s.doc_id(), "ESP:BAA000589");
    FieldMap expected = back->base_fields();
    expected.set("surname", u8("ESPAÑOLA ESPAÑOLA"));
    expected.set("address", "C/ MAYOR 1");
    expected.set("place_of_birth", "MADRID");
    EXPECT_EQ(s.fields(), expected);
    EXPECT_EQ(s.face()->data, front->face->data); // the back brought no photograph

    // The same document again changes nothing and keeps the first valid reading as main.
    const ScanResultPtr again = reading({.mrz = spanish_card_mrz(), .quad = kQuad});
    EXPECT_EQ(s.add(again), Events{Event::UNCHANGED});
    EXPECT_EQ(s.main(), back);
    EXPECT_EQ(s.last(), again);

    // Another document restarts the session: nothing of the first one survives.
    mrz::MRZResult other = spanish_card_mrz();
    other.document_number = "CAB123456";
    other.surname = "GARCIA";
    const ScanResultPtr next = reading({.mrz = other});
    EXPECT_EQ(s.add(next), (Events{Event::NEW, Event::VALID, Event::UPDATED}));
    EXPECT_EQ(s.doc_id(), "ESP:CAB123456");
    EXPECT_EQ(s.fields(), next->base_fields());
    EXPECT_TRUE(s.votes().empty());
    EXPECT_FALSE(s.face());
    EXPECT_EQ(s.last(), next);
}

TEST(Session, ReadingsWithNothingUsableAreIgnored) {
    struct Case {
        const char* name;
        ScanResult r;
        bool merged;
    } cases[] = {
        {"one printed field, no document located", {.visual = {{"city", "MADRID"}}}, false},
        {"an unparsed barcode",
         {.barcodes = {barcode("hello", std::nullopt, "QRCode")}, .text_lines = {"x"}},
         false},
        {"heuristics alone", {.extra = {{"dates_found", "2001-01-01"}}}, false},
        {"one printed field on a located document", {.visual = {{"city", "MADRID"}}, .quad = kQuad}, true},
        {"two printed fields", {.visual = {{"city", "MADRID"}, {"sex", "F"}}}, true},
        {"an MRZ failing its checks", {.mrz = failing_mrz({"composite"})}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSession s;
        const ScanResultPtr first = printed("address", "C/ MAYOR 1");
        s.add(first);
        const FieldMap before = s.fields();
        const Events e = s.add(reading(c.r));
        if (c.merged) {
            EXPECT_FALSE(e.contains(Event::IGNORED));
            EXPECT_NE(s.last(), first);
        } else {
            EXPECT_EQ(e, Events{Event::IGNORED});
            EXPECT_EQ(s.last(), first);
            EXPECT_EQ(s.fields(), before);
            EXPECT_EQ(s.votes().size(), 1u);
        }
    }
}

TEST(Session, PrintedValuesAreVoted) {
    struct Case {
        std::vector<const char*> reads;
        const char* voted;
    } cases[] = {
        {{"MADRID", "MADRlD", "MADRID"}, "MADRID"},
        {{"MADRlD", "MADRID", "MADRID"}, "MADRID"},
        {{"C/ MAYOR 1", "C/ MAYOR 12"}, "C/ MAYOR 12"},
        {{"C/ MAYOR 12", "C/ MAYOR 1"}, "C/ MAYOR 12"},
        {{"MADRID", "MADRIZ"}, "MADRID"},
        {{"MADRIZ", "MADRID"}, "MADRIZ"},
    };
    for (const auto& c : cases) {
        DocumentSession s;
        for (const char* value : c.reads)
            s.add(printed("place_of_birth", value));
        EXPECT_EQ(s.fields().find(u"place_of_birth")->text(), c.voted) << c.reads.front();
    }
}

TEST(Session, OnlyTheNamesTakeTheirPrintedFormFromTheVotes) {
    struct Case {
        const char* key;
        const char* main_value;
        const char* printed;
        const char* merged;
    } cases[] = {
        {"surname", "GARCIA LOPEZ", "GARCÍA LÓPEZ", "GARCÍA LÓPEZ"},
        {"surname", "GARCIA LOPEZ", "García-López", "García-López"},
        {"given_names", "MARIA JOSE", "Mª JOSÉ", "MARIA JOSE"}, // Mª folds to "M": another name
        {"surname", "GARCIA LOPEZ", "GARCIA", "GARCIA LOPEZ"},
        {"given_names", "ANNA MARIA", "ANNAMARIA", "ANNA MARIA"}, // the OCR lost the blank
        {"given_names", "ANNA MARIA", "Anna María", "Anna María"},
        {"nationality", "ESP", "esp", "ESP"},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const FieldMap payload{{key, u8(c.main_value)}, {"document_number", "D1"}};
        DocumentSession s;
        s.add(reading({.barcodes = {barcode("x", payload)}, .visual = {{key, u8(c.printed)}}}));
        EXPECT_EQ(s.fields().find(key)->text(), u8(c.merged)) << c.printed;
    }
}

TEST(Session, TheBestMrzLeadsUntilAValidReadingArrives) {
    DocumentSession s;
    const ScanResultPtr two_bad = reading({.mrz = failing_mrz({"document_number", "composite"})});
    const ScanResultPtr one_bad = reading({.mrz = failing_mrz({"birth_date"})});
    const ScanResultPtr one_bad_too = reading({.mrz = failing_mrz({"expiry_date"})});
    EXPECT_EQ(s.add(two_bad), Events{Event::UPDATED});
    EXPECT_EQ(s.bad_fields(), QSet<QString>({"document_number", "composite"}));
    EXPECT_FALSE(s.doc_id()); // a failing MRZ gives no identity

    s.add(one_bad);
    EXPECT_EQ(s.main(), one_bad);
    s.add(two_bad);
    EXPECT_EQ(s.main(), one_bad); // a lower score never takes over
    s.add(one_bad_too);
    EXPECT_EQ(s.main(), one_bad_too); // an equal score gives the newer reading

    // A valid reading of any document joins an unidentified session without a restart.
    const ScanResultPtr code = reading({.barcodes = {barcode("x", aamva_payload())}});
    EXPECT_EQ(s.add(code), (Events{Event::VALID, Event::UPDATED}));
    EXPECT_TRUE(s.bad_fields().isEmpty());

    // While valid, readings without an identity still vote, but never become main.
    const ScanResultPtr late =
        reading({.mrz = failing_mrz({"composite"}), .visual = {{"city", "ALBANY NY"}}});
    EXPECT_EQ(s.add(late), Events{Event::UNCHANGED}); // the payload already has a city
    EXPECT_EQ(s.main(), code);
    EXPECT_EQ(s.last(), late);
    EXPECT_EQ(*s.votes().find(u"city")->find(u"ALBANY NY"), 1);
}

TEST(Session, TheFaceStaysTheSameImageUntilAMainReadingBringsOne) {
    DocumentSession s;
    const ScanResultPtr first = reading({.face = photo(10), .visual = {{"city", "A"}, {"sex", "F"}}});
    s.add(first);
    ASSERT_TRUE(s.face());
    EXPECT_EQ(s.face()->data, first->face->data);

    s.add(reading({.face = photo(20), .visual = {{"city", "A"}, {"sex", "F"}}}));
    EXPECT_EQ(s.face()->data, first->face->data); // not the main reading

    const ScanResultPtr main = reading({.mrz = spanish_card_mrz(), .face = photo(30)});
    s.add(main);
    EXPECT_EQ(s.face()->data, main->face->data);

    s.add(reading({.mrz = spanish_card_mrz(), .face = photo(40)}));
    EXPECT_EQ(s.face()->data, main->face->data);
}

TEST(Session, HeuristicDatesShowOnlyWhileNoDateWasRead) {
    DocumentSession s;
    s.add(reading({.extra = {{"dates_found", "01 01 1980"}, {"personal_number", "99999999R"}},
                   .visual = {{"address", "C/ MAYOR 1"}},
                   .quad = kQuad}));
    EXPECT_EQ(s.fields().keys(), QStringList({"source", "dates_found", "personal_number", "address"}));

    // The heuristics of a later printed reading replace the earlier ones as a whole.
    s.add(reading(
        {.extra = {{"dates_found", "02 02 1990"}}, .visual = {{"birth_date", "1980-01-01"}}, .quad = kQuad}));
    EXPECT_EQ(s.fields().keys(), QStringList({"source", "address", "birth_date"}));

    // Once a main reading exists its fields replace the heuristics.
    s.add(reading({.mrz = failing_mrz({"composite"})}));
    EXPECT_FALSE(s.fields().contains(u"dates_found"));
    EXPECT_EQ(s.fields().find(u"source")->text(), scanner::SOURCE_MRZ);
}

} // namespace
} // namespace docuvio::session
