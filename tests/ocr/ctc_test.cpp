#include "docuvio/ocr/ctc.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace docuvio::ocr {
namespace {

// A recogniser of a few classes, some of which only Chinese text needs: the CTC blank, then
// dictionary lines, then the appended blank space.
const std::vector<QString> kCharset = {"",       "A",      "O",          "1", "(",      u8("中"),
                                       u8("（"), u8("Ｏ"), u8("\u3000"), "a", u8("〈"), " "};
enum Class { Blank, A, O, One, Paren, Han, WideParen, WideO, IdeographicSpace, SmallA, Angle, Space };
constexpr int kClasses = Space + 1;

// Logits of `steps` time steps, class-major as the net gives them: at each step the listed classes
// have the given logits, every other class 0.
std::vector<float> logits(int steps, const std::vector<std::vector<std::pair<int, float>>>& at) {
    std::vector<float> l(static_cast<size_t>(kClasses) * steps, 0.0f);
    for (int t = 0; t < steps && t < static_cast<int>(at.size()); ++t)
        for (const auto& [cls, value] : at[t])
            l[static_cast<size_t>(cls) * steps + t] = value;
    return l;
}

TEST(Alphabet, ClassesFoldToWhatADocumentPrints) {
    struct Case {
        const char* cls;
        const char* latin; // "" where the alphabet leaves the class out
        const char* mrz;
    } cases[] = {
        {"A", "A", "A"},  {"7", "7", "7"},    {"<", "<", "<"},  {"a", "a", ""},  {"é", "é", ""},
        {"Ü", "Ü", ""},   {"Ｏ", "O", "O"},   {"０", "0", "0"}, {"（", "(", ""}, {"\u3000", " ", ""},
        {" ", " ", ""},   {"’", "'", ""},     {"—", "-", ""},   {"°", "°", ""},  {"№", "No", ""},
        {"〈", "<", "<"}, {"《", "<<", "<<"}, {"/", "/", ""},   {"中", "", ""},  {"α", "", ""},
        {"И", "", ""},    {"ɡ", "", ""},      {"★", "", ""},    {"|", "", ""},   {"@", "", ""},
        {"×", "", ""},    {"ˉ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold_class(u8(c.cls), Alphabet::Latin), u8(c.latin)) << c.cls;
        EXPECT_EQ(fold_class(u8(c.cls), Alphabet::Mrz), u8(c.mrz)) << c.cls;
    }
}

TEST(Alphabet, FormsOfOneCharacterShareASymbol) {
    const AlphabetClasses latin(kCharset, Alphabet::Latin);
    EXPECT_EQ(latin.classes(), (std::vector<int>{Blank, A, O, One, Paren, WideParen, WideO, IdeographicSpace,
                                                 SmallA, Angle, Space}));
    EXPECT_EQ(latin.symbol(Blank), 0);
    EXPECT_EQ(latin.symbol(Han), -1);
    EXPECT_EQ(latin.symbol(WideO), latin.symbol(O));
    EXPECT_EQ(latin.symbol(WideParen), latin.symbol(Paren));
    EXPECT_EQ(latin.space(), latin.symbol(Space));
    EXPECT_EQ(latin.symbol(IdeographicSpace), latin.space());
    EXPECT_EQ(latin.text(latin.symbol(Angle)), "<");

    const AlphabetClasses mrz(kCharset, Alphabet::Mrz);
    EXPECT_EQ(mrz.classes(), (std::vector<int>{Blank, A, O, One, WideO, Angle}));
    EXPECT_EQ(mrz.space(), -1);
}

TEST(CtcDecode, MergesRepeatsDropsBlanksAndAveragesKeptScores) {
    // Winning class and its logit per step; every other class has logit 0.
    const int winner[] = {A, A, Blank, A, O, Space, Space, One};
    const float logit[] = {4, 1, 5, 2, 3, 6, 0.5, 2};
    std::vector<std::vector<std::pair<int, float>>> at;
    for (int t = 0; t < 8; ++t)
        at.push_back({{winner[t], logit[t]}});
    const std::vector<float> l = logits(8, at);
    const LineReading r = ctc_decode(l.data(), kClasses, 8, AlphabetClasses(kCharset, Alphabet::Latin));
    EXPECT_EQ(r.text, "AAO 1");
    auto p = [](double v) { return std::exp(v) / (std::exp(v) + kClasses - 1); };
    EXPECT_NEAR(r.score, (p(4) + p(2) + p(3) + p(6) + p(2)) / 5, 1e-6); // steps 0, 3, 4, 5, 7

    const std::vector<float> blank =
        logits(8, std::vector(8, std::vector<std::pair<int, float>>{{Blank, 3}}));
    const LineReading none =
        ctc_decode(blank.data(), kClasses, 8, AlphabetClasses(kCharset, Alphabet::Latin));
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.score, 0.0);
}

TEST(CtcDecode, OverTheClassesOfTheAlphabetOnly) {
    using Steps = std::vector<std::vector<std::pair<int, float>>>;
    struct Case {
        const char* name;
        Alphabet alphabet;
        Steps steps;
        const char* text;
    } cases[] = {
        // The best class of the alphabet wins a step, not the CTC blank after dropping the winner.
        {"han over A", Alphabet::Latin, {{{Han, 6}, {A, 3}, {Blank, 2}}}, "A"},
        {"han over blank", Alphabet::Latin, {{{Han, 6}, {Blank, 3}, {A, 2}}}, ""},
        {"full-width forms", Alphabet::Latin, {{{WideParen, 5}}, {{Blank, 5}}, {{WideO, 5}}, {{O, 5}}}, "(O"},
        {"repeat after a blank", Alphabet::Latin, {{{WideO, 5}}, {{Blank, 5}}, {{O, 5}}}, "OO"},
        // One blank between words, none at either end, whichever blank class gave it.
        {"blanks",
         Alphabet::Latin,
         {{{IdeographicSpace, 5}},
          {{A, 5}},
          {{Space, 5}},
          {{Blank, 5}},
          {{IdeographicSpace, 5}},
          {{One, 5}},
          {{Space, 5}}},
         "A 1"},
        {"mrz: capitals", Alphabet::Mrz, {{{SmallA, 6}, {A, 4}}}, "A"},
        {"mrz: filler", Alphabet::Mrz, {{{A, 5}}, {{Angle, 5}}, {{Blank, 5}}, {{Angle, 5}}}, "A<<"},
        {"mrz: no blank", Alphabet::Mrz, {{{A, 5}}, {{Space, 6}, {Blank, 4}}, {{O, 5}}}, "AO"},
    };
    for (const auto& c : cases) {
        const int steps = static_cast<int>(c.steps.size());
        const std::vector<float> l = logits(steps, c.steps);
        EXPECT_EQ(ctc_decode(l.data(), kClasses, steps, AlphabetClasses(kCharset, c.alphabet)).text, c.text)
            << c.name;
    }
    // The score stays the probability among all classes: a class outside the alphabet that won the
    // step still counts.
    const std::vector<float> l = logits(1, {{{Han, 6}, {A, 3}}});
    const double expected = std::exp(3.0) / (std::exp(6.0) + std::exp(3.0) + kClasses - 2);
    EXPECT_NEAR(ctc_decode(l.data(), kClasses, 1, AlphabetClasses(kCharset, Alphabet::Latin)).score, expected,
                1e-7);
}

// Letters like "H", 24 pixels wide and 28 high with strokes of 4, centred on the given columns of a
// line 48 pixels high, as the recogniser reads it (8 pixels per time step).
cv::Mat letters(const std::vector<int>& centres, int width = 200) {
    cv::Mat line(48, width, CV_8UC1, cv::Scalar(235));
    for (const int x : centres) {
        cv::rectangle(line, cv::Rect(x - 12, 10, 4, 28), cv::Scalar(20), cv::FILLED);
        cv::rectangle(line, cv::Rect(x + 8, 10, 4, 28), cv::Scalar(20), cv::FILLED);
        cv::rectangle(line, cv::Rect(x - 8, 22, 16, 4), cv::Scalar(20), cv::FILLED);
    }
    return line;
}

TEST(LineInk, BandStrokeAndWhiteRunsOfDarkOrLightPrint) {
    cv::Mat line = letters({20, 52, 100});
    line(cv::Rect(150, 2, 3, 3)).setTo(20); // a speck above the letters
    cv::Mat light;
    cv::bitwise_not(line, light);
    for (const cv::Mat& img : {line, light}) {
        const LineInk ink(img);
        EXPECT_EQ(ink.height(), 28);
        EXPECT_EQ(ink.stroke(), 4);
        EXPECT_EQ(ink.white_run(20, 52), 8);   // between the first two letters
        EXPECT_EQ(ink.white_run(52, 100), 24); // the wider room after the second
        EXPECT_EQ(ink.white_run(-50, 9), 8);   // clipped to the line
        EXPECT_EQ(ink.white_run(150, 155), 5); // the speck lies above the band
        EXPECT_EQ(ink.inked(45), cv::Range(40, 64));
        EXPECT_EQ(ink.inked(68), cv::Range(40, 64)); // nearest
    }
    EXPECT_TRUE(LineInk(cv::Mat(48, 100, CV_8UC1, cv::Scalar(200))).empty());
    EXPECT_TRUE(LineInk(cv::Mat()).empty());
}

// A small label under a lamp: the ground darkens from one end of the line to the other by more than
// the print stands out from it, so one threshold for the whole line would take the dark end's ground
// for ink and find no ink at the light end.
TEST(LineInk, PrintUnderALightGradientAlongTheLine) {
    const cv::Mat flat = letters({20, 52, 100, 160, 192}, 220);
    cv::Mat line(flat.size(), CV_8UC1);
    for (int y = 0; y < line.rows; ++y)
        for (int x = 0; x < line.cols; ++x) {
            const int ground = 60 + 170 * x / (line.cols - 1);
            line.at<uchar>(y, x) = static_cast<uchar>(flat.at<uchar>(y, x) == 235 ? ground : ground - 45);
        }
    const LineInk ink(line);
    EXPECT_EQ(ink.height(), 28);
    EXPECT_EQ(ink.white_run(20, 52), 8);
    EXPECT_EQ(ink.white_run(52, 100), 24);
    EXPECT_EQ(ink.white_run(160, 192), 8);
    EXPECT_EQ(ink.inked(45), cv::Range(40, 64));
}

TEST(WordGaps, EachRuleOnLinesOfItsOwnMeasures) {
    // Letters 4 steps apart with 3 white pixels between them, text 30 pixels high, strokes of 4.
    const Gap letter{4, 3, 32, false};
    struct Case {
        const char* name;
        std::vector<Gap> gaps;
        std::vector<bool> alignment, image, combined;
    } cases[] = {
        {"a blank", {letter, letter, {6, 14, 50, false}, letter}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"a narrow blank the alignment misses",
         {letter, letter, {5, 12, 44, false}, letter},
         {0, 0, 0, 0},
         {0, 0, 1, 0},
         {0, 0, 1, 0}},
        {"letters set far apart in the alignment only",
         {letter, {6, 4, 34, false}, letter},
         {0, 1, 0},
         {0, 0, 0},
         {0, 0, 0}},
        // Tight kerning: most letters touch, one pair keeps its own room ("LT").
        {"tight",
         {{4, 0, 0, false}, {4, 0, 0, false}, {4, 7, 30, false}, {4, 0, 0, false}},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        // "WOHNORT 10117" in figures of one width: white runs beside the narrow 1s, the figures' middles
        // evenly apart.
        {"figures",
         {letter, letter, letter, {4, 4, 30, true}, {4, 12, 30, true}, {4, 13, 30, true}, {4, 12, 30, true}},
         {0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 1, 1, 1},
         {0, 0, 0, 0, 0, 0, 0}},
        {"figures and a blank",
         {{4, 4, 30, true}, {5, 14, 42, true}, {4, 4, 30, true}, {4, 4, 30, true}},
         {0, 0, 0, 0},
         {0, 1, 0, 0},
         {0, 1, 0, 0}},
        {"no gaps", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(word_gaps(c.gaps, 30, 4, GapRule::Alignment), c.alignment) << c.name;
        EXPECT_EQ(word_gaps(c.gaps, 30, 4, GapRule::Image), c.image) << c.name;
        EXPECT_EQ(word_gaps(c.gaps, 30, 4, GapRule::Combined), c.combined) << c.name;
    }
}

// Each rule's threshold, with a gap just at it and just short of it: a line of five like gaps sets
// the measures (pitch 4 steps, room between letters 3 or 10 pixels, figures' middles 20 apart) and the
// sixth gap is judged. Strokes of 4; text 40 pixels high, where the share of the height decides, or 10,
// where the room between letters does.
TEST(WordGaps, EachThresholdDecidesAtItsEdge) {
    const Gap letter{4, 3, 20, false}, roomy{4, 10, 20, false}, figure{4, 3, 20, true};
    struct Case {
        const char* name;
        Gap line;
        double height;
        GapRule rule;
        Gap at, short_of;
    } cases[] = {
        {"alignment: the pitch and 1.5 steps", letter, 40, GapRule::Alignment, {5.5, 3, 0}, {5.4, 3, 0}},
        {"image: 0.3 of the height", letter, 40, GapRule::Image, {4, 12, 0}, {4, 11, 0}},
        {"image: 1.5 rooms and a stroke", roomy, 10, GapRule::Image, {4, 19, 0}, {4, 18, 0}},
        // Closer than the pitch in the alignment: only a wide white run is a blank.
        {"combined: 0.4 of the height", letter, 40, GapRule::Combined, {3.5, 16, 0}, {3.5, 15, 0}},
        {"combined: 2 rooms and a stroke", roomy, 10, GapRule::Combined, {3.5, 24, 0}, {3.5, 23, 0}},
        {"combined: a white run at the pitch", letter, 40, GapRule::Combined, {4, 12, 0}, {3.5, 12, 0}},
        {"combined: 1.15 digit pitches",
         figure,
         40,
         GapRule::Combined,
         {4, 16, 23, true},
         {4, 16, 22.5, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool at : {true, false}) {
            std::vector<Gap> gaps(5, c.line);
            gaps.push_back(at ? c.at : c.short_of);
            EXPECT_EQ(word_gaps(gaps, c.height, 4, c.rule).back(), at) << (at ? "at" : "short of");
        }
    }
}

TEST(CtcDecode, RestoresTheBlanksTheLineImageShows) {
    // "AAA OO": three letters 32 pixels apart, a room of 24 white pixels, two more letters; the
    // recogniser's spikes at the letters' middles (steps 2, 6, 10, 16, 20), and no blank of its own.
    const cv::Mat line = letters({20, 52, 84, 132, 164});
    std::vector<std::vector<std::pair<int, float>>> at(24, {{Blank, 5}});
    for (const int t : {2, 6, 10})
        at[t] = {{A, 5}};
    for (const int t : {16, 20})
        at[t] = {{O, 5}};
    const std::vector<float> l = logits(24, at);
    const AlphabetClasses latin(kCharset, Alphabet::Latin);
    EXPECT_EQ(ctc_decode(l.data(), kClasses, 24, latin, line, 8).text, "AAA OO");
    EXPECT_EQ(ctc_decode(l.data(), kClasses, 24, latin).text, "AAAOO"); // without the image
    EXPECT_EQ(ctc_decode(l.data(), kClasses, 24, AlphabetClasses(kCharset, Alphabet::Mrz), line, 8).text,
              "AAAOO"); // the MRZ has no blanks

    // A blank the recogniser gave there too stays one blank.
    at[13] = {{Space, 5}};
    const std::vector<float> both = logits(24, at);
    EXPECT_EQ(ctc_decode(both.data(), kClasses, 24, latin, line, 8).text, "AAA OO");
}

} // namespace
} // namespace docuvio::ocr
