// The window's standard services: the scan engine, the steady clock, the system beep, the real
// cameras and Qt's dialogs.
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/style.h"
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_ocr.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>

namespace docuvio::gui {

namespace {

QString choose_image_file(QWidget* parent) {
    QFileDialog::Options options;
#ifndef _WIN32
    // The desktop's own file chooser records the files it opens in the user's recently-used list,
    // and Qt's chooser keeps its folder history in the user's Qt settings file. This program writes
    // nothing about what it read: take Qt's chooser and point the user settings at a place that
    // cannot be written, so that the history stays in memory. The program keeps no settings itself.
    options |= QFileDialog::DontUseNativeDialog;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
#endif
    return QFileDialog::getOpenFileName(
        parent, QString::fromUtf8("Abrir imagen de documento"), QString(),
        QString::fromUtf8("Imágenes (*.jpg *.jpeg *.png *.bmp *.tif *.tiff *.webp);;Todos (*)"), nullptr,
        options);
}

void show_message(QWidget* parent, MessageKind kind, const QString& text) {
    if (kind == MessageKind::Warning)
        QMessageBox::warning(parent, QString::fromUtf8(APP_NAME), text);
    else
        QMessageBox::critical(parent, QString::fromUtf8(APP_NAME), text);
}

} // namespace

WindowServices WindowServices::standard() {
    return {
        .scan = [](const cv::Mat& image, const std::optional<Quad>& quad,
                   bool live) { return scanner::scan_frame(image, {.quad = quad, .live = live}); },
        .clock = camera::monotonic_seconds,
        .beep = [] { QApplication::beep(); },
        .cameras = camera::system_capture(),
        .preload = [] { scanner::get_ocr(); },
        .choose_image = choose_image_file,
        .message = show_message,
    };
}

} // namespace docuvio::gui
