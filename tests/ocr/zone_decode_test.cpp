// The zone's own decoding of a strip, on posteriors written step by step, and a general recogniser's
// classes read as a zone reader's.
#include "docuvio/ocr/zone_classes.h"
#include "docuvio/ocr/zone_decode.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <map>

namespace docuvio::ocr {
namespace {

// Posteriors written one step per entry: "_" a blank, a character that character alone, or several
// characters with their probabilities; the rest of each step goes to the blank.
using Step = std::map<char, float>;
ZonePosteriors posteriors(const std::vector<Step>& steps) {
    ZonePosteriors p;
    p.probs = cv::Mat(static_cast<int>(steps.size()), ZONE_CLASSES, CV_32F, cv::Scalar(0));
    p.step_width = 8;
    for (size_t t = 0; t < steps.size(); ++t) {
        float* row = p.probs.ptr<float>(static_cast<int>(t));
        float rest = 1;
        for (const auto& [c, prob] : steps[t]) {
            if (c == '_')
                continue;
            row[1 + ZONE_SYMBOLS.find(char16_t(c))] = prob;
            rest -= prob;
        }
        row[0] = rest;
    }
    return p;
}
// Each character of `line` sharp on one step, a blank after it.
std::vector<Step> sharp(const char* line) {
    std::vector<Step> out;
    for (const char* c = line; *c; ++c) {
        out.push_back(*c == '_' ? Step{} : Step{{*c, 0.95f}});
        if (*c != '_')
            out.push_back({});
    }
    return out;
}

const std::u16string_view ANY = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";

// A shape of `length` positions allowing `chars` everywhere, with the name field at [begin, end).
ZoneLineShape shape(int length, std::u16string_view chars = ANY, int names_begin = 0, int names_end = 0) {
    return {std::vector<uint64_t>(static_cast<size_t>(length), zone_mask(chars)), names_begin, names_end};
}

TEST(ZoneDecode, TheLengthComesFromTheAlignment) {
    // A run of fillers read as one long filler, without the blanks that would separate them: the
    // general reading merges the run, the line's length says how many it holds.
    std::vector<Step> steps = sharp("A");
    for (int i = 0; i < 6; ++i)
        steps.push_back({{'<', 0.9f}});
    for (const Step& s : sharp("_B"))
        steps.push_back(s);
    EXPECT_EQ(greedy_zone_line(posteriors(steps)).text, "A<B");
    EXPECT_EQ(decode_zone_line(posteriors(steps), shape(5)).text, "A<<<B");

    // A character too many for the line is dropped where the strip shows it least.
    std::vector<Step> extra = sharp("AB");
    extra.push_back({{'C', 0.3f}});
    extra.push_back({});
    for (const Step& s : sharp("D"))
        extra.push_back(s);
    EXPECT_EQ(decode_zone_line(posteriors(extra), shape(3)).text, "ABD");

    // Fewer steps than the line has characters: no line fits.
    EXPECT_TRUE(decode_zone_line(posteriors(sharp("AB")), shape(5)).empty());
    EXPECT_TRUE(decode_zone_line(ZonePosteriors{}, shape(5)).empty());
}

TEST(ZoneDecode, EachPositionHoldsWhatItsPlaceAllows) {
    // "O" read a little more surely than "0": a letter where letters go, a digit where digits go.
    const std::vector<Step> steps{{{'O', 0.6f}, {'0', 0.35f}}, {}, {{'1', 0.9f}}, {}};
    EXPECT_EQ(decode_zone_line(posteriors(steps), shape(2)).text, "O1");
    ZoneLineShape digits = shape(2, u"0123456789");
    EXPECT_EQ(decode_zone_line(posteriors(steps), digits).text, "01");
    const ZoneDecoding d = decode_zone_line(posteriors(steps), digits);
    EXPECT_LE(d.log_prob, greedy_zone_line(posteriors(steps)).log_prob);

    // What the strip supports at each position, read from the steps of its character.
    ASSERT_EQ(d.support.rows, 2);
    EXPECT_FLOAT_EQ(d.support.at<float>(0, static_cast<int>(ZONE_SYMBOLS.find(u'O'))), 0.6f);
    EXPECT_FLOAT_EQ(d.support.at<float>(0, static_cast<int>(ZONE_SYMBOLS.find(u'0'))), 0.35f);
    EXPECT_FLOAT_EQ(d.support.at<float>(1, static_cast<int>(ZONE_SYMBOLS.find(u'1'))), 0.9f);
    EXPECT_EQ(d.first, (std::vector<int>{0, 2}));
    EXPECT_EQ(d.last, (std::vector<int>{0, 2}));
}

// A line of `text` read sharp, where one position (`at`) reads as K more than as a filler.
std::vector<Step> with_k_at(const std::string& text, size_t at) {
    std::vector<Step> steps;
    for (size_t i = 0; i < text.size(); ++i) {
        steps.push_back(i == at ? Step{{'K', 0.6f}, {'<', 0.35f}} : Step{{text[i], 0.95f}});
        steps.push_back({});
    }
    return steps;
}

TEST(ZoneDecode, TheNameFieldIsShapedAsNamesAre) {
    struct Case {
        const char* name;
        std::string text; // as printed
        size_t k;         // the position read as K more than as a filler
        const char* names;
        const char* plain;
    } cases[] = {
        // Among the fillers that close the field, a K is a filler.
        {"closing fillers", "SMITH<<ANNA<<<<<", 13, "SMITH<<ANNA<<<<<", "SMITH<<ANNA<<K<<"},
        {"surname only", "SMITH<<<<<<", 8, "SMITH<<<<<<", "SMITH<<<K<<"},
        // A lone letter between single fillers is a name of its own: an initial stays.
        {"an initial", "SMITH<<ANNA<K<<<", 12, "SMITH<<ANNA<K<<<", "SMITH<<ANNA<K<<<"},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.text.size());
        const ZonePosteriors p = posteriors(with_k_at(c.text, c.k));
        EXPECT_EQ(decode_zone_line(p, shape(n, ANY, 0, n)).text, c.names) << c.name;
        EXPECT_EQ(decode_zone_line(p, shape(n)).text, c.plain) << c.name;
    }
}

TEST(ZoneClasses, ARecognisersClassesStandForZoneCharacters) {
    const std::vector<QString> charset{"",  "<",      u8("〈"), u8("《"), u8("«"), u8("‹"), u8("＜"), "A",
                                       "a", u8("Ｏ"), "0",      u8("中"), "é",     " ",     "Z"};
    const int filler = ZONE_CLASSES - 1;
    const int a = 1 + static_cast<int>(ZONE_SYMBOLS.find(u'A'));
    const int o = 1 + static_cast<int>(ZONE_SYMBOLS.find(u'O'));
    const int z = 1 + static_cast<int>(ZONE_SYMBOLS.find(u'Z'));
    EXPECT_EQ(zone_classes(charset), (std::vector<int>{0, filler, filler, filler, filler, filler, filler, a,
                                                       a, o, 1, -1, -1, -1, z}));
}

TEST(ZoneClasses, PosteriorsGatherTheClassesOfACharacter) {
    // Classes: blank, "<", "〈", "A", "中" (left out); two steps, class-major.
    const std::vector<int> zone{0, ZONE_CLASSES - 1, ZONE_CLASSES - 1, 1 + 10, -1};
    const float logits[] = {
        0.0f, 2.0f, // blank
        1.0f, 0.0f, // "<"
        1.0f, 0.0f, // "〈"
        0.0f, 0.0f, // "A"
        9.0f, 9.0f, // "中": no zone character, left out of the softmax
    };
    const cv::Mat p = zone_softmax(logits, 5, 2, 2, zone);
    ASSERT_EQ(p.rows, 2);
    ASSERT_EQ(p.cols, ZONE_CLASSES);
    for (int t = 0; t < 2; ++t)
        EXPECT_NEAR(cv::sum(p.row(t))[0], 1.0, 1e-5);
    const double e = std::exp(1.0);
    EXPECT_NEAR(p.at<float>(0, ZONE_CLASSES - 1), 2 * e / (2 * e + 2), 1e-5);
    EXPECT_NEAR(p.at<float>(0, 11), 1 / (2 * e + 2), 1e-5);

    // The fillers' weight multiplies their odds; only the line's own steps are kept.
    const cv::Mat weighted = zone_softmax(logits, 5, 2, 1, zone, 3.0f);
    ASSERT_EQ(weighted.rows, 1);
    EXPECT_NEAR(weighted.at<float>(0, ZONE_CLASSES - 1), 6 * e / (6 * e + 2), 1e-5);
}

} // namespace
} // namespace docuvio::ocr
