// The main window with the real scan engine, offscreen: an opened passport page fills the page.
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/platform/paths.h"
#include "qt_app.h"
#include "support/card.h"
#include "support/fake_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

// Runs the standard services with the real scan function, replacing just the cameras, the beep,
// the file chooser and the message box. The page image is written to disk first, since the window
// loads it through the path the chooser returns.
TEST(MainWindowOcr, AnOpenedPassportPageFillsThePage) {
    testing::qt_app();
    // Beside the screenshots, where the check of the real program under a virtual display finds it.
    const QDir shots(
        QString::fromStdString((platform::executable_dir().parent_path() / "screenshots").string()));
    // cv::imwrite does not create missing folders.
    QDir().mkpath(shots.path());
    const QString page = shots.filePath("passport_page.png");
    ASSERT_TRUE(cv::imwrite(page.toStdString(), docuvio::testing::place(docuvio::testing::td3_page()).frame));

    fakes::FakeCameras no_cameras;
    std::vector<std::function<void()>> scheduled;
    // Delayed actions are collected but never run, so the start-up camera opening cannot change
    // the status checked below.
    ScopedScheduler later([&](QObject*, int, std::function<void()> f) { scheduled.push_back(f); });
    int beeps = 0;
    WindowServices services = WindowServices::standard();
    services.cameras = no_cameras.system();
    services.beep = [&] { ++beeps; };
    services.choose_image = [&](QWidget*) { return page; };
    // A message fails the test with its text instead of waiting in a modal box nobody can close.
    services.message = [](QWidget*, MessageKind, const QString& text) {
        ADD_FAILURE() << text.toStdString();
    };

    MainWindow w(0, services);
    w.show();
    w.open_image();
    ASSERT_TRUE(fakes::eventually(
        [&] {
            // The scan's outcome reaches the window through the event loop, so busy clears only
            // while events are processed here.
            QCoreApplication::processEvents();
            return !w.busy;
        },
        std::chrono::minutes(2)));

    EXPECT_TRUE(w.session.valid());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(w.scanner->tile_surname->value, "ERIKSSON");
    EXPECT_EQ(w.scanner->tile_name->value, "ANNA MARIA");
    EXPECT_EQ(w.scanner->status->text(),
              QString::fromUtf8("✔  Documento completo y validado. Pulse «Nuevo escaneo» para otro."));
    EXPECT_GT(w.scanner->rows.size(), 5);
    QCoreApplication::processEvents(); // lays the new rows out
    EXPECT_TRUE(w.grab().save(shots.filePath("main_window_open_image.png")));
}

} // namespace
} // namespace docuvio::gui
