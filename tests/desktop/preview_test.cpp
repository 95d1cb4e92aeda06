#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/preview_detail.h"
#include "qt_app.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;

const cv::Scalar kGrey(60, 60, 60); // BGR
const QColor kGreyRgb(60, 60, 60);

// A uniform frame; painted pixels stand out against it.
cv::Mat frame(int w, int h) { return cv::Mat(h, w, CV_8UC3, kGrey); }

QImage shown(const PreviewLabel& label) {
    return label.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool near(QColor a, QColor b, int tol = 12) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

TEST(PreviewLabel, FitsTheFrameToTheLabel) {
    qt_app();
    struct Case {
        int fw, fh, lw, lh, dw, dh;
    } cases[] = {
        {640, 480, 500, 500, 500, 375}, // s = 0.78125
        {640, 480, 960, 540, 720, 540}, // enlarged, s = 1.125
        {640, 480, 800, 500, 666, 500}, // 666.67 truncated
        {4000, 10, 500, 500, 500, 1},   // never below one pixel
    };
    for (const auto& c : cases) {
        PreviewLabel label;
        label.resize(c.lw, c.lh);
        label.show_frame(frame(c.fw, c.fh));
        EXPECT_EQ(label.pixmap().size(), QSize(c.dw, c.dh))
            << c.fw << "x" << c.fh << " in " << c.lw << "x" << c.lh;
    }
}

TEST(PreviewLabel, BadFramesLeaveTheLabelAsItWas) {
    qt_app();
    PreviewLabel label;
    label.resize(500, 500);
    label.show_frame(cv::Mat());
    EXPECT_TRUE(label.pixmap().isNull());
    EXPECT_EQ(label.text(), QString::fromUtf8("Iniciando cámara…"));

    // A grey image still shows.
    label.show_frame(cv::Mat(480, 640, CV_8UC1, cv::Scalar(60)));
    EXPECT_EQ(label.pixmap().size(), QSize(500, 375));
}

// Five pixels a row leave the image's rows padded: every row must land at its own start.
TEST(ToQImage, EveryPixelInRgbOrderForEachChannelCount) {
    cv::Mat bgr(3, 5, CV_8UC3);
    cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat grey, bgra;
    cv::extractChannel(bgr, grey, 1);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    for (const cv::Mat& m : {bgr, grey, bgra}) {
        const QImage img = _to_qimage(m);
        ASSERT_EQ(img.size(), QSize(5, 3)) << m.channels() << " channels";
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const cv::Vec3b p =
                    m.channels() == 1 ? cv::Vec3b::all(m.at<uchar>(y, x)) : bgr.at<cv::Vec3b>(y, x);
                EXPECT_EQ(img.pixelColor(x, y), QColor(p[2], p[1], p[0]))
                    << m.channels() << " channels at " << x << ", " << y;
            }
    }
    EXPECT_TRUE(_to_qimage(cv::Mat(3, 5, CV_16UC3, cv::Scalar::all(1))).isNull());
    EXPECT_TRUE(_to_qimage(cv::Mat(3, 5, CV_8UC2, cv::Scalar::all(1))).isNull());
    EXPECT_TRUE(_to_qimage(cv::Mat()).isNull());
}

TEST(PreviewLabel, PaintsTheOutlineWhereTheQuadLiesWithRoundedCorners) {
    qt_app();
    PreviewLabel label;
    label.resize(500, 500);
    // A document in the lower right of the frame, away from the pill above its top corner.
    const Quad quad{cv::Point2f(320, 240), cv::Point2f(600, 240), cv::Point2f(600, 440),
                    cv::Point2f(320, 440)};
    label.show_frame(frame(640, 480), quad, false, {}, true);
    const QImage img = shown(label);
    ASSERT_EQ(img.size(), QSize(500, 375));
    const double s = 0.78125;
    const QColor accent(ACCENT_HOVER);

    // The outline runs along the scaled sides: the middle of the left side and of the bottom side.
    EXPECT_TRUE(near(img.pixelColor(int(320 * s), int(340 * s)), accent, 40));
    EXPECT_TRUE(near(img.pixelColor(int(460 * s), int(440 * s)), accent, 40));
    // Inside: the frame under a faint tint of the outline colour; outside: the bare frame.
    const QColor inside = img.pixelColor(int(460 * s), int(340 * s));
    EXPECT_NE(inside, kGreyRgb);
    EXPECT_TRUE(near(inside, kGreyRgb, 30));
    EXPECT_EQ(img.pixelColor(int(100 * s), int(340 * s)), kGreyRgb);
    // The search hint is not drawn when a quad is given: the bottom centre stays bare.
    EXPECT_EQ(img.pixelColor(250, 375 - 15), kGreyRgb);
    // The corners of the picture are cut round.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(499, 374).alpha(), 0);
    EXPECT_EQ(img.pixelColor(250, 187).alpha(), 255);

    // Read documents are outlined in the success colour.
    label.show_frame(frame(640, 480), quad, true);
    EXPECT_TRUE(near(shown(label).pixelColor(int(320 * s), int(340 * s)), QColor(SUCCESS), 40));
}

TEST(PreviewLabel, SearchHintAndInformationPill) {
    qt_app();
    PreviewLabel label;
    label.resize(500, 500);
    const QColor pill(11, 11, 14);

    label.show_frame(frame(640, 480), std::nullopt, false, {}, false);
    const QImage bare = shown(label);
    EXPECT_EQ(bare.pixelColor(250, 360), kGreyRgb);
    EXPECT_EQ(bare.pixelColor(16, 24), kGreyRgb);

    label.show_frame(frame(640, 480), std::nullopt, false, "1280x720 · 30 fps", true);
    const QImage img = shown(label);
    // The hint pill sits centred with its top 28 px above the bottom; the information pill at (12, 12).
    EXPECT_TRUE(near(img.pixelColor(250, 375 - 26), pill, 20));
    EXPECT_EQ(img.pixelColor(250, 375 - 30), kGreyRgb);
    EXPECT_TRUE(near(img.pixelColor(15, 15), pill, 20));
    EXPECT_EQ(img.pixelColor(10, 24), kGreyRgb);
}

// The outline's label pill is centred over the topmost corner, 8 px above it, and never closer than
// 4 px to the top; the ticks run a fifth of each side, at most 28 px.
TEST(PreviewLabel, LabelPillAndTicksFollowTheCorners) {
    qt_app();
    auto paint = [](const std::array<QPointF, 4>& q) {
        QImage img(600, 400, QImage::Format_ARGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        _draw_quad(p, q, false);
        p.end();
        return img;
    };
    QColor label_bg(ACCENT_HOVER); // at alpha 220 over black
    label_bg.setRgb(label_bg.red() * 220 / 255, label_bg.green() * 220 / 255, label_bg.blue() * 220 / 255);

    // Topmost corner at y = 20: the pill spans 4..30 instead of -14..12.
    QImage img = paint({QPointF(300, 20), QPointF(500, 150), QPointF(300, 300), QPointF(100, 150)});
    EXPECT_TRUE(near(img.pixelColor(300, 6), label_bg, 8));
    EXPECT_TRUE(near(img.pixelColor(300, 28), label_bg, 8));
    EXPECT_EQ(img.pixelColor(300, 2), QColor(Qt::black));

    // Topmost corner at y = 100: the pill spans 66..92. Corners 0 and 1 tie: it sits over corner 0.
    img = paint({QPointF(100, 100), QPointF(500, 100), QPointF(500, 380), QPointF(100, 380)});
    EXPECT_TRUE(near(img.pixelColor(100, 68), label_bg, 8));
    EXPECT_EQ(img.pixelColor(100, 62), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(500, 80), QColor(Qt::black));

    // Ticks (5 px wide, round caps) stick out half a pen beyond the 2.5 px outline: 28 px along the
    // 400 px top side, 20 px along the 100 px left side.
    img = paint({QPointF(100, 200), QPointF(500, 200), QPointF(500, 300), QPointF(100, 300)});
    auto lit = [&](int x, int y) { return img.pixelColor(x, y).lightness() > 50; };
    EXPECT_TRUE(lit(126, 202));
    EXPECT_FALSE(lit(134, 202));
    EXPECT_TRUE(lit(102, 216));
    EXPECT_FALSE(lit(102, 226));

    // Two corners on one point: no division by zero, the picture is painted.
    img = paint({QPointF(100, 200), QPointF(100, 200), QPointF(500, 300), QPointF(100, 300)});
    EXPECT_NE(img.pixelColor(300, 250), QColor(Qt::black));
}

} // namespace
} // namespace docuvio::gui
