/*
 * Tests finding a document's outline in a camera frame and flattening it into an upright-cornered
 * image. In use, find_document returns four ordered corners, which warp_document turns into the
 * rectified picture. The steps behind them are also tested alone: reducing the frame, producing
 * edge maps one after another, judging a contour, checking that its sides lie on real edges, and
 * ordering corners. The pictures are drawn by the tests or their helpers, so the true corners are
 * known and errors can be measured in pixels. The limits used by the whole search are easiest to
 * read from the tests of the single steps.
 */
#include "docuvio/engine/docdetect.h"
#include "docuvio/engine/docdetect_detail.h"

#include "support/card.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace docuvio::docdetect {
namespace {

namespace fx = docuvio::testing;
using fx::corner_error;

// Size and type are compared first because cv::norm throws on images that do not match; the short
// circuit turns a mismatch into false.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Places drawn documents in a camera-like frame, some turned and some passed through JPEG, and
// checks the corners found, that the frame is left untouched, and the standing of the flattened
// image.
TEST(FindDocument, LocatesDocumentsAsACameraShowsThem) {
    struct Case {
        const char* name;
        cv::Mat (*draw)();
        int turn; // clockwise, after placing
        bool jpeg;
        fx::Placement placement;
    } cases[] = {
        {"card front", fx::td1_front, 0, true, {}},
        {"card back upright", fx::td1_back, 90, true, {}},
        {"passport upside down", fx::td3_page, 180, false, {.tilt_degrees = -6}},
        {"passport upright", fx::td3_page, 270, true, {}},
        {"small card off centre", fx::td1_back, 0, true, {.width_fraction = 0.3, .offset = {-300, 150}}},
        {"card close to the camera", fx::td1_front, 0, false, {.width_fraction = 0.75, .tilt_degrees = 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::PlacedDocument placed = fx::place(c.draw(), c.placement);
        if (c.turn)
            placed = fx::turn(placed, c.turn);
        const cv::Mat frame = c.jpeg ? fx::jpeg_round_trip(placed.frame) : placed.frame;
        // A cv::Mat shares its pixels when copied, so only a clone can reveal that the search
        // wrote into the frame.
        const cv::Mat before = frame.clone();

        const auto quad = find_document(frame);
        ASSERT_TRUE(quad);
        // The true corners go through order_points as well, so that both sides start from the same
        // corner whatever turn was applied.
        EXPECT_LT(corner_error(*quad, order_points(placed.corners)), 8.0);
        EXPECT_TRUE(same_pixels(frame, before)) << "the frame was modified";

        // The rectified image keeps the document's standing: the pipeline rotates, not the warp.
        const cv::Mat flat = warp_document(frame, *quad);
        // The documents are drawn lying, so a turn of 90 or 270 leaves them upright (270 % 180 =
        // 90), while 0 and 180 leave them lying.
        EXPECT_EQ(flat.rows > flat.cols, c.turn % 180 == 90);
        EXPECT_EQ(flat.type(), frame.type());
    }
}

// Plain bright shapes on a dark frame: which proportions and sizes count as a document, and that the
// corners come back in frame pixels whether or not the frame was reduced for the search.
TEST(FindDocument, AcceptsOnlyDocumentLikeOutlines) {
    // The refused shapes break the limits checked on _candidate. The square has proportions of 1.0
    // and the long one 2.0, outside 1.2 to 1.85. The small one covers 2400 of 120000 pixels, 2 %
    // against a minimum of 4 %, and the largest nearly 98 % against a maximum of 97 %.
    struct Case {
        const char* name;
        cv::Size frame;
        cv::Size2f shape;
        float angle;
        bool grey;
        bool found;
    } cases[] = {
        {"card shape", {400, 300}, {150, 100}, 0, false, true},
        {"turned card shape", {400, 300}, {150, 100}, 25, false, true},
        {"upright card shape", {400, 300}, {100, 150}, 0, false, true},
        {"grey frame", {400, 300}, {150, 100}, 10, true, true},
        {"examined at full size", {480, 300}, {200, 130}, 5, false, true},
        {"reduced for the search", {537, 400}, {240, 160}, 5, false, true},
        {"large frame", {1920, 1080}, {800, 520}, -8, false, true},
        {"square", {400, 300}, {100, 100}, 0, false, false},
        {"too long", {400, 300}, {200, 100}, 0, false, false},
        {"too small", {400, 300}, {60, 40}, 0, false, false},
        {"fills the frame", {400, 300}, {396, 296}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame(c.frame, c.grey ? CV_8UC1 : CV_8UC3, cv::Scalar::all(30));
        const cv::RotatedRect shape({c.frame.width / 2.0f, c.frame.height / 2.0f}, c.shape, c.angle);
        std::array<cv::Point2f, 4> corners;
        shape.points(corners.data());
        std::vector<cv::Point> poly;
        // fillConvexPoly takes whole pixels here, so the drawn corners can be up to half a pixel
        // from the exact ones compared below.
        for (const auto& p : corners)
            poly.emplace_back(cvRound(p.x), cvRound(p.y));
        cv::fillConvexPoly(frame, poly, cv::Scalar::all(220));

        const auto quad = find_document(frame);
        ASSERT_EQ(quad.has_value(), c.found);
        if (quad) {
            // A couple of pixels of the image it was searched in, at most.
            const double tolerance = 2.5 * std::max(1.0, c.frame.width / 480.0);
            // Frames up to 480 pixels wide keep the 2.5 pixel tolerance. At 1920 pixels one
            // searched pixel stands for four, so 10 pixels are allowed.
            EXPECT_LT(corner_error(*quad, order_points(corners)), tolerance);
        }
    }
}

// Extremely thin and completely uniform frames are valid input with no document in them, so the
// answer is nullopt and not an error.
TEST(FindDocument, DegenerateFramesHaveNoDocument) {
    const cv::Mat frames[] = {
        cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(128)),
        cv::Mat(5000, 1, CV_8UC3, cv::Scalar::all(128)), // 1 wide, 5000 high
        cv::Mat(1, 5000, CV_8UC3, cv::Scalar::all(128)), // reduced for the search, it would have no rows
        cv::Mat(2, 5000, CV_8UC1, cv::Scalar::all(128)),
        cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(0)),
        cv::Mat(720, 1280, CV_8UC1, cv::Scalar::all(128)),
        cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(255)),
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(::testing::Message() << f.cols << "x" << f.rows << " channels " << f.channels());
        EXPECT_EQ(find_document(f), std::nullopt);
    }
    // An empty image is a caller's mistake and throws, unlike a frame in which nothing is found.
    EXPECT_THROW(find_document(cv::Mat()), cv::Exception);
}

// Frames without a document, which a threshold still splits into regions of a document's proportions:
// blank walls under uneven light, and a printed page whose paragraph of text closes into a block.
TEST(FindDocument, NoOutlineWhereNoEdgeIs) {
    // The ten variants each draw a different wall, and the number in the message tells which one
    // produced an outline.
    for (int variant = 0; variant < 10; ++variant)
        EXPECT_EQ(find_document(fx::blank_wall(variant)), std::nullopt) << "wall " << variant;
    EXPECT_EQ(find_document(fx::figure_on_page()), std::nullopt);
}

// Proportions alone do not make a document: each side that lies inside the picture must also run
// along a change of brightness.
TEST(OnEdges, EverySideWithinThePictureShowsAnEdge) {
    const cv::Size size(400, 300);
    auto quad = [](cv::Rect r) {
        // A Rect's bottom right corner is exclusive, so one is subtracted to land on the last
        // pixel inside. The card {100, 80, 200, 130} gives x from 100 to 299 and y from 80 to 209.
        const float x0 = float(r.x), y0 = float(r.y), x1 = float(r.br().x - 1), y1 = float(r.br().y - 1);
        return Quad{cv::Point2f(x0, y0), {x1, y0}, {x1, y1}, {x0, y1}};
    };
    // Brightness climbs from 40 to 199 across the 400 columns, less than half a level per pixel.
    // The overall contrast is large, yet there is no edge anywhere.
    cv::Mat gradient(size, CV_8UC1);
    for (int x = 0; x < size.width; ++x)
        gradient.col(x).setTo(40 + x * 160 / size.width);
    const cv::Rect card(100, 80, 200, 130);
    // In the third case the light area reaches x = 359 while the outline's right side is at 299,
    // in the middle of even brightness; one such side is enough to refuse it. The whole picture is
    // refused because all four sides lie on the border and none is left to show an edge.
    struct Case {
        const char* name;
        cv::Rect bright; // drawn light on a dark image; empty: the gradient alone
        cv::Rect outline;
        bool on_edges;
    } cases[] = {
        {"a card on a desk", card, card, true},
        {"the same outline on a lighting gradient", {}, card, false},
        {"one side inside the card", {100, 80, 260, 130}, card, false},
        // Sides along the picture's border have nothing to show; the others must.
        {"a card running out of the picture", {250, 80, 150, 130}, {250, 80, 150, 130}, true},
        {"a card in a corner", {250, 0, 150, 120}, {250, 0, 150, 120}, true},
        {"the whole picture", {0, 0, 400, 300}, {0, 0, 400, 300}, false},
    };
    for (const Case& c : cases) {
        // Cloned for each case, since drawing into the shared gradient would spoil the cases after
        // it.
        cv::Mat img = gradient.clone();
        if (!c.bright.empty()) {
            // Flattens the gradient first, so the only edges left are those of the light
            // rectangle.
            img.setTo(40);
            img(c.bright).setTo(220);
        }
        cv::Mat blur;
        cv::GaussianBlur(img, blur, cv::Size(5, 5), 0);
        EXPECT_EQ(_on_edges(blur, quad(c.outline)), c.on_edges) << c.name;
    }
}

// Each limit is inclusive: a contour exactly on it is accepted, one just past it is not.
TEST(Candidate, LimitsAreInclusive) {
    using Poly = std::vector<cv::Point>;
    // The polygon runs through the corner points themselves, so its area is exactly w x h:
    // rect(50, 32) gives 1600, which is 4 % of 40000.
    auto rect = [](int w, int h) { return Poly{{0, 0}, {w, 0}, {w, h}, {0, h}}; };
    // A 160 x 100 outline with two opposite corners cut off: six corners, so only the fill of its
    // minimum-area rectangle can admit it. Cuts of 48 x 50 leave exactly 85 % of the rectangle.
    auto chipped = [](int a) { return Poly{{a, 0}, {160, 0}, {160, 50}, {160 - a, 100}, {0, 100}, {0, 50}}; };
    // Each refused contour breaks one limit only. For example, 30 x 19 has proportions of 1.58 and
    // covers 5.7 % of the image, so only its short side, below 20, can rule it out. Together the
    // pairs fix the area at 4 to 97 % of the image and the proportions at 1.2 to 1.85, long side
    // over short, so upright shapes count too.
    struct Case {
        const char* name;
        Poly contour;
        double total;
        double score; // 0: rejected
    } cases[] = {
        {"area at the lower limit", rect(50, 32), 40000, 1600},
        {"area below it", rect(50, 31), 40000, 0},
        {"area at the upper limit", rect(150, 194), 30000, 29100},
        {"area above it", rect(150, 194), 29999, 0},
        {"aspect at the lower limit", rect(120, 100), 100000, 12000},
        {"aspect below it", rect(119, 100), 100000, 0},
        {"aspect at the upper limit", rect(185, 100), 100000, 18500},
        {"aspect above it", rect(186, 100), 100000, 0},
        {"upright", rect(100, 150), 100000, 15000},
        {"shortest side at the limit", rect(30, 20), 10000, 600},
        {"shortest side below it", rect(30, 19), 10000, 0},
        {"fill at the limit", chipped(48), 100000, 13600 * 0.85},
        {"fill below it, proportions fine", chipped(49), 100000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The score is the area weighted by the fill. chipped(48) loses two triangles of 1200 from
        // 16000, leaving 13600, a fill of 0.85 and a score of 11560. chipped(49) leaves 13550, a
        // fill of 0.847, and is refused.
        const auto got = _candidate(c.contour, c.total);
        ASSERT_EQ(got.has_value(), c.score > 0);
        if (got) {
            EXPECT_NEAR(got->second, c.score, 1e-6);
        }
    }
}

// The corners are told apart by x + y and x - y. Here (110, 40) has the smallest sum, 150, and
// (400, 260) the largest, 660; (420, 70) has the largest difference, 350, and (90, 235) the
// smallest, -145. The input order therefore plays no part.
TEST(OrderPoints, AnyInputOrderGivesTheCornerOrder) {
    const Quad expected{cv::Point2f(110, 40), cv::Point2f(420, 70), cv::Point2f(400, 260),
                        cv::Point2f(90, 235)};
    // next_permutation stops after the last arrangement in sorted order, so the indices must start
    // sorted for all 24 orders to be tried.
    std::array<int, 4> idx{0, 1, 2, 3};
    do {
        const std::vector<cv::Point2f> pts{expected[idx[0]], expected[idx[1]], expected[idx[2]],
                                           expected[idx[3]]};
        EXPECT_EQ(order_points(pts), expected);
    } while (std::next_permutation(idx.begin(), idx.end()));

    // Integer contours, doubles, a flat row of eight numbers: all read as four points.
    const std::vector<cv::Point> ints{{400, 260}, {110, 40}, {90, 235}, {420, 70}};
    EXPECT_EQ(order_points(ints), expected);
    const cv::Mat doubles = (cv::Mat_<double>(4, 2) << 90, 235, 420, 70, 110, 40, 400, 260);
    EXPECT_EQ(order_points(doubles), expected);
    const cv::Mat row = (cv::Mat_<int>(1, 8) << 420, 70, 400, 260, 90, 235, 110, 40);
    EXPECT_EQ(order_points(row), expected);

    // Anything but exactly four points is refused, not cut short or filled up.
    EXPECT_THROW(order_points(std::vector<cv::Point2f>(3)), std::invalid_argument);
    EXPECT_THROW(order_points(std::vector<cv::Point2f>(5)), std::invalid_argument);
}

TEST(OrderPoints, ShapeTurnedFortyFiveDegreesMayRepeatAPoint) {
    // Sums and differences tie, the first point wins each pick independently: (0, 5) fills two corners.
    const std::vector<cv::Point2f> diamond{{0, 5}, {5, 0}, {10, 5}, {5, 10}};
    // The sums are 5, 5, 15, 15 and the differences -5, 5, 5, -5. The first match wins each time,
    // so (0, 5) is both the smallest sum and the smallest difference, and (5, 10) is never picked.
    const Quad expected{cv::Point2f(0, 5), cv::Point2f(5, 0), cv::Point2f(10, 5), cv::Point2f(0, 5)};
    EXPECT_EQ(order_points(diamond), expected);
}

TEST(SideLengths, MeansOfOppositeEdges) {
    const Quad trapezoid{cv::Point2f(0, 0), cv::Point2f(100, 0), cv::Point2f(150, 50), cv::Point2f(-50, 50)};
    const auto [w, h] = _side_lengths(trapezoid);
    // The top edge is 100 long and the bottom one 200, so the width is their mean, 150. Both
    // slanting sides span 50 by 50, about 70.7.
    EXPECT_DOUBLE_EQ(w, 150.0);
    EXPECT_NEAR(h, std::hypot(50.0, 50.0), 1e-4);
}

// The output size follows from the side lengths, with one scale for both sides so that the
// proportions hold. A long side of 550 is doubled to 1100, and 3400 is halved to 1700.
TEST(WarpDocument, LongSideIsBroughtBetweenTheBounds) {
    struct Case {
        float w, h;
        cv::Size out;
    } cases[] = {
        {550, 350, {1100, 700}},    // enlarged to the lower bound
        {1400, 900, {1400, 900}},   // left as it is
        {3400, 2200, {1700, 1100}}, // reduced to the upper bound
        {350, 550, {700, 1100}},    // upright stays upright
    };
    // The quads reach far beyond this small frame. That does not matter here, as only the size of
    // the result is checked.
    const cv::Mat frame(60, 80, CV_8UC3, cv::Scalar(10, 20, 30));
    for (const auto& c : cases) {
        const Quad q{cv::Point2f(10, 10), cv::Point2f(10 + c.w, 10), cv::Point2f(10 + c.w, 10 + c.h),
                     cv::Point2f(10, 10 + c.h)};
        EXPECT_EQ(warp_document(frame, q).size(), c.out) << c.w << "x" << c.h;
    }
}

TEST(WarpDocument, RectifiesTheDocumentWhateverTheCornerOrder) {
    const cv::Mat card = fx::td1_front();
    const auto placed = fx::place(card, {.tilt_degrees = 7, .keystone = 0.06});
    const cv::Mat flat = warp_document(placed.frame, placed.corners);
    // The comparison below is meaningful only if the size is the expected one; 1100 is the lower
    // bound for the long side.
    ASSERT_EQ(flat.cols, 1100);

    cv::Mat expected, diff;
    cv::resize(card, expected, flat.size(), 0, 0, cv::INTER_AREA);
    cv::absdiff(flat, expected, diff);
    // The placed card has been resampled twice, so only the mean difference is limited, not that
    // of single pixels.
    EXPECT_LT(cv::mean(diff)[0], 8.0) << "the warp does not undo the camera's perspective";

    // Four starting corners, each walked forwards (step 1) and backwards (step 3, which is -1
    // modulo 4), make eight orders. Start 0 with step 3 visits 0, 3, 2, 1. Each must give the
    // identical image.
    for (int start = 0; start < 4; ++start)
        for (int step : {1, 3}) {
            std::vector<cv::Point2f> pts;
            for (int i = 0; i < 4; ++i)
                pts.push_back(placed.corners[(start + step * i) % 4]);
            EXPECT_TRUE(same_pixels(warp_document(placed.frame, pts), flat)) << start << "/" << step;
        }
}

TEST(WarpDocument, DegenerateQuadIsAnError) {
    const cv::Mat frame(50, 50, CV_8UC3, cv::Scalar::all(0));
    // The first quad has no extent at all; the second is 100 wide but 0 high. A zero side leaves
    // no usable output size, so both are refused.
    const Quad point{cv::Point2f(5, 5), cv::Point2f(5, 5), cv::Point2f(5, 5), cv::Point2f(5, 5)};
    const Quad line{cv::Point2f(0, 0), cv::Point2f(100, 0), cv::Point2f(100, 0), cv::Point2f(0, 0)};
    EXPECT_THROW(warp_document(frame, point), std::invalid_argument);
    EXPECT_THROW(warp_document(frame, line), std::invalid_argument);
}

// Compares the project's own reduction with OpenCV's INTER_AREA for whole and fractional factors
// and for images only a row or two high.
TEST(AreaReduce, AveragesAsOpenCVDoes) {
    const cv::Size cases[][2] = {
        {{1280, 720}, {480, 270}}, {{537, 400}, {479, 356}}, // a fractional factor
        {{960, 540}, {480, 270}},                            // an integer one
        {{5000, 30}, {480, 2}},    {{481, 1}, {480, 1}},
    };
    for (const auto& c : cases) {
        cv::Mat src(c[0], CV_8UC1);
        // Random pixels make a wrong weight or a shifted source area visible, which an even image
        // would hide. The upper bound of randu is exclusive, so the values are 0 to 255.
        cv::randu(src, cv::Scalar(0), cv::Scalar(256));
        cv::Mat expected;
        cv::resize(src, expected, c[1], 0, 0, cv::INTER_AREA);
        const cv::Mat got = _area_reduce(src, c[1]);
        ASSERT_EQ(got.size(), c[1]);
        EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), 1.0) << c[0] << " -> " << c[1]; // rounding only
    }
}

// The maps come one per call in a fixed order, and a further call gives nothing, which is how a
// caller knows that it has tried them all.
TEST(EdgeMaps, CannyThenOtsuThenInverse) {
    cv::Mat gray(80, 100, CV_8UC1, cv::Scalar(40));
    // One upright step at column 50 between dark and light, so the right content of each map is
    // known.
    gray.colRange(50, 100).setTo(200);
    EdgeMaps maps(gray);
    const auto canny = maps.next();
    const auto otsu = maps.next();
    const auto inverse = maps.next();
    ASSERT_TRUE(canny && otsu && inverse);
    EXPECT_FALSE(maps.next());

    // Edges may appear only in columns 40 to 59, around the step; the next check makes sure that
    // there are some.
    EXPECT_EQ(cv::countNonZero(canny->colRange(0, 40)) + cv::countNonZero(canny->colRange(60, 100)), 0);
    EXPECT_GT(cv::countNonZero(canny->colRange(45, 55)), 0);
    EXPECT_EQ(cv::countNonZero(otsu->colRange(0, 48)), 0);
    // All of the light side must be set: 48 columns of 80 rows. Columns 48 to 51 are left out
    // because smoothing may shift the boundary slightly.
    EXPECT_EQ(cv::countNonZero(otsu->colRange(52, 100)), 48 * 80);
    cv::Mat both;
    cv::bitwise_xor(*otsu, *inverse, both);
    // The XOR is non-zero in all 8000 pixels, so the two maps agree nowhere, including along the
    // step.
    EXPECT_EQ(cv::countNonZero(both), 80 * 100);
}

} // namespace
} // namespace docuvio::docdetect
