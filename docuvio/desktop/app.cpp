#include "docuvio/desktop/app.h"

#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/style.h"
#include "docuvio/platform/appid.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStyleHints>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace docuvio::gui {

namespace {

[[noreturn]] void exit_without_display() {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", NO_DISPLAY);
    std::fflush(stderr);
    std::_Exit(1);
}

QtMessageHandler g_previous_handler = nullptr;

// Qt reports a window system that does not start as a fatal message and aborts. While the
// application object is being created, such a message means exactly that: say so in Spanish and
// end with code 1. Other messages go on to the usual handler (Qt's own warnings name the cause).
void on_start_up_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg)
        exit_without_display();
    g_previous_handler(type, context, text);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool _display_missing(const std::function<std::string(const char*)>& env) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)env;
    return false;
#else
    // A platform the user chose (offscreen, xcb, vnc…) is Qt's to judge.
    if (!env("QT_QPA_PLATFORM").empty())
        return false;
    return env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty();
#endif
}

QStringList _translation_folders() {
    return {QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString _install_spanish_qt(QCoreApplication& app, const QStringList& folders) {
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_es"), folder)) {
            app.installTranslator(translator);
            return translator->filePath();
        }
        delete translator;
    }
    return {};
}

int run(int camera_index, int& argc, char** argv) {
    platform::set_app_id(L"nubral.docuvio");
    // Fractional display scales are used as they are; only honoured before the application exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (_display_missing(environment))
            exit_without_display();
        g_previous_handler = qInstallMessageHandler(on_start_up_message);
        owned = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_previous_handler);
        app = owned.get();
        // Qt sets the C locale from the environment; numbers are parsed and printed the C way.
        std::setlocale(LC_NUMERIC, "C");
    }
    // Qt's own dialogs (the file chooser, the message boxes) speak Spanish like the window; without
    // the translation they stay in English.
    _install_spanish_qt(*app, _translation_folders());
    app->setApplicationName(QString::fromUtf8(APP_NAME));
    app->setDesktopFileName("nubral-docuvio");
    app->setWindowIcon(app_icon());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    app->styleHints()->setColorScheme(Qt::ColorScheme::Dark);
#endif
    app->setStyleSheet(STYLESHEET());

    MainWindow window(camera_index);
    window.show();
    return app->exec();
}

} // namespace docuvio::gui
