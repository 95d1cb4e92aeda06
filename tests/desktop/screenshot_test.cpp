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
#include "support/card.h"

#include <QDir>
#include <QPixmap>
#include <QTabWidget>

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

// The scanner page once the specimen passport has been read.
TEST(Screenshot, ScannerPageWithTheSpecimenPassport) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    page.resize(kPageSize);
    page.show();
    QCoreApplication::processEvents();

    const cv::Mat photo = docuvio::testing::face_photo();
    session::DocumentSession session;
    session.add(testing::reading(
        {.mrz = testing::specimen(), .text_lines = {"PASAPORTE PASSPORT UTOPIA"}, .face = photo}));
    page.show_session(session);
    const auto placed = docuvio::testing::place(docuvio::testing::td3_page(), {.offset = {0, 50}});
    page.preview->show_frame(placed.frame, placed.corners, session.valid(), "1280x720 · 30 fps",
                             session.empty());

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
