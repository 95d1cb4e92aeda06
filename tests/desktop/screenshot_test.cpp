// Pictures of the pages as a person sees them, for review: written to build/screenshots/ (never
// committed) by every run of the desktop tests.
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/desktop/settings_page.h"
#include "docuvio/engine/session.h"
#include "docuvio/platform/paths.h"
#include "qt_app.h"
#include "specimen.h"
#include "support/card.h"
#include "support/fake_capture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::RecordingWindow;

// The page area of the main window: the window's 1440 x 860 less the 240 px sidebar.
const QSize kPageSize(1200, 860);

// Returns the full path for a picture in the screenshots folder, which sits beside the folder
// holding the test executable. The folder is created on the way, so a caller can write to the path
// at once.
QString screenshot_path(const QString& name) {
    const QDir dir(
        QString::fromStdString((platform::executable_dir().parent_path() / "screenshots").string()));
    // Saving a pixmap does not create missing folders. mkpath also succeeds when the folder
    // already exists, so calling it for each picture is harmless.
    QDir().mkpath(dir.path());
    return dir.filePath(name);
}

// Shows the widget at the page size and writes what it paints to a file. The widget stays shown
// afterwards, so the same page can be saved again in another state.
void save(QWidget& w, const QString& name) {
    w.resize(kPageSize);
    w.show();
    // Pending layout and resize events have to run before the grab, or the picture would show the
    // widgets in their old places.
    QCoreApplication::processEvents();
    const QPixmap shot = w.grab();
    // A widget cannot be made smaller than its minimum size, so contents that outgrow 1200 x 860
    // show up here as a larger picture.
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
    // No camera runs in this test, so the preview is handed one drawn frame together with the
    // known corners of the page in it.
    page.preview->show_frame(placed.frame, placed.corners, session.valid(), "1280x720 · 30 fps",
                             session.empty());

    // Checked before saving, so that a picture of an unfilled page does not pass unnoticed.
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

// The chooser behind "Abrir imagen…", in a folder of documents: Qt's own words in Spanish too.
TEST(Screenshot, OpenImageDialogSpeaksSpanish) {
    qt_app();
    QTemporaryDir dir;
    // One drawn page serves all three files; imwrite picks the format from each extension.
    const cv::Mat page = docuvio::testing::place(docuvio::testing::td3_page()).frame;
    for (const char* name : {"pasaporte.jpg", "dni ñandú.png", "permiso de residencia.webp"})
        ASSERT_TRUE(cv::imwrite(QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString(), page));

    QStringList words;
    // choose_image blocks in the dialog's own event loop. The timer is therefore queued first and
    // fires inside that loop, where the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setDirectory(dir.path());
        dialog->resize(900, 520);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        // QFileSystemModel reads the folder in the background and adds the rows through events, so
        // the test keeps processing events until all three files are listed.
        EXPECT_TRUE(fakes::eventually([&] {
            QCoreApplication::processEvents();
            return model->rowCount(model->index(dir.path())) == 3;
        }));
        // These are the object names Qt gives the labels inside its own, non-native file dialog.
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            words << dialog->findChild<QLabel*>(name)->text();
        for (auto* button : dialog->findChild<QDialogButtonBox*>()->buttons())
            words << button->text();
        EXPECT_TRUE(dialog->grab().save(screenshot_path("open_image_dialog.png")));
        // Ends the dialog's loop, which lets the blocked choose_image call return.
        dialog->reject();
    });
    // Returns only after the timer's code has rejected the dialog, so the words are complete when
    // they are compared below. A cancelled choice is an empty path.
    EXPECT_TRUE(gui::WindowServices::standard().choose_image(nullptr).isEmpty());
    EXPECT_EQ(words,
              (QStringList{"Ver en:", "&Nombre de fichero:", "Ficheros de tipo:", "&Abrir", "Cancelar"}));
}

} // namespace
} // namespace docuvio::gui
