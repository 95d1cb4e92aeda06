// Finding the MRZ among OCR boxes and re-reading a weak one, with a scripted OCR engine.
#include "docuvio/engine/scanner_detail.h"

#include "support/fake_ocr.h"
#include "support/mrz_samples.h"
#include "support/qt_print.h"
#include "support/readings.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace docuvio::scanner {
namespace {

using fixtures::ScopedFakeOcr;

TextBox box(const QString& text, double x0, double y0, double x1, double y1) {
    return TextBox{text, 0.9, x0, y0, x1, y1};
}
// A row box centred at `yc`, `h` high, spanning x0..x1.
TextBox row_at(double yc, double h, double x0 = 100, double x1 = 600) {
    return box(QStringLiteral("row"), x0, yc - h / 2, x1, yc + h / 2);
}

const QStringList kTd3 = samples::td3_specimen();
const QStringList kTd1 = samples::td1_specimen();

// The Spanish card's reading with its last `failed` checks failing.
mrz::MRZResult failing(int failed) {
    mrz::MRZResult m = testing::spanish_card_mrz();
    const QStringList names = {"composite", "expiry_date", "birth_date", "document_number"};
    for (int i = 0; i < failed; ++i)
        m.checks.set(names[i], false);
    return m;
}

TEST(MrzRows, FragmentsAreAdmittedByFillersButRowsMustLookLikeMrz) {
    const QString left = kTd3[0].left(20), right = kTd3[0].mid(20);
    const std::vector<TextBox> boxes{
        // One MRZ line cut into two fragments, the right one first: joined left to right, no blank.
        box(right, 400, 100, 700, 130),
        box(left, 10, 102, 390, 128),
        box(kTd3[1], 10, 150, 700, 180),
        // Printed text, and a short fragment with two fillers that passes no test of its own.
        box(QStringLiteral("APELLIDOS / SURNAME"), 10, 20, 300, 40),
        box(QStringLiteral("A<<B1"), 10, 60, 100, 80),
        // Two admitted fragments of one line whose joined text is no MRZ line.
        box(QStringLiteral("AB<CDE"), 10, 220, 100, 240),
        box(QStringLiteral("FG<HIJ"), 120, 220, 200, 240),
    };
    const auto rows = _mrz_rows(boxes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, kTd3[0]);
    EXPECT_EQ(rows[0].x0, 10);
    EXPECT_EQ(rows[0].y0, 100);
    EXPECT_EQ(rows[0].x1, 700);
    EXPECT_EQ(rows[0].y1, 130);
    EXPECT_EQ(rows[1].text, kTd3[1]);
}

TEST(MrzRows, SixCharacterFragmentWithFillersJoinsItsLine) {
    // "<<<<<<" alone passes no MRZ test; admitted for its length, it completes the TD1 line.
    const QString line = kTd1[0];
    const std::vector<TextBox> five{box(line.left(24), 0, 0, 400, 20), box(line.mid(24, 5), 410, 0, 500, 20)};
    const std::vector<TextBox> six{box(line.left(24), 0, 0, 400, 20), box(line.mid(24), 410, 0, 500, 20)};
    ASSERT_EQ(_mrz_rows(five).size(), 1u);
    EXPECT_EQ(_mrz_rows(five)[0].text, line.left(24));
    ASSERT_EQ(_mrz_rows(six).size(), 1u);
    EXPECT_EQ(_mrz_rows(six)[0].text, line);
}

TEST(MrzRows, PiecesWithoutFillersJoinTheirLine) {
    // The detector cut the lower line where its response sagged, over dense digits: two pieces without
    // a filler, too short for a line of their own.
    const QString lower = kTd3[1];
    const std::vector<TextBox> boxes{
        box(kTd3[0], 10, 100, 700, 130),
        box(lower.left(13), 10, 150, 210, 180),
        box(lower.mid(13, 15), 220, 150, 450, 180),
        box(lower.mid(28), 460, 150, 700, 180),
        // Printed words are no pieces of a zone line.
        box(QStringLiteral("PASAPORTE / PASSPORT"), 10, 20, 300, 40),
    };
    const auto rows = _mrz_rows(boxes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, lower);
    EXPECT_EQ(rows[1].x0, 10);
}

TEST(MrzFromBoxes, ReadsTheZoneAndReturnsItsRows) {
    const auto [none, no_rows] = _mrz_from_boxes({});
    EXPECT_FALSE(none);
    EXPECT_TRUE(no_rows.empty());

    const auto [reading, rows] = _mrz_from_boxes({
        box(QStringLiteral("PASAPORTE"), 0, 0, 200, 30),
        box(kTd3[0], 0, 100, 700, 130),
        box(kTd3[1], 0, 150, 700, 180),
    });
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->valid());
    EXPECT_EQ(reading->surname, QStringLiteral("ERIKSSON"));
    EXPECT_EQ(rows.size(), 2u);
}

TEST(Better, NewReadingReplacesOnlyWhatItBeats) {
    const MaybeMrz valid = failing(0), bad = failing(1), worse = failing(2);

    struct Case {
        const char* name;
        MaybeMrz a, b;
        bool want;
    } cases[] = {
        {"absent never replaces", std::nullopt, bad, false},
        {"absent over absent", std::nullopt, std::nullopt, false},
        {"anything over absent", worse, std::nullopt, true},
        {"valid over invalid", valid, bad, true},
        {"more checks", bad, worse, true},
        {"fewer checks", worse, bad, false},
        {"equal scores keep the current", bad, bad, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_better(c.a, c.b), c.want) << c.name;
}

// Where the strips of a pass were cut from `work` (top, bottom, left, right), recorded by the fake
// engine from the region of `work` that it was handed.
struct Strip {
    int top, bottom, left, right;
    friend bool operator==(const Strip&, const Strip&) = default;
};
std::ostream& operator<<(std::ostream& os, const Strip& s) {
    return os << "rows " << s.top << "-" << s.bottom << " cols " << s.left << "-" << s.right;
}

std::vector<Strip> strips_read(const cv::Mat& work, const std::vector<TextBox>& rows, double scale) {
    ScopedFakeOcr fake;
    std::vector<Strip> seen;
    fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions& o) {
        EXPECT_FALSE(o.det);
        cv::Size whole;
        cv::Point at;
        img.locateROI(whole, at);
        EXPECT_EQ(whole, work.size());
        seen.push_back({at.y, at.y + img.rows, at.x, at.x + img.cols});
        return ocr::ReadResult{};
    };
    EXPECT_FALSE(_strip_pass(work, rows, scale));
    return seen;
}

TEST(StripPass, StripsAtTheLinesAndOneAndTwoPitchesAround) {
    const cv::Mat tall(1000, 800, CV_8UC3, cv::Scalar::all(255));
    const cv::Mat short_img(303, 800, CV_8UC3, cv::Scalar::all(255));
    const cv::Mat narrow(1000, 500, CV_8UC3, cv::Scalar::all(255));
    struct Case {
        const char* name;
        const cv::Mat& work;
        std::vector<TextBox> rows;
        double scale;
        std::vector<Strip> want;
    } cases[] = {
        // One line 20 high: pitch 1.75 x 20 = 35, strips 0.85 x 20 = 17 above and below each centre;
        // columns 4 % of the width plus 6 beyond the rows.
        {"one row",
         tall,
         {row_at(500, 20)},
         1.0,
         {{413, 447, 74, 626},
          {448, 482, 74, 626},
          {483, 517, 74, 626},
          {518, 552, 74, 626},
          {553, 587, 74, 626}}},
        // Strips that would start above the image are skipped, not clipped.
        {"near the top",
         tall,
         {row_at(40, 20)},
         1.0,
         {{23, 57, 74, 626}, {58, 92, 74, 626}, {93, 127, 74, 626}}},
        // A top between -1 and 0 truncates to row 0; a bottom on the image's last row is read.
        {"edges",
         short_img,
         {row_at(16.5, 20), row_at(151.5, 20)},
         1.0,
         {{0, 33, 74, 626}, {134, 168, 74, 626}, {269, 303, 74, 626}}},
        // Rows found at half size: centres 200 and 260 in work pixels, pitch 60, lines 40 high.
        {"half size",
         tall,
         {row_at(130, 20, 50, 300), row_at(100, 20, 50, 300)},
         0.5,
         {{46, 114, 74, 626},
          {106, 174, 74, 626},
          {166, 234, 74, 626},
          {226, 294, 74, 626},
          {286, 354, 74, 626},
          {346, 414, 74, 626}}},
        // The median gap: 40 and 60 give 50; 40, 60 and 30 give 40. Right edge clipped to the image.
        {"three rows",
         narrow,
         {row_at(100, 10), row_at(140, 10), row_at(200, 10)},
         1.0,
         {{41, 58, 74, 500},
          {91, 108, 74, 500},
          {131, 148, 74, 500},
          {191, 208, 74, 500},
          {241, 258, 74, 500},
          {291, 308, 74, 500}}},
        {"four rows",
         narrow,
         {row_at(100, 10), row_at(140, 10), row_at(200, 10), row_at(230, 10)},
         1.0,
         {{11, 28, 74, 500},
          {51, 68, 74, 500},
          {91, 108, 74, 500},
          {131, 148, 74, 500},
          {191, 208, 74, 500},
          {221, 238, 74, 500},
          {261, 278, 74, 500},
          {301, 318, 74, 500}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strips_read(c.work, c.rows, c.scale), c.want) << c.name;
}

TEST(StripPass, WithOneLineFoundTheNextLineOfPrintSetsThePitch) {
    // The line found at 500, 20 high; a faint line 28 above it that the detector missed, and a printed
    // line above that, where a pitch of 1.75 line heights (35) would have put the next strip.
    cv::Mat page(1000, 800, CV_8UC3, cv::Scalar::all(255));
    page(cv::Range(490, 510), cv::Range(100, 600)).setTo(cv::Scalar::all(60));
    page(cv::Range(462, 482), cv::Range(100, 600)).setTo(cv::Scalar::all(200));
    page(cv::Range(420, 440), cv::Range(100, 600)).setTo(cv::Scalar::all(40));
    const std::vector<Strip> strips = strips_read(page, {row_at(500, 20)}, 1.0);
    const double want[] = {444, 472, 500, 528, 556};
    ASSERT_EQ(strips.size(), std::size(want));
    for (size_t i = 0; i < strips.size(); ++i)
        EXPECT_NEAR((strips[i].top + strips[i].bottom) / 2.0, want[i], 1.5) << strips[i];
}

TEST(StripPass, NoRowsNoEngineCall) {
    ScopedFakeOcr fake;
    EXPECT_FALSE(_strip_pass(cv::Mat(100, 100, CV_8UC3), {}, 1.0));
    EXPECT_TRUE(fake.fake().calls().empty());
}

TEST(StripPass, StripTextsAreSearchedInPositionOrder) {
    // Three TD1 lines found at 100, 140 and 180; the strips read them whole, while the positions
    // around them read noise or too little to count.
    const cv::Mat work(400, 800, CV_8UC3, cv::Scalar::all(255));
    std::vector<TextBox> rows{row_at(140, 20), row_at(100, 20), row_at(180, 20)};
    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions&) {
        cv::Size whole;
        cv::Point at;
        img.locateROI(whole, at);
        const int centre = at.y + img.rows / 2;
        switch (centre) {
        case 100:
            return fixtures::line_result(kTd1[0]);
        case 140:
            return fixtures::line_result(kTd1[1]);
        case 180:
            return fixtures::line_result(kTd1[2]);
        case 60:
            return fixtures::line_result(QStringLiteral("<<<"));
        default:
            return fixtures::line_result(QStringLiteral("UTOPIA"));
        }
    };
    const MaybeMrz m = _strip_pass(work, rows, 1.0);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->valid());
    EXPECT_EQ(m->raw_lines, kTd1);
    EXPECT_EQ(fake.fake().calls().size(), 7u);
}

TEST(StripPass, EngineErrorsReachTheCaller) {
    ScopedFakeOcr fake;
    fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions&) -> ocr::ReadResult {
        throw std::runtime_error("recognition failed");
    };
    EXPECT_THROW(_strip_pass(cv::Mat(1000, 800, CV_8UC3), {row_at(500, 20)}, 1.0), std::runtime_error);
}

TEST(Enhance, StretchesContrastKeepingTheSize) {
    // A faint, grainy grey: equalisation must spread it over more of the range.
    cv::Mat grey(120, 200, CV_8UC1);
    cv::RNG(3).fill(grey, cv::RNG::UNIFORM, 100, 131);
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    for (const cv::Mat& in : {grey, bgr}) {
        const cv::Mat out = _enhance(in);
        EXPECT_EQ(out.type(), CV_8UC3);
        EXPECT_EQ(out.size(), in.size());
        double lo, hi;
        cv::minMaxLoc(out.reshape(1), &lo, &hi);
        EXPECT_GT(hi - lo, 45);
        std::vector<cv::Mat> ch;
        cv::split(out, ch);
        EXPECT_EQ(cv::norm(ch[0], ch[2], cv::NORM_INF), 0);
    }
}

} // namespace
} // namespace docuvio::scanner
