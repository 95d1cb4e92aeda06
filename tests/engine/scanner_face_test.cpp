/*
 * Checks what the scan takes from a document outside its machine-readable zone: dates and an
 * identity number picked from text rows, and the portrait cut from the picture. The helpers are
 * tested first, on small tables whose results can be worked out by hand. After them detect_face
 * runs as a whole, on drawn documents with a known photo place, on a card rectified from a camera
 * frame, and on input that holds no face.
 */
#include "docuvio/engine/scanner_face_detail.h"

#include "docuvio/engine/docdetect.h"
#include "docuvio/platform/paths.h"

#include "support/card.h"
#include "support/mrz_samples.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace docuvio::scanner {
namespace {

namespace fx = docuvio::testing;

// Separators come out as '-' and month letters in upper case, while the digits stay as printed.
// Repeats are judged on that form, so 1-3-2020 and 01-03-2020 are both listed.
TEST(VisualZoneFields, PrintedDatesAndSpanishNumbers) {
    struct Case {
        const char* name;
        QStringList lines;
        const char* dates;  // nullptr: no key
        const char* number; // nullptr: no key
    } cases[] = {
        {"dates as printed", {"FECHA 05/03/1990", "caduca 5 mar 2030"}, "05-03-1990, 5-MAR-2030", nullptr},
        {"no calendar check, separators mixed", {"45.13-2020"}, "45-13-2020", nullptr},
        {"repeats listed once, written forms apart",
         {"12 08 1974 y 12 08 1974", "1-3-2020 01-03-2020"},
         "12-08-1974, 1-3-2020, 01-03-2020",
         nullptr},
        {"no date", {"05.03.90", "5-MARZO-2030", "05/03/19901", "1/2/ 2020"}, nullptr, nullptr},
        {"no date across rows", {"05", "03 1990"}, nullptr, nullptr},
        {"DNI number", {"DNI 12345678Z"}, nullptr, "12345678Z"},
        {"lower case is found", {"nie x1234567l"}, nullptr, "X1234567L"},
        {"whole words only", {"12345678ZA 12345678Z9 X1234567LL"}, nullptr, nullptr},
        {"a DNI wins over an earlier NIE", {"X1234567L", "87654321B"}, nullptr, "87654321B"},
        {"both keys, dates first", {"99999999R", "01 ENE 2031"}, "01-ENE-2031", "99999999R"},
        {"no rows", {}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FieldMap expected;
        // A null entry leaves its key out, so a result that carries the key with an empty value
        // would fail.
        if (c.dates)
            expected.set("dates_found", c.dates);
        if (c.number)
            expected.set("personal_number", c.number);
        const FieldMap got = _visual_zone_fields(c.lines);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.keys(), expected.keys());
    }
}

// The margins are 0.35 of the width left and right and half the height above and below, cut to
// whole pixels. For the 100 x 120 face at (200, 150) that is 35 and 60, giving 170 x 240 at (165,
// 90).
TEST(FaceCrop, WidensTheBoxAndClipsToTheImage) {
    struct Case {
        const char* name;
        cv::Size image;
        cv::Rect face;
        cv::Rect crop;
    } cases[] = {
        {"inside", {1000, 700}, {200, 150, 100, 120}, {165, 90, 170, 240}},
        {"at the top-left corner", {1000, 700}, {0, 0, 100, 120}, {0, 0, 135, 180}},
        {"at the bottom-right corner", {1000, 700}, {950, 650, 50, 50}, {933, 625, 67, 75}},
        {"margins truncated", {300, 300}, {100, 100, 41, 41}, {86, 80, 69, 81}}, // 0.35 x 41 = 14.35
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat img(c.image, CV_8UC3);
        // On noise a crop shifted by one pixel differs from the expected one; a flat image would
        // hide the shift.
        cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
        const cv::Mat before = img.clone();

        cv::Mat crop = _face_crop(img, c.face);
        // Fatal, because cv::norm below throws on images of different sizes.
        ASSERT_EQ(crop.size(), c.crop.size());
        EXPECT_EQ(cv::norm(crop, img(c.crop), cv::NORM_INF), 0);
        // Blanking the crop shows whether it owns its pixels: a mere view would blank the source
        // too.
        crop.setTo(cv::Scalar::all(0));
        EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0) << "the crop shares pixels with the image";
    }
}

// The areas are 100, 200, 200 and 144, so the second rectangle wins over the third, its equal.
TEST(FaceCrop, LargestDetectionFirstAmongEquals) {
    EXPECT_EQ(_largest_face({}), std::nullopt);
    const std::vector<cv::Rect> faces{{0, 0, 10, 10}, {50, 50, 10, 20}, {80, 5, 20, 10}, {5, 5, 12, 12}};
    EXPECT_EQ(_largest_face(faces), cv::Rect(50, 50, 10, 20));
}

TEST(DetectFace, CascadeLiesBesideTheProgram) {
    const auto path = _face_cascade_path();
    EXPECT_EQ(path.parent_path(), platform::executable_dir());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

// Where on `img` the crop was cut from.
cv::Point crop_origin(const cv::Mat& img, const cv::Mat& crop) {
    cv::Mat score;
    // The squared difference is 0 where the crop matches exactly, so the best place is the
    // minimum.
    cv::matchTemplate(img, crop, score, cv::TM_SQDIFF);
    cv::Point best;
    cv::minMaxLoc(score, nullptr, nullptr, &best);
    return best;
}

TEST(DetectFace, FindsThePortraitOfEachDocument) {
    struct Case {
        const char* name;
        cv::Mat (*draw)();
        cv::Rect photo; // where the portrait is printed
    } cases[] = {
        {"card front", fx::td1_front, {40, 110, 210, 280}},
        {"card back, secondary portrait", fx::td1_back, {40, 30, 150, 200}},
        {"passport page", fx::td3_page, {50, 130, 300, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat doc = c.draw();
        const auto face = detect_face(doc);
        ASSERT_TRUE(face);
        ASSERT_EQ(face->type(), CV_8UC3);
        // The margins reach a little past the face, never far past the photo.
        const cv::Rect cut(crop_origin(doc, *face), face->size());
        // The photo grown by a quarter on each side: the card front's 210 x 280 becomes 315 x 420.
        // It may begin outside the image, which does no harm to the intersection.
        const cv::Rect around(c.photo.x - c.photo.width / 4, c.photo.y - c.photo.height / 4,
                              c.photo.width * 3 / 2, c.photo.height * 3 / 2);
        EXPECT_EQ(cut & around, cut) << cut;
        // Keeps a small false hit inside the photo from passing: on the card front the cut must be
        // wider than 70 pixels.
        EXPECT_GT(cut.width, c.photo.width / 3);
    }
}

TEST(DetectFace, OnTheRectifiedCardOfACameraFrame) {
    const auto placed = fx::place(fx::td1_back());
    const cv::Mat frame = fx::jpeg_round_trip(placed.frame);
    const auto quad = docdetect::find_document(frame);
    ASSERT_TRUE(quad);
    EXPECT_TRUE(detect_face(docdetect::warp_document(frame, *quad)));
}

TEST(DetectFace, NothingWithoutAFace) {
    EXPECT_EQ(detect_face(std::nullopt), std::nullopt);
    cv::Mat page(540, 856, CV_8UC3, cv::Scalar(232, 238, 242));
    fx::draw_text(page, "DOMICILIO / ADDRESS", {40, 100}, 30, fx::Font::Sans);
    // Dense text is the likeliest false hit on a page without a portrait.
    fx::draw_mrz(page, samples::td1_specimen(), {40, 300, 776, 210});
    EXPECT_EQ(detect_face(page), std::nullopt);
}

} // namespace
} // namespace docuvio::scanner
