// Pictures of the pages as a person sees them, for review: written to build/screenshots/ (never
// committed) by every run of the desktop tests.
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/desktop/settings_page.h"
#include "docuvio/engine/session.h"
#include "docuvio/platform/paths.h"
#include "qt_app.h"
#include "specimen.h"

#include <QDir>
#include <QPixmap>
#include <QTabWidget>

#include <opencv2/imgproc.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::RecordingWindow;

// The page area of the main window: the window's 1440 x 860 less the 240 px sidebar.
const QSize kPageSize(1200, 860);

QString screenshot_path(const QString& name) {
    const QDir dir(
        QString::fromStdString((platform::executable_dir().parent_path() / "screenshots").string()));
    QDir().mkpath(dir.path());
    return dir.filePath(name);
}

void save(QWidget& w, const QString& name) {
    w.resize(kPageSize);
    w.show();
    QCoreApplication::processEvents();
    const QPixmap shot = w.grab();
    EXPECT_EQ(shot.size(), kPageSize);
    EXPECT_TRUE(shot.save(screenshot_path(name))) << name.toStdString();
}

// A passport data page held in front of the camera: printed block, photo and the two MRZ lines,
// warped onto a desk. Returns the frame and where the page lies in it.
std::pair<cv::Mat, Quad> passport_frame(const cv::Mat& photo) {
    cv::Mat page(880, 1250, CV_8UC3, cv::Scalar(226, 236, 240));
    const auto ink = cv::Scalar(40, 40, 40);
    cv::putText(page, "PASAPORTE  PASSPORT  UTOPIA", {60, 90}, cv::FONT_HERSHEY_DUPLEX, 1.4, ink, 2);
    cv::Mat slot = page(cv::Rect(60, 150, 300, 380));
    cv::resize(photo, slot, slot.size());
    const char* printed[] = {"ERIKSSON", "ANNA MARIA", "UTOPIAN", "12 AUG 1974", "F", "15 APR 2012"};
    for (int i = 0; i < 6; ++i)
        cv::putText(page, printed[i], {420, 190 + i * 62}, cv::FONT_HERSHEY_SIMPLEX, 1.2, ink, 2);
    for (int i = 0; i < 2; ++i)
        cv::putText(page, testing::kSpecimenLines[i].toStdString(), {50, 720 + i * 80},
                    cv::FONT_HERSHEY_SIMPLEX, 1.15, ink, 3);

    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(62, 55, 48));
    const std::vector<cv::Point2f> from{{0, 0}, {1250, 0}, {1250, 880}, {0, 880}};
    const Quad quad{cv::Point2f(330, 150), cv::Point2f(960, 132), cv::Point2f(985, 580),
                    cv::Point2f(318, 596)};
    const std::vector<cv::Point2f> to(quad.begin(), quad.end());
    cv::warpPerspective(page, frame, cv::getPerspectiveTransform(from, to), frame.size(), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);
    return {frame, quad};
}

// A head-and-shoulders silhouette in flat colours: enough to show where the photo goes.
cv::Mat portrait() {
    cv::Mat img(400, 320, CV_8UC3, cv::Scalar(200, 190, 175));
    cv::ellipse(img, {160, 430}, {150, 110}, 0, 0, 360, cv::Scalar(90, 70, 60), cv::FILLED);
    cv::rectangle(img, cv::Rect(135, 250, 50, 60), cv::Scalar(140, 170, 215), cv::FILLED);
    cv::ellipse(img, {160, 165}, {88, 108}, 0, 0, 360, cv::Scalar(60, 80, 110), cv::FILLED);
    cv::ellipse(img, {160, 190}, {72, 92}, 0, 0, 360, cv::Scalar(150, 180, 225), cv::FILLED);
    return img;
}

// The scanner page once the specimen passport has been read.
TEST(Screenshot, ScannerPageWithTheSpecimenPassport) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    page.resize(kPageSize);
    page.show();
    QCoreApplication::processEvents();

    const cv::Mat photo = portrait();
    session::DocumentSession session;
    session.add(testing::reading(
        {.mrz = testing::specimen(), .text_lines = {"PASAPORTE PASSPORT UTOPIA"}, .face = photo}));
    page.show_session(session);
    const auto [frame, quad] = passport_frame(photo);
    page.preview->show_frame(frame, quad, session.valid(), "1280x720 · 30 fps", session.empty());

    EXPECT_EQ(page.tile_name->value, "ANNA MARIA");
    EXPECT_EQ(page.tile_surname->value, "ERIKSSON");
    save(page, "scanner_page.png");
    page.tabs->setCurrentIndex(1); // the MRZ lines in the monospace face
    save(page, "scanner_page_mrz.png");
}

TEST(Screenshot, SettingsPage) {
    qt_app();
    RecordingWindow win;
    SettingsPage page(&win);
    save(page, "settings_page.png");
}

} // namespace
} // namespace docuvio::gui
