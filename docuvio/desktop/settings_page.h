#pragma once
// The settings page: which camera, which capture mode, automatic scanning, and the privacy note.
// The choices live in its widgets for the life of the program and are written nowhere.
#include <QWidget>

class QCheckBox;
class QComboBox;

namespace docuvio::gui {

class WindowActions;

// Camera indices 0 to CAMERA_SLOTS - 1: the list offered at start-up, and the indices a detection probes.
inline constexpr int CAMERA_SLOTS = 5;

class SettingsPage : public QWidget {
public:
    explicit SettingsPage(WindowActions* win, QWidget* parent = nullptr);

    WindowActions* win;
    QComboBox* cam_combo;  // "Cámara N", item data N
    QComboBox* mode_combo; // mode labels, AUTO_MODE first
    QCheckBox* auto_scan;
};

} // namespace docuvio::gui
