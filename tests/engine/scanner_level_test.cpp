// Tilted text levelled before its boxes are joined into rows and its zone is re-read, with a scripted
// OCR engine.
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_detail.h"

#include "support/fake_ocr.h"
#include "support/mrz_samples.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace docuvio::scanner {
namespace {

using fixtures::FakeRegion;
using fixtures::ScopedFakeOcr;

const QStringList kTd3 = samples::td3_specimen();

// The region of `r` as the engine reports it: its corners turned about the rectangle's centre.
Region region(const FakeRegion& r) {
    const ocr::ReadResult res = fixtures::detection_result({r});
    const std::vector<cv::Point2f>& corners = res.boxes->front();
    TextBox box{r.text, r.score, corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& p : corners) {
        box.x0 = std::min(box.x0, double(p.x));
        box.y0 = std::min(box.y0, double(p.y));
        box.x1 = std::max(box.x1, double(p.x));
        box.y1 = std::max(box.y1, double(p.y));
    }
    return {box, corners};
}

TEST(TextTilt, MedianSlopeOfTheLongRegions) {
    auto line = [](double tilt) { return region({QStringLiteral("LINE"), {100, 100, 400, 30}, 0.9, tilt}); };
    // A word hardly longer than high: whatever its corners say, it tells no direction.
    const Region word = region({QStringLiteral("P"), {50, 50, 60, 30}, 0.9, 30});
    struct Case {
        const char* name;
        std::vector<Region> regions;
        double tilt;
    } cases[] = {
        {"level", {line(0), line(0)}, 0},
        {"falling to the right", {line(3), line(3.2), line(2.8)}, 3},
        {"rising", {line(-17)}, -17},
        {"short regions left out", {line(5), word, word}, 5},
        {"an odd line out", {line(2), line(2), line(40)}, 2},
        {"only short regions", {word}, 0},
        // Lines running down the image are for a quarter turn to read, not for levelling.
        {"lines across the image", {line(87), line(-93), line(88)}, 0},
        {"across, and one along", {line(87), line(-93), line(4)}, 4},
        {"none", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(_text_tilt(c.regions), c.tilt, 1e-3) << c.name;
}

// A dark bar sloping by 8 degrees in a 600 x 400 image, its region found in a copy at half size: the
// levelled image holds the whole picture, the bar lies level in it, and its carried box (at half size
// still) encloses it there.
TEST(Level, ImageAndBoxesAgree) {
    const double tilt = 8;
    const FakeRegion bar{QStringLiteral("BAR"), {100, 190, 400, 20}, 0.9, tilt};
    cv::Mat img(400, 600, CV_8UC3, cv::Scalar::all(255));
    const Region full = region(bar);
    std::vector<cv::Point> ink;
    for (const auto& p : full.corners)
        ink.emplace_back(cvRound(p.x), cvRound(p.y));
    cv::fillConvexPoly(img, ink, cv::Scalar::all(0));

    const auto [levelled, map] = _level(img, tilt);
    const double a = tilt * CV_PI / 180;
    EXPECT_EQ(levelled.cols, int(std::ceil(600 * std::cos(a) + 400 * std::sin(a))));
    EXPECT_EQ(levelled.rows, int(std::ceil(600 * std::sin(a) + 400 * std::cos(a))));

    cv::Mat grey, dark;
    cv::cvtColor(levelled, grey, cv::COLOR_BGR2GRAY);
    cv::findNonZero(grey < 128, dark);
    const cv::Rect found = cv::boundingRect(dark);
    // Sloping, it would be 76 pixels high.
    EXPECT_NEAR(found.height, 20, 4) << "the bar lies level";
    EXPECT_NEAR(found.width, 400, 4);

    Region half = full;
    for (auto& p : half.corners)
        p *= 0.5f;
    const std::vector<TextBox> boxes = _levelled_boxes({half}, map, 0.5);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("BAR"));
    EXPECT_NEAR(boxes[0].x0 / 0.5, found.x, 3);
    EXPECT_NEAR(boxes[0].y0 / 0.5, found.y, 3);
    EXPECT_NEAR(boxes[0].x1 / 0.5, found.br().x, 3);
    EXPECT_NEAR(boxes[0].y1 / 0.5, found.br().y, 3);
}

// Two zone lines 50 pixels apart and 1000 long, sloping 5 degrees: the upright rectangles of their
// regions are 117 pixels high, so as they are they join into one row.
struct TiltedZone {
    static constexpr double kTilt = 5;
    cv::Mat image{1000, 1500, CV_8UC3, cv::Scalar::all(255)};
    std::vector<FakeRegion> regions;

    explicit TiltedZone(bool damaged) {
        const double a = kTilt * CV_PI / 180;
        const cv::Point2f normal(float(-std::sin(a)), float(std::cos(a)));
        for (int i = 0; i < 2; ++i) {
            const cv::Point2f centre = cv::Point2f(750, 450) + normal * float(50 * i);
            QString text = kTd3[i];
            if (damaged && i == 1)
                text[9] = QChar(u'7'); // the number's check digit fails
            regions.push_back({text, {centre.x - 500, centre.y - 15, 1000, 30}, 0.9, kTilt});
            // The ink of the line, a little lower than its region.
            cv::Point2f ink[4];
            cv::RotatedRect(centre, {1000, 24}, float(kTilt)).points(ink);
            std::vector<cv::Point> poly;
            for (const auto& p : ink)
                poly.emplace_back(cvRound(p.x), cvRound(p.y));
            cv::fillConvexPoly(image, poly, cv::Scalar::all(20));
        }
    }
};

TEST(ScanImage, TiltedZoneIsLevelledIntoRows) {
    const TiltedZone zone(false);
    std::vector<TextBox> upright;
    for (const FakeRegion& r : zone.regions)
        upright.push_back(region(r).box);
    ASSERT_EQ(_rows(upright).size(), 1u) << "as they are, the two lines make one row";

    ScopedFakeOcr fake;
    fake.fake().handler = [&](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det ? fixtures::detection_result(zone.regions) : ocr::ReadResult{};
    };
    const ScanResultPtr res = scan_image(zone.image, {.want_face = false});
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
    EXPECT_EQ(res->text_lines, kTd3);
    EXPECT_GT(res->image->cols, zone.image.cols) << "the levelled image is the one read";
}

// A zone failing its checks is re-read by horizontal strips: they must be cut from the levelled image,
// where each holds one whole line. The scripted recogniser reads a line only from a strip whose middle
// row is ink across the line's length.
TEST(ScanImage, StripsOfATiltedZoneAreCutLevel) {
    const TiltedZone zone(true);
    ScopedFakeOcr fake;
    int whole_lines = 0;
    fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions& o) {
        if (o.det) // the enlarged crops show nothing
            return fixtures::detection_result(img.size() == zone.image.size() ? zone.regions
                                                                              : std::vector<FakeRegion>{});
        cv::Mat grey;
        cv::cvtColor(img.row(img.rows / 2), grey, cv::COLOR_BGR2GRAY);
        if (cv::countNonZero(grey < 128) < 0.8 * img.cols || whole_lines >= 2)
            return ocr::ReadResult{};
        return fixtures::line_result(kTd3[whole_lines++]);
    };
    const ScanResultPtr res = scan_image(zone.image, {.want_face = false});
    EXPECT_EQ(whole_lines, 2);
    ASSERT_TRUE(res->mrz);
    EXPECT_TRUE(res->mrz->valid());
}

// Along the slope the detector found only the start of the zone's first line: the zone fails, and the
// levelled image is read afresh, where the whole zone is found. Sloping text without a zone is read
// once.
TEST(ScanImage, ZoneCutShortOnSlopingTextIsReadAgainLevelled) {
    const TiltedZone zone(false);
    struct Case {
        const char* name;
        std::vector<FakeRegion> sloping;
        size_t detections; // of the sloping image, the levelled one and the crops
        bool valid;
    } cases[] = {
        {"zone cut short",
         {{kTd3[0].left(20), {250, 435, 400, 30}, 0.9, TiltedZone::kTilt}},
         1 + 2 + 1,
         true},
        {"printed text only",
         {{QStringLiteral("APELLIDOS"), {250, 300, 400, 30}, 0.9, TiltedZone::kTilt}},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFakeOcr fake;
        std::vector<cv::Size> seen;
        fake.fake().handler = [&](const cv::Mat& img, const ocr::ReadOptions& o) {
            if (!o.det)
                return ocr::ReadResult{};
            seen.push_back(img.size());
            if (seen.size() == 1)
                return fixtures::detection_result(c.sloping);
            // The levelled image: the zone level, in the middle.
            if (img.size().area() > zone.image.size().area())
                return fixtures::detection_result(
                    {{kTd3[0], {300, 500, 1000, 30}}, {kTd3[1], {300, 550, 1000, 30}}});
            return ocr::ReadResult{};
        };
        const ScanResultPtr res = scan_image(zone.image, {.want_face = false});
        EXPECT_EQ(seen.size(), c.detections);
        EXPECT_EQ(res->mrz && res->mrz->valid(), c.valid);
    }
}

TEST(ScanImage, LevelTextIsReadAsItLies) {
    // A slope under a degree keeps the image and the engine's boxes as they are.
    ScopedFakeOcr fake;
    const cv::Mat img(700, 1200, CV_8UC3, cv::Scalar::all(255));
    fake.fake().handler = [](const cv::Mat&, const ocr::ReadOptions& o) {
        return o.det ? fixtures::detection_result(
                           {{kTd3[0], {50, 300, 800, 30}, 0.9, 0.8}, {kTd3[1], {50, 350, 800, 30}, 0.9, 0.8}})
                     : ocr::ReadResult{};
    };
    const ScanResultPtr res = scan_image(img, {.want_face = false});
    EXPECT_EQ(res->image->data, img.data);
    EXPECT_EQ(res->text_lines, kTd3);
}

} // namespace
} // namespace docuvio::scanner
