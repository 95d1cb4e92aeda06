#include "docuvio/ocr/ctc.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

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
                1e-9);
}

} // namespace
} // namespace docuvio::ocr
