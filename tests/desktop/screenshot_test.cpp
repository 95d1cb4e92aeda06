// Pictures of the pages as a person sees them, for review: written to build/screenshots/ (never
// committed) by every run of the desktop tests.
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/desktop/settings_page.h"
#include "docuvio/platform/paths.h"
#include "qt_app.h"

#include <QDir>
#include <QPixmap>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::RecordingWindow;

// The page area of the main window: the window's 1440 x 860 less the 240 px sidebar.
const QSize kPageSize(1200, 860);

QString screenshot_path(const QString &name) {
    const QDir dir(
        QString::fromStdString((platform::executable_dir().parent_path() / "screenshots").string()));
    QDir().mkpath(dir.path());
    return dir.filePath(name);
}

void save(QWidget &w, const QString &name) {
    w.resize(kPageSize);
    w.show();
    QCoreApplication::processEvents();
    const QPixmap shot = w.grab();
    EXPECT_EQ(shot.size(), kPageSize);
    EXPECT_TRUE(shot.save(screenshot_path(name))) << name.toStdString();
}

TEST(Screenshot, SettingsPage) {
    qt_app();
    RecordingWindow win;
    SettingsPage page(&win);
    save(page, "settings_page.png");
}

} // namespace
} // namespace docuvio::gui
