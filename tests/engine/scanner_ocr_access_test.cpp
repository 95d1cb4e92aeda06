/*
 * Checks the layer between the OCR engine and the scan: how the shared engine is created, kept and
 * replaced, how its results become text boxes or a single strip of text, and how boxes are joined
 * into rows. Scripted engines take the place of the models, so each result is known beforehand and
 * the requests sent can be examined. Factories and fakes are installed by scope objects, which
 * must live as long as the calls that rely on them.
 */
#include "docuvio/engine/scanner_ocr_detail.h"

#include "support/fake_ocr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

namespace docuvio::scanner {
namespace {

using fixtures::FakeRegion;

// Reads nothing; the tests below compare only which engine object they are given.
class NullEngine : public ocr::Engine {
public:
    ocr::ReadResult read(const cv::Mat&, const ocr::ReadOptions&) override { return {}; }
};

// The factory counts its calls, so a second engine shows in the count even if it is dropped at
// once.
TEST(GetOcr, ThreadsArrivingTogetherShareOneEngineCreatedOnce) {
    std::atomic<int> created{0};
    ScopedOcrFactory scope([&] {
        ++created;
        return std::make_shared<NullEngine>();
    });
    constexpr int kThreads = 8;
    // Holds the threads until all eight have arrived, so that their first calls to get_ocr
    // overlap. Without it the first thread could finish creation before the others start.
    std::latch start(kThreads);
    std::vector<OcrEnginePtr> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread writes only its own element of a vector that is already at full size, so
            // the writes need no lock.
            start.arrive_and_wait();
            got[i] = get_ocr();
        });
    }
    // The joins must come before the checks: they make the threads' writes visible here.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(created, 1);
    for (const auto& e : got)
        EXPECT_EQ(e, got[0]);
    EXPECT_EQ(get_ocr(), got[0]);
}

// The factory throws on its first call only. The error must reach the caller unchanged and must
// not be remembered as a result.
TEST(GetOcr, FailedCreationLeavesNoEngineAndTheNextCallRetries) {
    int attempts = 0;
    ScopedOcrFactory scope([&]() -> OcrEnginePtr {
        if (++attempts == 1)
            throw std::runtime_error("OCR model file not found: /models/ppocr_rec.onnx");
        return std::make_shared<NullEngine>();
    });
    try {
        get_ocr();
        FAIL() << "creation should have failed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OCR model file not found: /models/ppocr_rec.onnx");
    }
    // The second call runs the factory again; the third returns the engine now kept, so the count
    // stays at 2.
    const OcrEnginePtr engine = get_ocr();
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(get_ocr(), engine);
    EXPECT_EQ(attempts, 2);
}

// Each factory hands out one fixed engine, so the pointer returned tells which scope is in force.
TEST(GetOcr, ScopesRestoreTheEngineInPlaceBefore) {
    auto outer = std::make_shared<NullEngine>();
    ScopedOcrFactory a([&] { return outer; });
    ASSERT_EQ(get_ocr(), outer);
    {
        auto inner = std::make_shared<NullEngine>();
        ScopedOcrFactory b([&] { return inner; });
        EXPECT_EQ(get_ocr(), inner);
    }
    EXPECT_EQ(get_ocr(), outer);
}

// An upright box takes the smallest and largest corner coordinates: x from 8 to 110 and y from 20
// to 45 for the first region, hence centre 32.5 and height 25. The second region lies higher on
// the page yet stays second, as sorting is left to _rows.
TEST(RunOcr, RegionsBecomeUprightBoxesInTheEngineOrder) {
    fixtures::ScopedFakeOcr fake;
    fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions&) {
        ocr::ReadResult r;
        r.boxes = {{{10, 20}, {110, 25}, {108, 45}, {8, 40}}, {{0, 0}, {5, 0}, {5, 3}, {0, 3}}};
        r.texts = {QStringLiteral("TILTED"), QStringLiteral("abc")};
        r.scores = {0.75, 0.5};
        return r;
    };
    const cv::Mat img(50, 120, CV_8UC3, cv::Scalar::all(255));
    const auto boxes = _run_ocr(img);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "TILTED");
    EXPECT_DOUBLE_EQ(boxes[0].score, 0.75);
    EXPECT_DOUBLE_EQ(boxes[0].x0, 8);
    EXPECT_DOUBLE_EQ(boxes[0].y0, 20);
    EXPECT_DOUBLE_EQ(boxes[0].x1, 110);
    EXPECT_DOUBLE_EQ(boxes[0].y1, 45);
    EXPECT_DOUBLE_EQ(boxes[0].yc(), 32.5);
    EXPECT_DOUBLE_EQ(boxes[0].h(), 25);
    EXPECT_EQ(boxes[1].text, "abc");

    const auto calls = fake.fake().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size, img.size());
    EXPECT_TRUE(calls[0].options.det);
    EXPECT_TRUE(calls[0].options.rec);
    EXPECT_EQ(calls[0].options.alphabet, ocr::Alphabet::Latin); // a page holds printed fields
}

// Boxes, texts and scores are paired by index, so the shortest list sets the count: three boxes
// with two texts give two. If one list is absent, nothing is returned.
TEST(RunOcr, MissingOrShortSequences) {
    const auto full =
        fixtures::detection_result({{"A", {0, 0, 10, 10}}, {"B", {0, 20, 10, 10}}, {"C", {0, 40, 10, 10}}});
    struct Case {
        const char* name;
        std::function<void(ocr::ReadResult&)> change;
        size_t expected;
    } cases[] = {
        {"all present", [](ocr::ReadResult&) {}, 3},
        {"nothing found", [](ocr::ReadResult& r) { r = {}; }, 0},
        {"no boxes", [](ocr::ReadResult& r) { r.boxes.reset(); }, 0},
        {"no texts", [](ocr::ReadResult& r) { r.texts.reset(); }, 0},
        {"no scores", [](ocr::ReadResult& r) { r.scores.reset(); }, 0},
        {"fewer texts", [](ocr::ReadResult& r) { r.texts->pop_back(); }, 2},
        {"fewer scores", [](ocr::ReadResult& r) { r.scores->resize(1); }, 1},
    };
    for (const auto& c : cases) {
        fixtures::ScopedFakeOcr fake;
        fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions&) {
            // A copy, so that one case's change does not carry over into the next.
            ocr::ReadResult r = full;
            c.change(r);
            return r;
        };
        const auto boxes = _run_ocr(cv::Mat(60, 20, CV_8UC3, cv::Scalar::all(255)));
        ASSERT_EQ(boxes.size(), c.expected) << c.name;
        // The texts are A, B, C in order, which shows that the entries kept are the leading ones.
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].text, QString(QChar('A' + static_cast<int>(i)))) << c.name;
    }
}

// Only the first text counts: an empty first one gives an empty result even when a longer one
// follows. Length is measured in whole characters, so three that take two QChars each are still
// too short.
TEST(RecognizeStrip, KeepsTextsOfFourCharactersOrMoreUnchangedAndAsksForTheMrzAlphabet) {
    struct Case {
        std::optional<std::vector<QString>> texts;
        QString expected;
    } cases[] = {
        {std::vector<QString>{"ABCD"}, "ABCD"},
        {std::vector<QString>{"ABC"}, ""},
        {std::vector<QString>{" ab "}, " ab "}, // no trimming, no case change
        {std::vector<QString>{QString::fromUtf8("\xf0\x9d\x90\x80\xf0\x9d\x90\x80\xf0\x9d\x90\x80")}, ""},
        {std::vector<QString>{"P<UTOERIKSSON", "ignored"}, "P<UTOERIKSSON"},
        {std::vector<QString>{"", "LONGER"}, ""},
        {std::vector<QString>{}, ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        fixtures::ScopedFakeOcr fake;
        fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions&) {
            ocr::ReadResult r;
            r.texts = c.texts;
            return r;
        };
        // The failure label must allow for an absent or empty list, where front() would be
        // invalid.
        EXPECT_EQ(_recognize_strip(cv::Mat(30, 200, CV_8UC3, cv::Scalar::all(255))), c.expected)
            << (c.texts && !c.texts->empty() ? qPrintable(c.texts->front()) : "(none)");
        const auto calls = fake.fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        // Detection is off because the strip is taken to be one line already.
        EXPECT_FALSE(calls[0].options.det);
        EXPECT_TRUE(calls[0].options.rec);
        EXPECT_EQ(calls[0].options.alphabet, ocr::Alphabet::Mrz);
    }
}

TEST(RecognizeStrip, ImageWithoutPixelsNeverReachesTheEngine) {
    fixtures::ScopedFakeOcr fake;
    fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions&) {
        // Five characters, long enough to be kept, so a call that did reach the engine would show
        // in the result too.
        return fixtures::line_result("WRONG");
    };
    const cv::Mat page(40, 40, CV_8UC3, cv::Scalar::all(255));
    EXPECT_EQ(_recognize_strip(cv::Mat()), "");
    EXPECT_EQ(_recognize_strip(page.rowRange(10, 10)), "");
    EXPECT_EQ(_recognize_strip(page.colRange(5, 5)), "");
    EXPECT_TRUE(fake.fake().calls().empty());
}

// Takes the vertical centre and height rather than the edges, since these decide the grouping: yc
// 10 and h 20 give y from 0 to 20.
TextBox box(const char* text, double x0, double yc, double h, double score = 0.9, double w = 10) {
    return TextBox{text, score, x0, yc - h / 2, x0 + w, yc + h / 2};
}

std::vector<QString> row_texts(const std::vector<Row>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) {
        // A row carries its text twice, as the pair's key and in its box; the two must agree.
        EXPECT_EQ(r.first, r.second.text);
        out.push_back(r.first);
    }
    return out;
}

// A box joins a row when its centre is less than half a height from the mean centre of the boxes
// already there. With centres 0 and 4 the mean is 2, so at height 10 a box at 6.9 joins (4.9 away)
// and one at 7.5 does not (5.5). The comparison is strict, which is why boxes of height 0 stay
// apart. Within a row the boxes run from left to right.
TEST(Rows, GroupingTable) {
    struct Case {
        const char* name;
        std::vector<TextBox> boxes;
        std::vector<QString> rows;
    } cases[] = {
        {"empty", {}, {}},
        {"centres 9.9 apart, height 20: one row", {box("a", 0, 0, 20), box("b", 20, 9.9, 20)}, {"ab"}},
        {"centres 10 apart, height 20: two rows", {box("a", 0, 0, 20), box("b", 20, 10, 20)}, {"a", "b"}},
        {"third box 4.9 from the row's mean centre",
         {box("a", 0, 0, 10), box("b", 20, 4, 10), box("c", 40, 6.9, 10)},
         {"abc"}},
        {"third box 5.5 from the mean, 3.5 from the last box",
         {box("a", 0, 0, 10), box("b", 20, 4, 10), box("c", 40, 7.5, 10)},
         {"ab", "c"}},
        {"height 0 never joins, even at the same centre",
         {box("a", 0, 5, 0), box("b", 20, 5, 0)},
         {"a", "b"}},
        {"a tall box widens the band for later boxes",
         {box("a", 0, 0, 10), box("T", 20, 4, 30), box("c", 40, 12, 10)},
         {"aTc"}},
        {"without the tall box the same boxes split", {box("a", 0, 0, 10), box("c", 40, 12, 10)}, {"a", "c"}},
        {"rows come top to bottom whatever the input order",
         {box("low", 0, 100, 10), box("top", 0, 0, 10), box("mid", 0, 50, 10)},
         {"top", "mid", "low"}},
        {"equal centres and equal left edges keep the input order",
         {box("1", 0, 5, 10), box("2", 0, 5, 10), box("3", -5, 5, 10)},
         {"312"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_texts(_rows(c.boxes)), c.rows) << c.name;
}

// MARIA is given first but lies to the right, so it comes second in the text. The centres, 21 and
// 19, are well within half the height of 18. The lowest score stands for the row, so one doubtful
// box marks the whole of it.
TEST(Rows, RowBoxSpansItsBoxesWithTheLowestScoreAndTheJoiner) {
    const std::vector<TextBox> boxes = {TextBox{"MARIA", 0.8, 120, 12, 200, 30},
                                        TextBox{"ANNA", 0.6, 10, 10, 100, 28}};
    const std::vector<TextBox> before = boxes;

    const auto plain = _rows(boxes);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].first, "ANNAMARIA");
    const TextBox& b = plain[0].second;
    EXPECT_EQ(b.text, "ANNAMARIA");
    EXPECT_DOUBLE_EQ(b.score, 0.6);
    EXPECT_DOUBLE_EQ(b.x0, 10);
    EXPECT_DOUBLE_EQ(b.y0, 10);
    EXPECT_DOUBLE_EQ(b.x1, 200);
    EXPECT_DOUBLE_EQ(b.y1, 30);

    const auto spaced = _rows(boxes, " ");
    ASSERT_EQ(spaced.size(), 1u);
    EXPECT_EQ(spaced[0].first, "ANNA MARIA");
    EXPECT_EQ(spaced[0].second.text, "ANNA MARIA");

    // Sorting must work on a copy: the caller's boxes keep their order, and can be joined again
    // with another joiner as above.
    ASSERT_EQ(boxes.size(), before.size());
    EXPECT_EQ(boxes[0].text, before[0].text);
    EXPECT_DOUBLE_EQ(boxes[0].x0, before[0].x0);
}

} // namespace
} // namespace docuvio::scanner
