#include "docuvio/engine/live.h"

#include "support/readings.h"

#include <gtest/gtest.h>

namespace docuvio::scanner {
namespace {

using namespace docuvio::testing;

// The ICAO specimen passport.
const QString kUpper = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
const QString kLower = "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

// A character of the specimen misread: line, position, character read.
struct Edit {
    int line;
    int pos;
    char c;
};

// Misreadings that no check-digit repair can undo: the optional data, its check digit and the
// composite digit are tested without repair.
constexpr Edit kBadOptional = {1, 29, 'X'};
constexpr Edit kBadOptionalDigit = {1, 42, '4'};
constexpr Edit kBadComposite = {1, 43, '7'};

mrz::MRZResult misread(std::initializer_list<Edit> edits) {
    QStringList lines = {kUpper, kLower};
    for (const Edit& e : edits)
        lines[e.line][e.pos] = QLatin1Char(e.c);
    std::optional<mrz::MRZResult> r = mrz::parse_mrz(lines);
    EXPECT_TRUE(r);
    return r.value_or(mrz::MRZResult{});
}

TEST(LiveAggregator, ThreeReadingsWithDifferentErrorsVoteTheTrueLines) {
    LiveAggregator agg;
    const mrz::MRZResult a = misread({kBadOptional});
    const mrz::MRZResult b = misread({kBadOptionalDigit});
    const mrz::MRZResult c = misread({kBadComposite});
    ASSERT_FALSE(a.valid() || b.valid() || c.valid());

    EXPECT_EQ(agg.add(a)->raw_lines, a.raw_lines);
    EXPECT_EQ(agg.history().size(), 1u);
    EXPECT_FALSE(agg.add(b)->valid());
    const auto voted = agg.add(c);
    ASSERT_TRUE(voted);
    EXPECT_TRUE(voted->valid());
    EXPECT_EQ(voted->raw_lines, QStringList({kUpper, kLower}));
    EXPECT_EQ(voted->surname, "ERIKSSON");
    EXPECT_EQ(agg.history().size(), 3u); // only the lines as read are kept
    EXPECT_EQ(agg.history().back(), c.raw_lines);
}

TEST(LiveAggregator, TiesGoToTheOldestReading) {
    // Position 10 of the upper line is a name letter, outside every check: the votes there show.
    struct Case {
        const char* column;
        char voted;
    } cases[] = {
        {"AB", 'A'}, {"BA", 'B'}, {"ABBA", 'A'}, {"CABAB", 'A'}, {"ABB", 'B'},
    };
    for (const auto& c : cases) {
        LiveAggregator agg;
        std::optional<mrz::MRZResult> out;
        for (const char* ch = c.column; *ch; ++ch)
            out = agg.add(misread({kBadComposite, {0, 10, *ch}}));
        EXPECT_EQ(out->raw_lines[0][10], QLatin1Char(c.voted)) << c.column;
    }
}

TEST(LiveAggregator, TheNinthReadingPushesOutTheFirst) {
    LiveAggregator agg;
    // With the first reading "A" wins five to four; without it "B" and "A" tie and "B" came first.
    const char column[] = "ABABABABA";
    std::optional<mrz::MRZResult> out;
    for (const char* ch = column; *ch; ++ch)
        out = agg.add(misread({kBadComposite, {0, 10, *ch}}));
    EXPECT_EQ(agg.history().size(), 8u);
    EXPECT_EQ(agg.history().front()[0][10], u'B');
    EXPECT_EQ(out->raw_lines[0][10], u'B');
}

TEST(LiveAggregator, OnlyReadingsOfTheSameShapeVote) {
    // After two readings of 44-character lines, a reading of another format stands alone: it comes
    // back as it was, and is kept. Composite digits misread.
    const QStringList others[] = {
        {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<3"},
        {"IDESPBAA000589599999999R<<<<<<", "8001014F3101012ESP<<<<<<<<<<<4",
         "ESPANOLA<ESPANOLA<<CARMEN<<<<<"},
    };
    for (const QStringList& lines : others) {
        LiveAggregator agg;
        agg.add(misread({kBadOptional}));
        agg.add(misread({kBadComposite}));
        const mrz::MRZResult other = *mrz::parse_mrz(lines);
        ASSERT_FALSE(other.valid()) << lines[0].toStdString();
        const auto out = agg.add(other);
        EXPECT_EQ(out->raw_lines, other.raw_lines);
        EXPECT_EQ(out->checks, other.checks);
        EXPECT_EQ(agg.history().size(), 3u);
    }
}

TEST(LiveAggregator, AWorseVoteKeepsTheNewestReading) {
    LiveAggregator agg;
    agg.add(misread({kBadOptional})); // fails its own check and the composite
    const mrz::MRZResult newer = misread({kBadComposite});
    // Two readings tie everywhere, so the vote gives the older lines, which pass fewer checks.
    const auto out = agg.add(newer);
    EXPECT_EQ(out->raw_lines, newer.raw_lines);
}

TEST(LiveAggregator, ValidAndAbsentReadingsPassThroughUnstored) {
    LiveAggregator agg;
    EXPECT_FALSE(agg.add(std::nullopt));
    const mrz::MRZResult good = *mrz::parse_mrz({kUpper, kLower});
    ASSERT_TRUE(good.valid());
    EXPECT_EQ(agg.add(good)->raw_lines, good.raw_lines);
    EXPECT_TRUE(agg.history().empty());

    agg.add(misread({kBadOptional}));
    agg.reset();
    const mrz::MRZResult alone = misread({kBadComposite});
    EXPECT_EQ(agg.add(alone)->raw_lines, alone.raw_lines);
    EXPECT_EQ(agg.history().size(), 1u);
}

} // namespace
} // namespace docuvio::scanner
