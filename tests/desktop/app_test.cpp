// Starting the desktop program where it cannot show its window.
#include "docuvio/desktop/app.h"
#include "docuvio/desktop/gui_detail.h"
#include "qt_app.h"
#include "support/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace docuvio::gui {
namespace {

TEST(DisplayMissing, OnlyWithoutAnyDisplayAndWithoutAChosenPlatform) {
    struct Case {
        std::map<std::string, std::string> env;
        bool missing;
    };
    const Case cases[] = {
        {{}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{{"QT_QPA_PLATFORM", ""}}, true},
        {{{"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}}, false}, // the user's choice: Qt itself tells whether it starts
    };
    for (const Case& c : cases) {
        const auto env = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::string() : it->second;
        };
        std::string shown;
        for (const auto& [k, v] : c.env)
            shown += k + "=" + v + " ";
        EXPECT_EQ(_display_missing(env), c.missing) << shown;
    }
}

// The program ends at once with a Spanish line and code 1, whether the environment names no display
// at all or names one that does not answer, instead of Qt's abort (code 134).
TEST(DesktopStartUp, WithoutADisplayEndsWithASpanishLineAndCodeOne) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> set;
    };
    const Case cases[] = {
        {"no display", {}},
        {"a display that does not answer", {{"DISPLAY", ":nadie"}}},
        {"a platform chosen that cannot start", {{"QT_QPA_PLATFORM", "xcb"}}},
    };
    for (const Case& c : cases) {
        fakes::ProcessOptions o;
        o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        o.set_env = c.set;
        o.limit_seconds = 60;
        const auto r = fakes::run_program({"--camera", "9"}, o);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.code, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        // Qt's own warnings may come first and name the cause; the program's line is the last.
        const std::string line = std::string(NO_DISPLAY) + "\n";
        ASSERT_GE(r.err.size(), line.size()) << c.name;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << c.name << "\n" << r.err;
    }
}

// Qt's words in its dialogs, as a user reads them once the translation is in: what the file chooser
// and the message boxes show.
TEST(SpanishQt, QtsOwnDialogTextsAreSpanish) {
    testing::qt_app(); // installs the translation as the program does
    struct Case {
        const char* context;
        const char* english;
        const char* spanish;
    };
    const Case cases[] = {
        {"QFileDialog", "Look in:", "Ver en:"}, {"QFileDialog", "File &name:", "&Nombre de fichero:"},
        {"QFileDialog", "&Open", "&Abrir"},        {"QPlatformTheme", "Cancel", "Cancelar"},
        {"QPlatformTheme", "OK", "Aceptar"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.english), QString::fromUtf8(c.spanish))
            << c.english;
}

// The translation beside the program comes first (the Windows package ships it there); Qt's own
// folder is the fallback; without either, Qt's texts simply stay as they are.
TEST(SpanishQt, TheFolderBesideTheProgramComesFirst) {
    testing::qt_app();
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString shipped = QDir(system).filePath("qtbase_es.qm");
    ASSERT_TRUE(QFile::exists(shipped)) << "Qt's translations are not installed";
    QTemporaryDir beside, empty;
    ASSERT_TRUE(QFile::copy(shipped, QDir(beside.path()).filePath("qtbase_es.qm")));

    auto& app = *QCoreApplication::instance();
    EXPECT_EQ(_install_spanish_qt(app, {beside.path(), system}),
              QDir(beside.path()).filePath("qtbase_es.qm"));
    EXPECT_EQ(_install_spanish_qt(app, {empty.path(), system}), shipped);
    EXPECT_EQ(_install_spanish_qt(app, {empty.path()}), QString());
    EXPECT_EQ(_translation_folders(),
              (QStringList{QDir(QCoreApplication::applicationDirPath()).filePath("translations"), system}));
}

} // namespace
} // namespace docuvio::gui
