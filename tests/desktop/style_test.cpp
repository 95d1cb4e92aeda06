#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/main_window.h"
#include "docuvio/desktop/style.h"
#include "qt_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMultiHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::text_color;

TEST(PillStyle, KindsPickTheirColoursAndUnknownKindsLookIdle) {
    struct Case {
        const char* kind;
        const char* size;
        const char* text;
        const char* background;
    } cases[] = {
        {"ok", nullptr, "#43B581", "rgba(67, 181, 129, 0.15)"},
        {"warn", nullptr, "#F5C451", "rgba(245, 196, 81, 0.15)"},
        {"err", nullptr, "#E54D4D", "rgba(229, 77, 77, 0.15)"},
        {"idle", nullptr, "#8B8B9E", "#1F1F2A"},
        {"", nullptr, "#8B8B9E", "#1F1F2A"},
        {"OK", nullptr, "#8B8B9E", "#1F1F2A"},
        {"accent", "10pt", "#707EED", "rgba(94, 106, 210, 0.15)"},
    };
    for (const auto& c : cases) {
        const QString sheet = c.size ? _pill_style(c.kind, c.size) : _pill_style(c.kind);
        const QString want = QString("QLabel { color: %1; background-color: %2; border-radius: 8px; "
                                     "padding: 6px 12px; font-weight: 700; font-size: %3; }")
                                 .arg(c.text, c.background, c.size ? c.size : "9pt");
        EXPECT_EQ(sheet, want) << c.kind;
    }
}

// The messages Qt logs while `action` runs.
QStringList messages_during(const std::function<void()>& action) {
    static QStringList* sink = nullptr;
    QStringList logged;
    sink = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
    action();
    qInstallMessageHandler(previous);
    sink = nullptr;
    return logged;
}

TEST(StyleSheet, ParsesWithEveryColourFilledInAndGivesTheDarkLook) {
    qt_app();
    // A palette name left without its colour would reach Qt's parser as "{NAME}".
    EXPECT_FALSE(STYLESHEET().contains(QRegularExpression(R"(\{[A-Z_]+\})")));

    // A sheet Qt cannot parse is dropped whole, with a warning, and every widget loses its look.
    const QStringList warnings = messages_during([] {
        QWidget w;
        w.setStyleSheet(STYLESHEET());
        w.ensurePolished();
    });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    QWidget plain;
    EXPECT_EQ(text_color(&plain, QPalette::Window), QColor(APP_BG));
    EXPECT_EQ(text_color(&plain), QColor(TEXT_MAIN));
}

// The sheet styles widgets by their object names: a name the code sets without a rule, or a rule whose
// name no widget carries (or carries on a widget of another class), leaves that widget with Qt's
// default look.
TEST(StyleSheet, EveryObjectNameTheCodeSetsHasItsRuleAndEveryRuleItsWidgets) {
    qt_app();
    ScopedScheduler no_camera_opening([](QObject*, int, std::function<void()>) {});
    WindowServices services; // only the clock is asked for while the window is built
    services.clock = [] { return 0.0; };
    MainWindow window(0, services);
    FieldRow row("Apellidos", "ERIKSSON"); // the data tab's rows come with a reading

    QList<const QWidget*> widgets{&window, &row};
    widgets << window.findChildren<const QWidget*>() << row.findChildren<const QWidget*>();
    QMultiHash<QString, const QWidget*> named;
    const QStringList qts_own = {"ScrollLeftButton", "ScrollRightButton"}; // a tab bar's, besides qt_*
    for (const QWidget* w : widgets)
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_") &&
            !qts_own.contains(w->objectName()))
            named.insert(w->objectName(), w);
    ASSERT_FALSE(named.isEmpty());

    QMultiHash<QString, QString> rules; // object name -> the class its selectors give it
    const QRegularExpression selector(R"((\w+)#(\w+))");
    for (const QString& line : STYLESHEET().split('\n')) {
        const QString selectors = line.section(" { ", 0, 0);
        for (auto it = selector.globalMatch(selectors); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            rules.insert(m.captured(2), m.captured(1));
        }
    }

    for (const QString& name : named.uniqueKeys())
        EXPECT_TRUE(rules.contains(name)) << "no rule for " << name.toStdString();
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        const QList<const QWidget*> widgets = named.values(it.key());
        EXPECT_FALSE(widgets.isEmpty()) << "no widget named " << it.key().toStdString();
        for (const QWidget* w : widgets)
            EXPECT_TRUE(w->inherits(it.value().toLatin1().constData()))
                << it.key().toStdString() << " is a " << w->metaObject()->className() << ", not a "
                << it.value().toStdString();
    }
}

// The combo-box arrow is the one rule that points at a file: Qt's parser wants an absolute URL of
// forward slashes, on Windows too.
TEST(StyleSheet, TheComboArrowIsTheAssetByAnAbsoluteUrl) {
    const QString arrow = STYLESHEET().split('\n').filter("QComboBox::down-arrow").value(0);
    const QString url = QDir(ASSETS()).filePath("chevron-down.svg");
    EXPECT_EQ(arrow, "QComboBox::down-arrow { image: url(\"" + url +
                         "\"); width: 12px; height: 12px; margin-right: 8px; }");
    EXPECT_TRUE(QDir::isAbsolutePath(url));
    EXPECT_FALSE(url.contains('\\'));
    EXPECT_TRUE(QFileInfo(url).isFile());
}

TEST(Assets, LieBesideTheExecutableAndTheIconHoldsEverySize) {
    qt_app();
    for (const char* name : {"NubralLogo.ico", "NubralLogo-256.png", "NubralLogo-128.png",
                             "NubralLogo-white-128.png", "chevron-down.svg"})
        EXPECT_TRUE(QFileInfo(QDir(ASSETS()).filePath(name)).isFile()) << name;

    QImageReader ico(QDir(ASSETS()).filePath("NubralLogo.ico"));
    EXPECT_GE(ico.imageCount(), 4);
    EXPECT_FALSE(ico.read().isNull()) << ico.errorString().toStdString();

    const QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.actualSize(QSize(256, 256)), QSize(256, 256));
    EXPECT_EQ(icon.actualSize(QSize(16, 16)), QSize(16, 16));
}

TEST(Assets, MissingIconFilesAreSkipped) {
    qt_app();
    QTemporaryDir dir;
    EXPECT_TRUE(_app_icon(dir.path()).isNull());
    EXPECT_TRUE(_app_icon(dir.filePath("nowhere")).isNull());

    QFile::copy(QDir(ASSETS()).filePath("NubralLogo-128.png"), dir.filePath("NubralLogo-128.png"));
    const QIcon only128 = _app_icon(dir.path());
    EXPECT_EQ(only128.availableSizes(), (QList<QSize>{QSize(128, 128)}));
}

} // namespace
} // namespace docuvio::gui
