/*
 * Checks what the scanner page displays for a session of document readings. Each test builds a
 * page on a recording window, adds readings to a DocumentSession, passes it to show_session and
 * then inspects the page's widgets directly. The session decides which reading leads and what is
 * merged, while the page turns that into tiles, rows, badge, pills, tabs and photo. Because
 * show_session is called again after the session changes, the tests also cover what is updated in
 * place, rebuilt or cleared. qt_app() has to come before any widget, and the window is declared
 * before the page so that it outlives it.
 */
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/scanner_page.h"
#include "docuvio/engine/session.h"
#include "qt_app.h"
#include "specimen.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace docuvio::gui {
namespace {

using scanner::ScanResult;
using scanner::ScanResultPtr;
using session::DocumentSession;
using testing::qt_app;
using testing::reading;
using testing::RecordingWindow;
using testing::specimen;

// Gives the keys of the rows in display order, so one comparison covers both which rows exist and
// how they are sorted. A row without a key appears as "?".
QStringList row_keys(const ScannerPage& page) {
    QStringList keys;
    for (const FieldRow* r : page.rows)
        keys << r->key.value_or("?");
    return keys;
}

// Lets the layouts run, as the window's event loop would between two readings.
void settle() {
    // Handling one layout event can post further ones, so a single pass may leave sizes and scroll
    // ranges unfinished.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Finds the first row with this key, or null when there is none. The tests dereference the result
// directly, so they ask only for keys the reading is expected to show.
FieldRow* row(const ScannerPage& page, const QString& key) {
    for (FieldRow* r : page.rows)
        if (r->key == key)
            return r;
    return nullptr;
}

// Runs readings from the MRZ, from printed text and from a barcode through the page, and compares
// the two pills, the raw tab and the text tab with the exact wording expected.
TEST(SessionView, BadgePillAndTabsForEachKindOfReading) {
    qt_app();
    const Quad quad{cv::Point2f(0, 0), cv::Point2f(100, 0), cv::Point2f(100, 60), cv::Point2f(0, 60)};
    FieldMap payload{{"document_type", u8("Permiso de conducir")},
                     {"surname", "SMITH"},
                     {"given_names", "JOHN"},
                     {"document_number", "D1234567"},
                     {"issuing_country", "USA"},
                     {"birth_date", "1980-01-31"},
                     {"expired", true}};
    // The raw tab lists the checks in the order specimen() sets them, one per line, below the MRZ
    // lines and a blank line.
    const QString checks_ok =
        u8("✔ document_number\n✔ birth_date\n✔ expiry_date\n✔ personal_number\n✔ composite");
    // An unknown expiry (nullopt) gets the same badge as a document that has not expired. In the
    // "invalid" case the badge sorts the failed checks by name, although they are passed as
    // document_number, birth_date, while the raw tab keeps the order in which they were set.
    // Failed checks also leave the validation listed as missing, whereas the barcode case has no
    // MRZ and still does not list it.
    struct Case {
        const char* name;
        ScanResult result;
        QString badge, badge_kind, missing, missing_kind, raw;
    } cases[] = {
        {"valid",
         {.mrz = specimen(false), .text_lines = {"PASSPORT", "UTOPIA"}},
         u8("✔  Controles válidos"),
         "ok",
         u8("✔  Datos completos"),
         "ok",
         samples::td3_specimen().join('\n') + "\n\n" + checks_ok},
        {"expiry date unreadable",
         {.mrz = specimen(std::nullopt)},
         u8("✔  Controles válidos"),
         "ok",
         u8("✔  Datos completos"),
         "ok",
         samples::td3_specimen().join('\n') + "\n\n" + checks_ok},
        {"expired",
         {.mrz = specimen(true)},
         u8("⚠  Documento caducado"),
         "err",
         u8("✔  Datos completos"),
         "ok",
         samples::td3_specimen().join('\n') + "\n\n" + checks_ok},
        {"invalid",
         {.mrz = specimen(false, {"document_number", "birth_date"})},
         u8("✘  Control erróneo: birth_date, document_number"),
         "err",
         u8("Faltan datos: validación (MRZ o código de barras)  ·  sigo analizando…"),
         "warn",
         samples::td3_specimen().join('\n') +
             u8("\n\n✘ document_number\n✘ birth_date\n✔ expiry_date\n✔ personal_number\n✔ composite")},
        {"printed only",
         {.text_lines = {"APELLIDOS ERIKSSON"}, .visual = {{"surname", "ERIKSSON"}}, .quad = quad},
         u8("Lectura parcial (datos impresos)"),
         "warn",
         u8("Faltan datos: Nombre, Fecha de nacimiento, Sexo, Nacionalidad, Domicilio, "
            "validación (MRZ o código de barras)  ·  sigo analizando…"),
         "warn",
         ""},
        {"expired barcode",
         {.barcodes = {{"PDF417", "@ANSI 636000", payload}}},
         u8("⚠  Documento caducado"),
         "err",
         u8("Faltan datos: Sexo, Nacionalidad, Domicilio  ·  sigo analizando…"),
         "warn",
         "\n[PDF417]\n@ANSI 636000"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window, page and session for each case, so no pill or text can carry over from the
        // case before.
        RecordingWindow win;
        ScannerPage page(&win);
        DocumentSession session;
        session.add(reading(c.result));
        page.show_session(session);

        // The page is never shown here, so isVisible() would be false for every widget. isHidden()
        // tells whether the widget itself was hidden explicitly.
        EXPECT_FALSE(page.badge->isHidden());
        EXPECT_EQ(page.badge->text(), c.badge);
        EXPECT_EQ(page.badge->styleSheet(), _pill_style(c.badge_kind));
        EXPECT_FALSE(page.missing->isHidden());
        EXPECT_EQ(page.missing->text(), c.missing);
        EXPECT_EQ(page.missing->styleSheet(), _pill_style(c.missing_kind));
        EXPECT_EQ(page.raw->toPlainText(), c.raw);
        EXPECT_EQ(page.ocr->toPlainText(), c.result.text_lines.join('\n'));
        EXPECT_TRUE(page.copy_all->isEnabled());
    }
}

// Follows one expired passport with two failed checks through the name tiles, the title, the rows
// and the clipboard text.
TEST(SessionView, RowsNamesAndMarksOfAPassport) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    DocumentSession session;
    session.add(reading({.mrz = specimen(true, {"birth_date", "composite"})}));
    page.show_session(session);

    EXPECT_EQ(page.tile_name->value, "ANNA MARIA");
    EXPECT_EQ(page.tile_surname->value, "ERIKSSON");
    EXPECT_EQ(page.doc->text(), u8("Pasaporte · Utopía"));
    // Catalogue order, without the name tiles' fields, hidden fields, and optional data equal to the
    // personal number.
    EXPECT_EQ(row_keys(page),
              (QStringList{"document_type", "issuing_country_name", "personal_number", "birth_date", "sex",
                           "nationality_name", "expired", "issuing_country", "nationality"}));
    EXPECT_EQ(row(page, "sex")->value, "Femenino (F)");
    EXPECT_EQ(row(page, "birth_date")->label, "Fecha de nacimiento");
    // The composite check also fails in this reading but has no row of its own, so only birth_date
    // and expired are marked.
    for (const FieldRow* r : page.rows) // a failed check marks its row; an expired document its row
        EXPECT_EQ(r->bad(), r->key == "birth_date" || r->key == "expired") << r->key->toStdString();
    EXPECT_EQ(row(page, "expired")->value, u8("Sí"));
    EXPECT_TRUE(page.empty->isHidden());
    EXPECT_EQ(page.fields_lay->count(), page.rows.size() + 1); // the rows, then a stretch

    // The whole document as the clipboard gets it.
    page._copy_all();
    // The two name tiles come first, then the nine rows in display order, each as label and shown
    // value: eleven lines in all.
    EXPECT_EQ(
        QGuiApplication::clipboard()->text(),
        u8("Nombre: ANNA MARIA\nApellidos: ERIKSSON\nTipo de documento: Pasaporte\nPaís emisor: Utopía\n"
           "Nº personal / DNI: ZE184226B\nFecha de nacimiento: 1974-08-12\nSexo: Femenino (F)\n"
           "Nacionalidad: Utopía\nCaducado: Sí\nCódigo país emisor: UTO\nCódigo nacionalidad: UTO"));
}

// Live scanning repaints several times a second: a changed value must not reset what the user is
// doing in the list (scrolled down, a copy confirmation showing).
TEST(SessionView, UpdatesInPlaceKeepTheScrollPositionAndRebuildsRestoreIt) {
    // Covers both ways the list can change. The same set of fields updates the existing rows, and
    // a new field replaces them all; the scroll position has to survive either.
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    page.resize(1200, 480); // the rows do not fit: the list scrolls
    page.show();
    DocumentSession session;

    // The first reading has a wrong birth date and fails two checks, birth_date and composite. The
    // later one fails only composite, so it takes over and corrects the date.
    mrz::MRZResult first = specimen(false, {"birth_date", "composite"});
    first.birth_date = "1974-08-13";
    session.add(reading({.mrz = first}));
    page.show_session(session);
    settle();
    QScrollBar* bar = page.fields_scroll->verticalScrollBar();
    // The scroll bar clamps its value to its range. If the rows fitted, setValue(20) would do
    // nothing and the later checks would prove nothing.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(20);
    // Keeps the row pointers themselves: equal lists later mean the same widgets, not merely rows
    // with the same contents.
    const QList<FieldRow*> before = page.rows;
    // Puts the copy confirmation on the button. It lives in the row widget, so replacing the row
    // would lose it.
    row(page, "sex")->copy();

    mrz::MRZResult better = specimen(false, {"composite"}); // more checks pass: the new main reading
    session.add(reading({.mrz = better}));
    page.show_session(session);
    settle();
    EXPECT_EQ(page.rows, before);
    EXPECT_EQ(row(page, "birth_date")->value, "1974-08-12");
    EXPECT_FALSE(row(page, "birth_date")->bad());
    EXPECT_EQ(bar->value(), 20);
    // The confirmation is still showing, although another row's value and mark have just changed.
    EXPECT_EQ(row(page, "sex")->btn->text(), u8("✔  Copiado"));

    // A field read from the back of the card adds a row: all rows are rebuilt, the scroll stays.
    session.add(reading({.visual = {{"address", "CALLE MAYOR 1"}, {"place_of_birth", "MADRID"}}}));
    page.show_session(session);
    settle();
    EXPECT_TRUE(row_keys(page).contains("address"));
    // A different pointer shows that the rows really were rebuilt, so the scroll check below tests
    // restoring and not merely leaving the list alone.
    EXPECT_NE(page.rows.first(), before.first());
    EXPECT_EQ(bar->value(), 20);
}

// Fills a page completely, resets the session and shows it again. Everything that came from the
// document must go, while the status text and the chosen tab stay.
TEST(SessionView, AnEmptySessionClearsThePage) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    page.set_status("Documento válido", "ok");
    page.tabs->setCurrentIndex(2);
    DocumentSession session;
    // The reading carries a photo so that the face label has something to lose; the two ASSERTs
    // below make sure the page was really filled first.
    session.add(reading({.mrz = specimen(), .face = cv::Mat(64, 48, CV_8UC3, cv::Scalar(90, 120, 160))}));
    page.show_session(session);
    ASSERT_FALSE(page.rows.isEmpty());
    ASSERT_FALSE(page.face->pixmap().isNull());
    // A QPointer turns null when its object is deleted, which lets the test see when the old rows
    // go without touching freed memory.
    QList<QPointer<FieldRow>> rows(page.rows.begin(), page.rows.end());

    session.reset();
    page.show_session(session);
    EXPECT_TRUE(page.rows.isEmpty());
    // Only the placeholder is left in the layout; the stretch that follows the rows is gone as
    // well.
    ASSERT_EQ(page.fields_lay->count(), 1);
    EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.empty);
    EXPECT_FALSE(page.empty->isHidden());
    EXPECT_TRUE(page.badge->isHidden());
    EXPECT_TRUE(page.missing->isHidden());
    EXPECT_FALSE(page.copy_all->isEnabled());
    EXPECT_EQ(page.tile_name->lbl->text(), u8("—"));
    EXPECT_EQ(page.doc->text(), "Esperando documento");
    EXPECT_EQ(page.raw->toPlainText(), "");
    EXPECT_TRUE(page.face->pixmap().isNull());
    EXPECT_EQ(page.face->text(), "Sin foto");
    // What the page does not own stays.
    EXPECT_EQ(page.status->text(), "Documento válido");
    EXPECT_EQ(page.tabs->currentIndex(), 2);
    // The old rows go on the next turn of the event loop.
    EXPECT_FALSE(rows.first().isNull());
    // With no event loop running, processEvents() leaves deferred deletions waiting, so they are
    // sent here explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& r : rows)
        EXPECT_TRUE(r.isNull());
}

// Showing an unchanged session again must not set the texts or the photo again, because replacing
// a text would reset the user's selection and scroll position in that tab.
TEST(SessionView, TabsAndPhotoAreReplacedOnlyWhenTheyChange) {
    qt_app();
    RecordingWindow win;
    ScannerPage page(&win);
    DocumentSession session;
    const cv::Mat photo(64, 48, CV_8UC3, cv::Scalar(90, 120, 160));
    session.add(reading({.mrz = specimen(), .text_lines = {"PASSPORT"}, .face = photo}));
    // The spies count changes to each text box, so setting a text again is noticed even when the
    // content is the same.
    QSignalSpy raw_changes(page.raw, &QPlainTextEdit::textChanged);
    QSignalSpy ocr_changes(page.ocr, &QPlainTextEdit::textChanged);

    page.show_session(session);
    ASSERT_FALSE(page.face->pixmap().isNull());
    // The photo must fit within 96 x 124 pixels, the label's 104 x 132 less 8 each way.
    EXPECT_LE(page.face->pixmap().width(), 104 - 8);
    EXPECT_LE(page.face->pixmap().height(), 132 - 8);
    // The first show may set the texts; only changes beyond these counts matter.
    const int raw_sets = raw_changes.count(), ocr_sets = ocr_changes.count();

    // Emptying the label behind the page's back makes a repaint visible: if the second show
    // painted the photo again, the pixmap would no longer be null.
    page.face->setPixmap(QPixmap()); // would show if the same photo were painted again
    page.show_session(session);
    EXPECT_EQ(raw_changes.count(), raw_sets);
    EXPECT_EQ(ocr_changes.count(), ocr_sets);
    EXPECT_TRUE(page.face->pixmap().isNull());

    // Clearing the page also drops its memory of the last photo. Without that, the next show would
    // take the photo for unchanged and leave the label empty.
    page.clear(); // forgets the photo: the same image is painted again
    page.show_session(session);
    EXPECT_FALSE(page.face->pixmap().isNull());
}

} // namespace
} // namespace docuvio::gui
