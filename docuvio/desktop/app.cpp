#include "docuvio/desktop/app.h"

#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/style.h"
#include "docuvio/platform/appid.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>

#include <clocale>
#include <memory>

namespace docuvio::gui {

int run(int camera_index, int& argc, char** argv) {
    platform::set_app_id(L"nubral.docuvio");
    // Fractional display scales are used as they are; only honoured before the application exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    std::unique_ptr<QApplication> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        owned = std::make_unique<QApplication>(argc, argv);
        app = owned.get();
        // Qt sets the C locale from the environment; numbers are parsed and printed the C way.
        std::setlocale(LC_NUMERIC, "C");
    }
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
