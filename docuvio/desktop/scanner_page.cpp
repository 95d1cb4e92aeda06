/*
 * Builds the scanner page once, in the constructor, and keeps it in step with the document on
 * show. The header buttons hold no logic and pass each click to the `win` interface. Document
 * values live in the two name tiles and in `rows`, which `_copy_all` reads back, so the clipboard
 * receives what is on screen. `_drop_rows` empties the field layout both for `clear` and for
 * `show_session` when the set of rows changes. The `empty` placeholder outlives those rebuilds,
 * and `_face_src` remembers which photo is painted.
 */
#include "docuvio/desktop/scanner_page.h"

#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/preview.h"
#include "docuvio/desktop/style.h"
#include "docuvio/desktop/window_actions.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace docuvio::gui {

// `win` is not owned and is dereferenced on each header click, so it must stay valid as long as
// the buttons can be pressed. The widget pointers are unset until `_build_ui` has run, so no other
// method may be called before it.
ScannerPage::ScannerPage(WindowActions* win, QWidget* parent) : QWidget(parent), win(win) { _build_ui(); }

namespace {

// The face that stands in for MONO where it is not installed: the first of the system's fixed font and
// a few common fixed faces whose font, as Qt resolves it, is fixed-pitch, else the first such face
// installed. The system's choice alone is not enough: fontconfig may resolve it to a face that declares
// no spacing (Noto Sans Mono), which Qt then lays out as proportional.
QString fixed_fallback() {
    const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // The order is the preference: system face, well-known names, then the installed Latin
    // families as a last resort.
    QStringList candidates = {system,
                              QStringLiteral("DejaVu Sans Mono"),
                              QStringLiteral("Liberation Mono"),
                              QStringLiteral("Cousine"),
                              QStringLiteral("FreeMono"),
                              QStringLiteral("Courier New")};
    candidates += QFontDatabase::families(QFontDatabase::Latin);
    // Asking for a face that is not installed does not fail: Qt substitutes another, and QFontInfo
    // describes the substitute. Both the pitch test and the returned name therefore concern the
    // face that will really be drawn, not the one asked for.
    for (const QString& family : candidates)
        if (const QFontInfo resolved{QFont(family)}; resolved.fixedPitch())
            return resolved.family();
    // Reached only when no candidate resolves to a fixed pitch; the style rule still gets a family
    // name to put in its second place.
    return system;
}

// MONO comes first in the rule and the fallback second, so the fallback is used only where MONO
// cannot be found. The names are quoted because a family name may contain spaces.
QString mono_style() {
    // The application sheet sets a font family on every widget, which beats a font set in code, so
    // the monospace face needs a rule of its own.
    return QString("QPlainTextEdit { font-family: \"%1\", \"%2\"; font-size: 10pt; }")
        .arg(QString::fromUtf8(MONO), fixed_fallback());
}

} // namespace

// Runs once. Widgets are created without a parent and are adopted when their layout, scroll area
// or tab widget is attached to the page, which then destroys them with itself.
void ScannerPage::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(30, 30, 30, 30);
    root->setSpacing(20);

    // Header: title column and the three actions.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(_named_label("Escáner de Documentos", "PageTitle"));
    titles->addWidget(_named_label(
        QString::fromUtf8("Pasaportes, DNI e identificaciones de cualquier país · MRZ, PDF417 y OCR"),
        "SubTitle"));
    header->addLayout(titles);
    header->addStretch();
    auto* open_btn = new QPushButton(QString::fromUtf8("Abrir imagen…"));
    connect(open_btn, &QPushButton::clicked, this, [this] { this->win->open_image(); });
    auto* new_btn = new QPushButton("Nuevo escaneo");
    connect(new_btn, &QPushButton::clicked, this, [this] { this->win->new_scan(); });
    auto* scan_btn = new QPushButton(QString::fromUtf8("◉  Capturar ahora"));
    scan_btn->setObjectName("PrimaryBtn");
    connect(scan_btn, &QPushButton::clicked, this, [this] { this->win->scan_now(); });
    for (QPushButton* b : {open_btn, new_btn, scan_btn}) {
        b->setCursor(Qt::PointingHandCursor);
        header->addWidget(b);
    }
    root->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(20);

    // Camera card.
    auto [cam_card, cam_lay] = card();
    auto* cam_head = new QHBoxLayout;
    cam_head->addWidget(_named_label(QString::fromUtf8("CÁMARA"), "CardTitle"));
    cam_head->addStretch();
    cam_info = _named_label("", "SettingHint");
    cam_head->addWidget(cam_info);
    cam_lay->addLayout(cam_head);
    preview = new PreviewLabel;
    // The stretch gives the preview the card's spare height; `show_frame` scales each picture to
    // whatever size results.
    cam_lay->addWidget(preview, 1);
    status = _named_label(QString::fromUtf8("Iniciando…"), {}, true);
    cam_lay->addWidget(status);
    cam_lay->addWidget(_named_label(
        QString::fromUtf8(
            "Muestre el documento a la cámara en cualquier posición: se localiza solo. Muestre las "
            "dos caras para leer también el domicilio y demás datos impresos. Evite reflejos."),
        "SettingHint", true));
    // The cards share the width 5 to 4: 1800 px, spacing aside, become 1000 and 800. Below 1170 px
    // the four parts would be less than the result card's 520 px minimum, so that card stops
    // shrinking and the camera card gives way.
    body->addWidget(cam_card, 5);

    // Result card.
    auto [res_card, res_lay] = card();
    res_card->setMinimumWidth(520);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    face = _named_label("Sin foto", "Face");
    // A fixed size keeps the header still when a photo replaces the text. `show_session` derives
    // the photo's bounds from it, so a change here carries over.
    face->setFixedSize(104, 132);
    face->setAlignment(Qt::AlignCenter);
    top->addWidget(face);

    auto* info = new QVBoxLayout;
    info->setSpacing(6);
    info->addWidget(_named_label("TITULAR", "CardTitle"));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    tile_name = new NameTile("NOMBRE");
    tile_surname = new NameTile("APELLIDOS");
    tiles->addWidget(tile_name, 1);
    tiles->addWidget(tile_surname, 1);
    info->addLayout(tiles);
    doc = _named_label("Esperando documento", "HolderDoc", true);
    info->addWidget(doc);

    auto* badge_row = new QHBoxLayout;
    badge = new QLabel;
    badge->hide();
    badge_row->addWidget(badge);
    badge_row->addStretch();
    copy_all = new QPushButton(QString::fromUtf8("⧉  Copiar todo"));
    copy_all->setObjectName("CopyBtn");
    copy_all->setCursor(Qt::PointingHandCursor);
    // Stays disabled until `show_session` finds a name or a row to copy.
    copy_all->setEnabled(false);
    copy_all->setFixedWidth(130);
    connect(copy_all, &QPushButton::clicked, this, &ScannerPage::_copy_all);
    badge_row->addWidget(copy_all);
    info->addLayout(badge_row);
    missing = _named_label("", {}, true);
    missing->hide();
    info->addWidget(missing);
    info->addStretch();
    top->addLayout(info, 1);
    res_lay->addLayout(top);

    tabs = new QTabWidget;
    fields_scroll = new QScrollArea;
    // Lets the host widget follow the viewport's width and grow with rows added later; otherwise
    // it would keep its own size.
    fields_scroll->setWidgetResizable(true);
    fields_scroll->setFrameShape(QFrame::NoFrame);
    fields_host = new QWidget;
    fields_lay = new QVBoxLayout(fields_host);
    fields_lay->setContentsMargins(0, 4, 6, 4);
    fields_lay->setSpacing(0);
    empty =
        _named_label(QString::fromUtf8("Los datos del documento aparecerán aquí.\nNo se guarda ningún dato."),
                     "SettingHint");
    empty->setAlignment(Qt::AlignCenter);
    // The stretch centres the placeholder in the whole tab. `clear` adds it back in the same way.
    fields_lay->addWidget(empty, 1);
    fields_scroll->setWidget(fields_host);
    tabs->addTab(fields_scroll, "Datos");

    raw = new QPlainTextEdit;
    raw->setReadOnly(true);
    raw->setFont(QFont(QString::fromUtf8(MONO), 10));
    raw->setStyleSheet(mono_style());
    tabs->addTab(raw, QString::fromUtf8("MRZ / Código"));
    ocr = new QPlainTextEdit;
    ocr->setReadOnly(true);
    tabs->addTab(ocr, "Texto OCR");
    res_lay->addWidget(tabs, 1);
    body->addWidget(res_card, 4);

    root->addLayout(body, 1);
    // Repeats the text given at creation in order to apply the "idle" pill style, so it must come
    // after `status` exists.
    set_status(QString::fromUtf8("Iniciando…"));
}

void ScannerPage::set_status(const QString& text, const QString& kind) {
    status->setText(text);
    status->setStyleSheet(_pill_style(kind, "10pt"));
}

// The only place that shows the badge, which starts hidden and is hidden again by `clear`.
void ScannerPage::_set_badge(const QString& text, const QString& kind) {
    badge->setText(text);
    badge->setStyleSheet(_pill_style(kind));
    badge->show();
}

// Leaves the layout with no items at all. The caller decides what goes in next: `clear` puts the
// placeholder back, `show_session` hides it and adds new rows.
void ScannerPage::_drop_rows() {
    // Detaching hides a row and takes it out of the layout at once; it is destroyed by the event loop.
    for (FieldRow* r : rows) {
        r->setParent(nullptr);
        r->deleteLater();
    }
    rows.clear();
    // The rows have left the layout by now, so this takes what remains: the trailing stretch or
    // the placeholder's item. `takeAt` hands over the item, which must be deleted, but not its
    // widget; `empty` is spared because it is used again.
    while (QLayoutItem* item = fields_lay->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != empty)
            w->deleteLater();
        delete item;
    }
}

void ScannerPage::clear() {
    _drop_rows();
    // Must follow `_drop_rows`, which would take it out again. Since that call also removes an
    // earlier placeholder item, clearing twice still leaves just one.
    fields_lay->addWidget(empty, 1);
    empty->show();
    copy_all->setEnabled(false);
    raw->setPlainText(QString());
    ocr->setPlainText(QString());
    tile_name->set_value(QString());
    tile_surname->set_value(QString());
    doc->setText("Esperando documento");
    badge->hide();
    missing->hide();
    // Releases the held pixels and forgets their address. Without this, the same photo arriving
    // again would count as already painted and "Sin foto" would stay.
    _face_src.reset();
    face->setPixmap(QPixmap());
    face->setText("Sin foto");
}

// With the name ANA, no surname and one row labelled "Número" holding X1, the result is "Nombre:
// ANA", a line break and "Número: X1". An empty name gives no line.
void ScannerPage::_copy_all() {
    QStringList lines;
    if (!tile_name->value.isEmpty())
        lines << "Nombre: " + tile_name->value;
    if (!tile_surname->value.isEmpty())
        lines << "Apellidos: " + tile_surname->value;
    for (const FieldRow* r : rows)
        lines << r->label + ": " + r->value;
    // With nothing to copy, the clipboard keeps its previous content and no confirmation appears.
    if (lines.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(lines.join('\n'), QClipboard::Clipboard);
    flash_copied(copy_all, QString::fromUtf8("⧉  Copiar todo"));
}

} // namespace docuvio::gui
