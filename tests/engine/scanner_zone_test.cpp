// The zone read again by the engine's zone readers, with a scripted engine whose zone reader sees
// what each test writes along each strip.
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"

#include "support/fake_ocr.h"
#include "support/mrz_samples.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <QRegularExpression>

#include <functional>
#include <map>

namespace docuvio::scanner {
namespace {

using fixtures::FakeRegion;
using fixtures::ScopedFakeOcr;

const QStringList kTd3 = samples::td3_specimen();

// A page whose zone lines are bands of their own grey, so that the fake zone reader tells by a strip's
// shade which line it was cut across (strips reach it stretched, no longer inside the page). The lines
// are 20 pixels high, centred at 100 and 140, from x 100 to 700, on a page large enough to be read as
// it is (a small one is enlarged and given a margin).
constexpr int kUpper = 90, kLower = 150;
cv::Mat zone_page() {
    cv::Mat page(400, 1000, CV_8UC3, cv::Scalar::all(255));
    page(cv::Rect(100, 90, 600, 20)).setTo(cv::Scalar::all(kUpper));
    page(cv::Rect(100, 130, 600, 20)).setTo(cv::Scalar::all(kLower));
    return page;
}
std::vector<TextBox> zone_rows(const QStringList& read) {
    return {{read[0], 0.9, 100, 90, 700, 110}, {read[1], 0.9, 100, 130, 700, 150}};
}

// The zone reader: what it sees along the strip of each line, by the line's shade; a strip of no line
// shows nothing.
void see(ScopedFakeOcr& fake, const ocr::ZonePosteriors& upper, const ocr::ZonePosteriors& lower) {
    fake.fake().zone_handler = [=](const cv::Mat& strip) {
        const int shade = strip.at<cv::Vec3b>(strip.rows / 2, strip.cols / 2)[0];
        return shade == kUpper ? upper : shade == kLower ? lower : fixtures::zone_posteriors(QString());
    };
}

TEST(ZoneStrips, ARepairTakesOnlyWhatTheStripShows) {
    QStringList misread = kTd3;
    misread[1][5] = QChar(u'O'); // the number's 0 read as O: a single swap repairs it as text
    ASSERT_TRUE(mrz::parse_mrz(misread)->valid());
    const int at = 5;
    struct Case {
        const char* name;
        std::vector<std::tuple<int, char, float>> alternatives;
        bool valid;
    } cases[] = {
        {"the strip shows an O alone", {}, false},
        {"the strip shows a 0 as well", {{at, '0', 0.4f}}, true},
    };
    for (const auto& c : cases) {
        ScopedFakeOcr fake;
        see(fake, fixtures::zone_posteriors(misread[0]),
            fixtures::zone_posteriors(misread[1], c.alternatives));
        const StripReading r = _read_strips(zone_page(), zone_rows(misread), 1.0);
        EXPECT_TRUE(r.zone_readers);
        ASSERT_TRUE(r.mrz) << c.name;
        EXPECT_EQ(r.mrz->valid(), c.valid) << c.name;
        EXPECT_EQ(r.mrz->document_number, c.valid ? "L898902C3" : "L8989O2C3") << c.name;
    }
}

// Posteriors of `line` in which the run of fillers at its end is seen as one long filler, two steps
// a filler with hardly a blank between, as a general recogniser reads a run it merges.
ocr::ZonePosteriors merged_fillers(const QString& line) {
    const qsizetype run = line.size() - (line.lastIndexOf(QRegularExpression("[^<]")) + 1);
    ocr::ZonePosteriors p = fixtures::zone_posteriors(line.left(line.size() - run));
    cv::Mat filler(2 * static_cast<int>(run), ocr::ZONE_CLASSES, CV_32F, cv::Scalar(0));
    filler.col(ocr::ZONE_CLASSES - 1).setTo(0.9f);
    filler.col(0).setTo(0.1f);
    p.probs.push_back(filler);
    return p;
}

TEST(ZoneStrips, ALineHasItsFormatsLengthHoweverItsFillersMerge) {
    ScopedFakeOcr fake;
    see(fake, merged_fillers(kTd3[0]), fixtures::zone_posteriors(kTd3[1]));
    const StripReading r = _read_strips(zone_page(), zone_rows(kTd3), 1.0);
    ASSERT_TRUE(r.mrz);
    EXPECT_TRUE(r.mrz->valid());
    EXPECT_EQ(r.mrz->format, "TD3");
    EXPECT_EQ(r.mrz->raw_lines, kTd3);
}

TEST(ZoneStrips, PrintedTextIsNoZone) {
    // Rows that looked like a zone on the page, strips that show printed words.
    ScopedFakeOcr fake;
    see(fake, fixtures::zone_posteriors("HOLDERSSIGNATUREANDDATEOFISSUE"),
        fixtures::zone_posteriors("PLACEOFBIRTHBUENOSAIRES12"));
    const StripReading r = _read_strips(zone_page(), zone_rows(kTd3), 1.0);
    EXPECT_TRUE(r.zone_readers);
    EXPECT_FALSE(r.mrz);
}

TEST(ZoneStrips, ThePagesReadingIsASecondWitness) {
    // The number "C01X00T47" read by the strip as "001X00147": two misreads that cancel out in the
    // check digit, each a close second choice. The page's own reading of the line saw C and T.
    samples::MrzData data;
    data.number = "C01X00T47";
    const QStringList zone = samples::make_td3(data);
    QString misread = zone[1];
    misread[0] = QChar(u'0');
    misread[6] = QChar(u'1');
    const auto strip = fixtures::zone_posteriors(misread, {{0, 'C', 0.3f}, {6, 'T', 0.3f}});
    for (const bool witness : {false, true}) {
        ScopedFakeOcr fake;
        see(fake, fixtures::zone_posteriors(zone[0]), strip);
        const StripReading r =
            _read_strips(zone_page(), zone_rows(witness ? zone : QStringList{"", ""}), 1.0);
        ASSERT_TRUE(r.mrz);
        // Alone, the strip makes a wrong number pass; with the witness, the check digit cannot tell
        // the two numbers apart and neither is taken.
        EXPECT_EQ(r.mrz->valid(), !witness);
        EXPECT_EQ(r.mrz->document_number, "001X00147");
    }
}

TEST(ZoneStrips, ThePrintedNamesAreASecondWitnessOfTheNameField) {
    // The filler between surname and given names read as a K, a filler a close second.
    const QString upper = kTd3[0];
    const int at = static_cast<int>(upper.indexOf(QStringLiteral("<<ANNA")));
    struct Case {
        const char* name;
        PrintedNames print;
        const char* surname;
        const char* given_names;
    } cases[] = {
        {"no print", {}, "ERIKSSONK ANNA MARIA", ""},
        {"the print, which the strip allows", {"ERIKSSON", "ANNA MARIA"}, "ERIKSSON", "ANNA MARIA"},
        // A print the strip does not show stays out, however often the strip is read.
        {"another holder's print", {"SMITH", "JOHN"}, "ERIKSSONK ANNA MARIA", ""},
    };
    for (const auto& c : cases) {
        ScopedFakeOcr fake;
        QString misread = upper;
        misread[at] = QChar(u'K');
        see(fake, fixtures::zone_posteriors(misread, {{at, '<', 0.3f}}), fixtures::zone_posteriors(kTd3[1]));
        const StripReading r = _read_strips(zone_page(), zone_rows(kTd3), 1.0, {.print = c.print});
        ASSERT_TRUE(r.mrz) << c.name;
        EXPECT_TRUE(r.mrz->valid()) << c.name;
        EXPECT_EQ(r.mrz->surname, c.surname) << c.name << " " << r.mrz->raw_lines.join("/").toStdString();
        EXPECT_EQ(r.mrz->given_names, c.given_names) << c.name;
    }
}

TEST(ZoneStrips, AZoneThePrintConfirmsIsTakenAsRead) {
    // A passport of Spain whose zone reads valid from the page's rows.
    samples::MrzData data;
    data.surname = "GARCIA<LOPEZ";
    data.given_names = "MARIA<JOSE";
    const PrintedNames print{u8("GARCÍA LÓPEZ"), u8("MARÍA JOSÉ")};
    struct Case {
        const char* name;
        std::function<void(samples::MrzData&)> change;
        PrintedNames print;
        bool confirmed;
    } cases[] = {
        {"names and codes confirmed", [](samples::MrzData&) {}, print, true},
        {"no print", [](samples::MrzData&) {}, {}, false},
        {"the print spells other names", [](samples::MrzData& d) { d.given_names = "MARIA<JOSEK"; }, print,
         false},
        {"a nationality no country has", [](samples::MrzData& d) { d.nationality = "OSP"; }, print, false},
        {"a surname only", [](samples::MrzData& d) { d.given_names = ""; }, {u8("GARCÍA LÓPEZ"), ""}, true},
        // A field without the double filler between the identifiers, however the print spells it.
        {"no given names in the field",
         [](samples::MrzData& d) { d.surname = "WOLFESCHLEGELSTEINHAUSENBERGERDORFFVON"; },
         {"WOLFESCHLEGELSTEINHAUSENBERGERDORFFVON", u8("MARÍA JOSÉ")},
         false},
        {"a sex no zone prints", [](samples::MrzData& d) { d.sex = "K"; }, print, false},
    };
    for (const auto& c : cases) {
        samples::MrzData d = data;
        c.change(d);
        const auto zone = mrz::parse_mrz(samples::make_td3(d));
        ASSERT_TRUE(zone && zone->valid()) << c.name;
        EXPECT_EQ(_confirmed_by_print(*zone, c.print), c.confirmed) << c.name;
    }
}

// The ICAO passport with its lower line's personal number read as 4s by the strip, where the page's
// own reading of the line read it right, and a check digit covers it (the composite).
TEST(ZoneStrips, ChecksTheStripMisreadAreTakenFromThePagesReading) {
    QString misread = kTd3[1];
    for (int k = 28; k < 42; ++k)
        if (misread[k] == QChar(u'<'))
            misread[k] = QChar(u'4');
    ScopedFakeOcr fake;
    see(fake, fixtures::zone_posteriors(kTd3[0]), fixtures::zone_posteriors(misread));
    // The page read the names wrong: what no check digit covers stays as the strip read it.
    QStringList page = kTd3;
    page[0] = "P<UTOERIKSSONKANNAKMARIA<<<<<<<<<<<<<<<<<<<";
    const StripReading r = _read_strips(zone_page(), zone_rows(page), 1.0);
    ASSERT_TRUE(r.mrz);
    EXPECT_TRUE(r.mrz->valid());
    EXPECT_EQ(r.mrz->surname, "ERIKSSON");
    EXPECT_EQ(r.mrz->given_names, "ANNA MARIA");
    EXPECT_EQ(r.mrz->personal_number, "ZE184226B");
}

TEST(ZoneStrips, AZoneReadValidAsTextTakesItsNamesFromTheZoneReaders) {
    // The page read the zone valid, its names as a filler read as K, S and C would make them; the strip
    // reads the names right but the personal number as 4s, so it reads no valid zone of its own.
    QString misread = kTd3[1];
    for (int k = 28; k < 42; ++k)
        if (misread[k] == QChar(u'<'))
            misread[k] = QChar(u'4');
    // The page's lower line runs two fillers long: fitted, it reads valid, but it is no witness of
    // the strip's characters one by one.
    const QString upper = "P<UTOERIKSSONSKANNAKMARIAKSK<<<<<<<<<<<<<<<<", lower = kTd3[1] + "<<";
    ASSERT_TRUE(mrz::parse_mrz({upper, lower})->valid());
    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det ? fixtures::detection_result({{upper, {100, 90, 600, 20}}, {lower, {100, 130, 600, 20}}})
                     : ocr::ReadResult{};
    };
    see(fake, fixtures::zone_posteriors(kTd3[0]), fixtures::zone_posteriors(misread));
    const ScanResultPtr res = scan_image(zone_page(), {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->mrz->surname, "ERIKSSON");
    EXPECT_EQ(res->mrz->given_names, "ANNA MARIA");
}

TEST(ZoneStrips, AZoneReadValidWithKnownCodesHasOnlyItsNamesReadAgain) {
    // A Spanish passport read valid from the page, its codes known, its names with the double filler
    // read as K and S: the zone readers read the name field's strip alone.
    const QStringList zone = samples::make_td3({});
    const QString upper = zone[0].left(17) + "KS" + zone[0].mid(19);
    ASSERT_TRUE(mrz::parse_mrz({upper, zone[1]})->valid());
    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det
                   ? fixtures::detection_result({{upper, {100, 90, 600, 20}}, {zone[1], {100, 130, 600, 20}}})
                   : ocr::ReadResult{};
    };
    see(fake, fixtures::zone_posteriors(zone[0]), fixtures::zone_posteriors(zone[1]));
    bool lower_read = false;
    const auto seen = fake.fake().zone_handler;
    fake.fake().zone_handler = [&](const cv::Mat& strip) {
        lower_read = lower_read || strip.at<cv::Vec3b>(strip.rows / 2, strip.cols / 2)[0] == kLower;
        return seen(strip);
    };
    // A second zone reader is not asked: nothing would weigh its view of the names.
    bool second_asked = false;
    fake.fake().second_zone_handler = [&](const cv::Mat&) {
        second_asked = true;
        return fixtures::zone_posteriors(QString());
    };
    const ScanResultPtr res = scan_image(zone_page(), {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->mrz->surname, "GARCIA LOPEZ");
    EXPECT_EQ(res->mrz->given_names, "MARIA JOSE");
    EXPECT_FALSE(second_asked);
    EXPECT_FALSE(lower_read);
}

TEST(ZoneStrips, WhetherAShortZoneMayBeALongOneReadShort) {
    samples::MrzData with_optional;
    with_optional.optional = QStringLiteral("AB12");
    samples::MrzData long_names;
    long_names.given_names = QStringLiteral("MARIA<JOSE<ANTONIA<ISABEL");
    const struct {
        const char* name;
        QStringList zone;
        bool in_doubt;
    } cases[] = {
        {"fillers where a longer line runs on", samples::make_td2({}), true},
        {"optional data", samples::make_td2(with_optional), false},
        {"names to the end of the line", samples::make_td2(long_names), false},
        {"a line of 44", samples::make_td3({}), false},
        {"three lines", samples::make_td1({}), false},
    };
    for (const auto& c : cases) {
        const auto zone = mrz::parse_mrz(c.zone);
        ASSERT_TRUE(zone && zone->valid()) << c.name;
        EXPECT_EQ(_length_in_doubt(*zone), c.in_doubt) << c.name;
    }
}

TEST(ZoneStrips, APassportReadShortAsTextIsReadAgainAtItsLength) {
    // A passport without a personal number, its filler runs undercounted by the page's reading: cut to
    // 36 characters it makes a valid TD2 (fillers weigh nothing in a check digit). The strips are
    // 44 characters wide.
    const QStringList zone = samples::make_td3({});
    const QString upper = zone[0].left(36), lower = zone[1].left(34) + zone[1].right(2);
    const auto short_read = mrz::parse_mrz({upper, lower});
    ASSERT_TRUE(short_read && short_read->valid());
    ASSERT_EQ(short_read->format, "TD2");
    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det ? fixtures::detection_result({{upper, {100, 90, 600, 20}}, {lower, {100, 130, 600, 20}}})
                     : ocr::ReadResult{};
    };
    see(fake, fixtures::zone_posteriors(zone[0]), fixtures::zone_posteriors(zone[1]));
    const ScanResultPtr res = scan_image(zone_page(), {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->mrz->format, "TD3");
    EXPECT_EQ(res->mrz->raw_lines, zone);
}

TEST(ZoneStrips, ACountryCodeNoCountryHasIsTheKnownOneTheStripSupports) {
    // The nationality of a Spanish passport read ESR (no country has it); the strip may give the last
    // letter other weight.
    const QStringList zone = samples::make_td3({});
    QString misread = zone[1];
    misread[12] = QChar(u'R');
    const struct {
        const char* name;
        std::vector<std::tuple<int, char, float>> alternatives;
        const char* nationality;
    } cases[] = {
        {"the strip supports ESP", {{12, 'P', 0.3f}}, "ESP"},
        {"the strip supports no known code", {}, "ESR"},
        {"the strip supports ESP and EST alike", {{12, 'P', 0.3f}, {12, 'T', 0.3f}}, "ESR"},
    };
    for (const auto& c : cases) {
        ScopedFakeOcr fake;
        see(fake, fixtures::zone_posteriors(zone[0]), fixtures::zone_posteriors(misread, c.alternatives));
        const StripReading r = _read_strips(zone_page(), zone_rows({zone[0], misread}), 1.0);
        ASSERT_TRUE(r.mrz) << c.name;
        EXPECT_TRUE(r.mrz->valid()) << c.name;
        EXPECT_EQ(r.mrz->nationality, c.nationality) << c.name;
    }
}

TEST(ZoneStrips, AStrokeBeforeTheLineDoesNotShiftTheNamesTakenFromTheStrip) {
    // A Spanish passport read valid from the page, its codes known, its double filler read as K and S;
    // its strip starts with the edge of a frame printed close round the zone, seen as an I, and ends a
    // filler short: the names come from the strip read with the page's codes in their place.
    const QStringList zone = samples::make_td3({});
    const QString upper = zone[0].left(17) + "KS" + zone[0].mid(19);
    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det
                   ? fixtures::detection_result({{upper, {100, 90, 600, 20}}, {zone[1], {100, 130, 600, 20}}})
                   : ocr::ReadResult{};
    };
    ocr::ZonePosteriors framed = fixtures::zone_posteriors("I" + zone[0].left(43));
    // The last filler seen faintly where the strip ends.
    framed.probs.at<float>(framed.probs.rows - 1, 0) = 0.6f;
    framed.probs.at<float>(framed.probs.rows - 1, 1 + int(ocr::ZONE_SYMBOLS.find(u'<'))) = 0.4f;
    see(fake, framed, fixtures::zone_posteriors(zone[1]));
    const ScanResultPtr res = scan_image(zone_page(), {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->mrz->issuing_country, "ESP");
    EXPECT_EQ(res->mrz->surname, "GARCIA LOPEZ");
    EXPECT_EQ(res->mrz->given_names, "MARIA JOSE");
}

TEST(ZoneStrips, TwoReadersThatDisagreeOnANameAreRefereedByWhatBothSaw) {
    // Both readers read the Spanish passport valid and differ in one letter of the surname, the "I" of
    // GARCIA; the first reader's zone is taken (the second is less sure of a birth-date digit). What
    // both saw at the letter decides it, not which reader was surer elsewhere.
    const QStringList zone = samples::make_td3({});
    const int at = 5 + 4; // the I of GARCIA, from the name field's start
    using Alternatives = std::vector<std::tuple<int, char, float>>;
    const struct {
        const char* name;
        char first_reads;
        Alternatives first, second; // what each reader sees at the letter besides what it reads
        const char* surname;
    } cases[] = {
        {"the first reads L, seeing the I less clearly; the second sees only the I",
         'L',
         {{at, 'I', 0.3f}},
         {},
         "GARCIA LOPEZ"},
        {"the first sees only the L; the second reads I, seeing an L almost as clearly",
         'L',
         {{at, 'I', 0.01f}},
         {{at, 'L', 0.45f}},
         "GARCLA LOPEZ"},
    };
    for (const auto& c : cases) {
        QString upper = zone[0];
        upper[at] = QChar(char16_t(c.first_reads));
        ScopedFakeOcr fake;
        auto reader = [](const ocr::ZonePosteriors& up, const ocr::ZonePosteriors& low) {
            return [=](const cv::Mat& strip) {
                const int shade = strip.at<cv::Vec3b>(strip.rows / 2, strip.cols / 2)[0];
                return shade == kUpper ? up : shade == kLower ? low : fixtures::zone_posteriors(QString());
            };
        };
        fake.fake().zone_handler =
            reader(fixtures::zone_posteriors(upper, c.first), fixtures::zone_posteriors(zone[1]));
        // The birth date's first digit seen as an O more than as the 8 it must be: a costlier reading.
        fake.fake().second_zone_handler = reader(fixtures::zone_posteriors(zone[0], c.second),
                                                 fixtures::zone_posteriors(zone[1], {{13, 'O', 0.55f}}));
        const StripReading r = _read_strips(zone_page(), zone_rows({upper, zone[1]}), 1.0);
        ASSERT_TRUE(r.mrz && r.mrz->valid()) << c.name;
        EXPECT_EQ(r.mrz->surname, c.surname) << c.name;
    }
}

// The zone as the page's boxes, with the number's 0 read as O: valid as text after a swap.
std::vector<FakeRegion> misread_zone() {
    QString lower = kTd3[1];
    lower[5] = QChar(u'O');
    return {{kTd3[0], {100, 90, 600, 20}}, {lower, {100, 130, 600, 20}}};
}

TEST(ZoneStrips, AZoneReadAsTextIsRepairedOnlyWithoutZoneReaders) {
    for (const bool readers : {false, true}) {
        ScopedFakeOcr fake;
        fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions& o) {
            return o.det ? fixtures::detection_result(misread_zone()) : ocr::ReadResult{};
        };
        if (readers) {
            QString lower = kTd3[1];
            lower[5] = QChar(u'O');
            see(fake, fixtures::zone_posteriors(kTd3[0]), fixtures::zone_posteriors(lower));
        }
        const ScanResultPtr res = scan_image(zone_page(), {.want_face = false});
        ASSERT_TRUE(res->mrz);
        // The text's repair stands where nothing can tell whether the image supports it; a zone reader
        // that sees an O alone leaves the number failing.
        EXPECT_EQ(res->mrz->valid(), !readers);
    }
}

} // namespace
} // namespace docuvio::scanner
