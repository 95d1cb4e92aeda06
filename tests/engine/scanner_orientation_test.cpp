// Which way the lines of a picture run, and the pieces of them read to tell which way up they stand.
#include "docuvio/engine/scanner_detail.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace docuvio::scanner {
namespace {

using Outline = std::vector<cv::Point2f>;

// A rectangle turned about its centre by `degrees` (clockwise on the screen), top-left corner first.
Outline outline(cv::Rect2f r, double degrees = 0) {
    const cv::Point2f c(r.x + r.width / 2, r.y + r.height / 2);
    const double a = degrees * CV_PI / 180;
    Outline out;
    for (const cv::Point2f p :
         {r.tl(), cv::Point2f(r.x + r.width, r.y), r.br(), cv::Point2f(r.x, r.y + r.height)}) {
        const cv::Point2f d = p - c;
        out.push_back(c + cv::Point2f(float(d.x * std::cos(a) - d.y * std::sin(a)),
                                      float(d.x * std::sin(a) + d.y * std::cos(a))));
    }
    return out;
}

TEST(LineAxis, TheLongerLinesOfOneDirectionDecide) {
    const Outline wide = outline({0, 0, 300, 30}), tall = outline({0, 0, 30, 300});
    struct Case {
        const char* name;
        std::vector<Outline> regions;
        std::optional<LineAxis> want;
    } cases[] = {
        {"level lines", {wide, wide, tall}, LineAxis::Horizontal},
        {"lines down the picture", {tall, tall}, LineAxis::Vertical},
        {"sloping by 40 degrees", {outline({0, 0, 300, 30}, 40)}, LineAxis::Horizontal},
        {"sloping by 50 degrees", {outline({0, 0, 300, 30}, 50)}, LineAxis::Vertical},
        // One direction must be twice as long as the other.
        {"no majority", {outline({0, 0, 300, 30}), outline({0, 0, 30, 160})}, std::nullopt},
        // Words under three times as long as high, and outlines of other than four corners, tell nothing.
        {"short words", {outline({0, 0, 80, 30}), outline({0, 0, 80, 30})}, std::nullopt},
        {"not four corners", {{{0, 0}, {300, 0}, {300, 30}}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_line_axis(c.regions), c.want) << c.name;
}

TEST(LinePiece, CutFromTheMiddleAndTurnedAsTheLineLiesInTheTurnedPicture) {
    // A level line dark at its left end and a line down the picture dark at its top, each fading to the
    // other end.
    cv::Mat img(400, 400, CV_8UC3, cv::Scalar::all(255));
    for (int i = 0; i < 300; ++i) {
        img(cv::Rect(50 + i, 100, 1, 20)).setTo(cv::Scalar::all(i * 0.8));
        img(cv::Rect(300, 50 + i, 20, 1)).setTo(cv::Scalar::all(i * 0.8));
    }
    const Outline level = outline({50, 100, 300, 20}), down = outline({300, 50, 20, 300});
    struct Case {
        const char* name;
        Outline line;
        Rotation rotation;
        bool dark_left;
    } cases[] = {
        {"level, as it lies", level, std::nullopt, true},
        {"level, upside down", level, cv::ROTATE_180, false},
        {"down the picture, turned clockwise", down, cv::ROTATE_90_CLOCKWISE, false},
        {"down the picture, turned counter-clockwise", down, cv::ROTATE_90_COUNTERCLOCKWISE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat piece = _line_piece(img, c.line, c.rotation);
        // Eight times as long as thick, from the middle of the line.
        ASSERT_EQ(piece.size(), cv::Size(160, 20));
        const double left = cv::mean(piece.colRange(0, 80))[0], right = cv::mean(piece.colRange(80, 160))[0];
        EXPECT_EQ(left < right, c.dark_left);
        EXPECT_NEAR((left + right) / 2, 150 * 0.8, 8.0); // a row of white at most
    }
    EXPECT_TRUE(_line_piece(img, outline({50, 100, 50, 20}), std::nullopt).empty()) << "no line";
}

} // namespace
} // namespace docuvio::scanner
