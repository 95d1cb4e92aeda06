#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/style.h"
#include "qt_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using testing::qt_app;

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

TEST(StyleSheet, OneRulePerLineInGroupsWithAnAbsoluteArrowUrl) {
    const QStringList lines = STYLESHEET().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), "");
    EXPECT_EQ(lines.last(), "");
    EXPECT_EQ(lines[1], "QWidget { background-color: #0B0B0E; color: #F1F1F4; font-family: \"Segoe UI\", "
                        "\"Inter\", sans-serif; font-size: 10pt; }");

    // 65 rules and the blank lines before the groups starting at rules 10, 18, 22, 34, 38, 43, 47, 53.
    int rule = 0;
    QList<int> groups;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].isEmpty()) {
            groups << rule + 1;
            continue;
        }
        ++rule;
        EXPECT_TRUE(lines[i].endsWith("; }")) << lines[i].toStdString();
    }
    EXPECT_EQ(rule, 65);
    EXPECT_EQ(groups, (QList<int>{10, 18, 22, 34, 38, 43, 47, 53}));

    const QString arrow = lines.filter("QComboBox::down-arrow").value(0);
    const QString url = QDir(ASSETS()).filePath("chevron-down.svg");
    EXPECT_EQ(arrow, "QComboBox::down-arrow { image: url(\"" + url +
                         "\"); width: 12px; height: 12px; margin-right: 8px; }");
    EXPECT_TRUE(QDir::isAbsolutePath(url));
    EXPECT_FALSE(url.contains('\\'));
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
