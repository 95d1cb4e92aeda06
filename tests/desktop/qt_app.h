#pragma once
// One QApplication per test program, on Qt's offscreen platform, with Qt's Spanish texts and the
// window's style sheet, as the desktop program runs it. Created on first use and kept to the end of the
// process.
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/style.h"
#include "docuvio/desktop/window_actions.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

#include <string>
#include <vector>

namespace docuvio::gui::testing {

inline QApplication& qt_app() {
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        _install_spanish_qt(*a, _translation_folders());
        a->setStyleSheet(STYLESHEET());
        return a;
    }();
    return *app;
}

// The text colour the style sheet gives a widget now.
inline QColor text_color(QWidget* w, QPalette::ColorRole role = QPalette::WindowText) {
    w->ensurePolished();
    return w->palette().color(role);
}

// Records what the pages ask of the main window.
struct RecordingWindow : WindowActions {
    std::vector<std::string> calls;
    void open_image() override { calls.push_back("open_image"); }
    void new_scan() override { calls.push_back("new_scan"); }
    void scan_now() override { calls.push_back("scan_now"); }
    void detect_cameras() override { calls.push_back("detect_cameras"); }
    void start_camera(bool reprobe) override {
        calls.push_back(reprobe ? "start_camera(reprobe)" : "start_camera");
    }
};

} // namespace docuvio::gui::testing
