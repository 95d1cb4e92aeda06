/*
 * Drives a ScannerPage through its widgets and underscore methods and compares the resulting
 * texts, styles and clipboard with expected values. The page gets a pointer to a RecordingWindow,
 * which logs requests as strings instead of acting on them; declaring the window first makes it
 * outlive the page. Each test calls qt_app() before building anything, since Qt widgets need a
 * QApplication. Pages are built afresh, but the application and its clipboard are shared by the
 * whole process.
 */
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/scanner_page.h"
#include "qt_app.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::RecordingWindow;

TEST(ScannerPage, StartsWaitingForADocument) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);

    EXPECT_EQ(page.tabs->count(), 3);
    EXPECT_EQ(page.tabs->tabText(0), "Datos");
    EXPECT_EQ(page.tabs->tabText(1), u8("MRZ / Código"));
    EXPECT_EQ(page.tabs->tabText(2), "Texto OCR");
    EXPECT_EQ(page.tabs->currentIndex(), 0);
    // Must be an ASSERT: itemAt(0) returns null on an empty layout, and the next check
    // dereferences it.
    ASSERT_EQ(page.fields_lay->count(), 1);
    EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.empty);
    EXPECT_EQ(page.fields_lay->stretch(0), 1);
    // The page is not shown here, so isVisible() would be false for its children whatever their
    // state; isHidden() tells explicit hiding apart.
    EXPECT_FALSE(page.empty->isHidden());
    EXPECT_FALSE(page.copy_all->isEnabled());
    EXPECT_TRUE(page.badge->isHidden());
    EXPECT_TRUE(page.missing->isHidden());
    EXPECT_EQ(page.status->text(), u8("Iniciando…"));
    EXPECT_EQ(page.status->styleSheet(), _pill_style("idle", "10pt"));
    EXPECT_EQ(page.face->text(), "Sin foto");
    EXPECT_EQ(page.doc->text(), "Esperando documento");
}

TEST(ScannerPage, HeaderButtonsCallTheWindow) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    for (const char* text : {"Abrir imagen…", "Nuevo escaneo", "◉  Capturar ahora"}) {
        QPushButton* found = nullptr;
        for (auto* b : page.findChildren<QPushButton*>())
            if (b->text() == u8(text))
                found = b;
        ASSERT_NE(found, nullptr) << text;
        found->click();
    }
    // Comparing the whole list also fixes the order of the clicks and fails if building the page
    // or a click makes an extra request.
    EXPECT_EQ(win.calls, (std::vector<std::string>{"open_image", "new_scan", "scan_now"}));
}

TEST(ScannerPage, StatusAndBadgePills) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    page.set_status("Error al analizar: x", "err");
    EXPECT_EQ(page.status->text(), "Error al analizar: x");
    EXPECT_EQ(page.status->styleSheet(), _pill_style("err", "10pt"));

    page._set_badge(u8("✔  Controles válidos"), "ok");
    EXPECT_FALSE(page.badge->isHidden());
    EXPECT_EQ(page.badge->styleSheet(), _pill_style("ok", "9pt"));
    // A second call on the same badge shows that the new text and style replace the earlier ones.
    page._set_badge(u8("⚠  Documento caducado"), "err");
    EXPECT_EQ(page.badge->text(), u8("⚠  Documento caducado"));
    EXPECT_EQ(page.badge->styleSheet(), _pill_style("err", "9pt"));
}

// The raw MRZ lines only line up in a fixed-pitch face; the application sheet's font family must not win,
// and neither may a face that the system calls fixed but Qt lays out as proportional.
TEST(ScannerPage, RawTextIsMonospaced) {
    qt_app();
    // Only a font set without any fixed-pitch face leaves nothing to choose.
    const QStringList families = QFontDatabase::families();
    // QFontInfo describes the face Qt resolves to, not the one requested. An empty family list
    // also ends in the skip.
    if (std::none_of(families.begin(), families.end(),
                     [](const QString& f) { return QFontInfo(QFont(f)).fixedPitch(); }))
        GTEST_SKIP() << "no fixed-pitch face is installed";
    RecordingWindow win;
    ScannerPage page(&win);
    // Style sheet fonts are applied on polishing, normally at first show, so this has to come
    // before the fonts are read.
    page.raw->ensurePolished();
    page.ocr->ensurePolished();
    EXPECT_TRUE(QFontInfo(page.raw->font()).fixedPitch())
        << QFontInfo(page.raw->font()).family().toStdString();
    // font() holds the requested family, so this can pass on a system without Consolas, where the
    // check above judges the substitute.
    EXPECT_EQ(page.raw->font().family(), "Consolas");
    EXPECT_EQ(page.raw->font().pointSizeF(), 10.0);
    EXPECT_FALSE(QFontInfo(page.ocr->font()).fixedPitch());
}

TEST(ScannerPage, CopyAllGivesNamesThenOneLinePerRow) {
    qt_app();
    struct Case {
        const char* name;
        const char* surname;
        std::vector<std::pair<const char*, const char*>> rows;
        const char* copied; // nullptr: nothing copied
    } cases[] = {
        {"ANNA MARIA", "ERIKSSON", {}, "Nombre: ANNA MARIA\nApellidos: ERIKSSON"},
        {"", "ERIKSSON", {{"Sexo", "Femenino (F)"}}, "Apellidos: ERIKSSON\nSexo: Femenino (F)"},
        {"",
         "",
         {{"Tipo de documento", "Pasaporte"}, {"Domicilio", "CALLE MAYOR 1\nMADRID"}},
         "Tipo de documento: Pasaporte\nDomicilio: CALLE MAYOR 1\nMADRID"},
        {"", "", {}, nullptr},
    };
    for (const auto& c : cases) {
        RecordingWindow win;
        ScannerPage page(&win);
        page.tile_name->set_value(u8(c.name));
        page.tile_surname->set_value(u8(c.surname));
        // Parenting the row to fields_host leaves its deletion to Qt; the list only holds the
        // pointer.
        for (const auto& [label, value] : c.rows)
            page.rows << new FieldRow(u8(label), u8(value), false, page.fields_host);
        // A known marker stops text from the previous case passing for a fresh copy. With both
        // names empty and no rows, "antes" must survive and the button must keep its caption.
        QGuiApplication::clipboard()->setText("antes");

        page._copy_all();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied ? u8(c.copied) : "antes") << c.surname;
        EXPECT_EQ(page.copy_all->text(), c.copied ? u8("✔  Copiado") : u8("⧉  Copiar todo"));
    }
}

} // namespace
} // namespace docuvio::gui
