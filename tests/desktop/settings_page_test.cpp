/*
 * Checks the settings page's initial choices and which calls its controls make on the window. A
 * recording window stands behind the page and logs each call by name, so no camera is opened.
 */
#include "docuvio/desktop/settings_page.h"
#include "qt_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::RecordingWindow;

TEST(SettingsPage, StartsWithFiveCamerasTheAutoModeAndScanningOn) {
    qt_app();
    RecordingWindow win;
    SettingsPage page(&win);
    ASSERT_EQ(page.cam_combo->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page.cam_combo->itemText(i), QString::fromUtf8("Cámara %1").arg(i));
        // The item data holds the camera index itself, apart from the translated caption.
        EXPECT_EQ(page.cam_combo->itemData(i), QVariant(i));
    }
    EXPECT_EQ(page.mode_combo->count(), 1);
    EXPECT_EQ(page.mode_combo->itemText(0), QString::fromUtf8(AUTO_MODE));
    EXPECT_TRUE(page.auto_scan->isChecked());
}

// Only the user's choices open a camera; the window refilling or selecting entries opens none.
TEST(SettingsPage, UserChoicesReachTheWindow) {
    qt_app();
    RecordingWindow win;
    SettingsPage page(&win);

    // Changes made from code raise currentIndexChanged but not activated, the signal Qt keeps for
    // the user's own choice.
    page.cam_combo->setCurrentIndex(2);
    page.mode_combo->clear();
    page.mode_combo->addItems({QString::fromUtf8(AUTO_MODE), "1280x720 · 30 fps"});
    EXPECT_TRUE(win.calls.empty());

    // Emitted by hand to act as the user. Choosing a camera asks for a new probe; choosing a mode
    // starts the camera without one.
    emit page.cam_combo->activated(2); // choosing the selected entry still re-opens with a new measurement
    emit page.mode_combo->activated(1);
    // The button is found by its caption, so renaming it would make the last expected call go
    // missing.
    for (auto* b : page.findChildren<QPushButton*>())
        if (b->text() == "Detectar")
            b->click();
    EXPECT_EQ(win.calls,
              (std::vector<std::string>{"start_camera(reprobe)", "start_camera", "detect_cameras"}));
}

} // namespace
} // namespace docuvio::gui
