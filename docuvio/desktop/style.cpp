/*
 * Produces the program's look: the style sheet text, the status colours, the window icon and small
 * factories for styled widgets. Two constant tables feed build_stylesheet, which replaces the
 * placeholders in each rule with palette colours and with a file path under ASSETS(). STYLESHEET()
 * therefore depends on ASSETS(); both compute their value on the first call and keep it. The
 * factories set object names that the #Name selectors of the sheet match, so a name changed on one
 * side must change on the other.
 */
#include "docuvio/desktop/style.h"

#include "docuvio/desktop/gui_detail.h"
#include "docuvio/platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include <filesystem>

namespace docuvio::gui {

namespace {

// Status kind -> (text colour, background colour).
struct KindColors {
    // The key that _pill_style looks up; the comparison is exact and case-sensitive.
    const char* kind;
    const char* text;
    const char* background;
};
// Order matters here: IDLE_COLORS takes entry 3, "idle", by position, so an entry inserted before
// it would turn the fallback into another kind.
constexpr KindColors KIND_COLORS[] = {
    {"ok", SUCCESS, SUCCESS_DIM},      {"warn", WARNING, WARNING_DIM},       {"err", DANGER, DANGER_DIM},
    {"idle", TEXT_MUTED, PANEL_LIGHT}, {"accent", ACCENT_HOVER, ACCENT_DIM},
};
// What a kind outside the table looks like.
constexpr const KindColors& IDLE_COLORS = KIND_COLORS[3];

// One style-sheet rule before its colours are filled in. The declarations end without a semicolon,
// because build_stylesheet adds the last one. A colour outside the palette is written out in the
// rule, like the #050507 behind the preview.
struct Rule {
    const char* selector;
    const char* declarations; // "{NAME}" stands for a palette colour
};

// One rule per line; an empty selector marks the blank line between groups.
constexpr Rule kRules[] = {
    {"QWidget",
     "background-color: {APP_BG}; color: {TEXT_MAIN}; font-family: \"Segoe UI\", \"Inter\", sans-serif; "
     "font-size: 10pt"},
    {"QScrollArea, QScrollArea > QWidget > QWidget, QLabel", "background-color: transparent"},
    {"QScrollBar:vertical", "background: transparent; width: 10px; margin: 0"},
    {"QScrollBar::handle:vertical", "background: {BORDER_HOVER}; border-radius: 5px; min-height: 40px"},
    {"QScrollBar::handle:vertical:hover", "background: {TEXT_MUTED}"},
    {"QScrollBar::add-line, QScrollBar::sub-line", "height: 0; width: 0"},
    {"QScrollBar::add-page, QScrollBar::sub-page", "background: transparent"},
    {"QScrollBar:horizontal", "background: transparent; height: 10px; margin: 0"},
    {"QScrollBar::handle:horizontal", "background: {BORDER_HOVER}; border-radius: 5px; min-width: 40px"},
    {"", ""},
    {"QWidget#SideBarWrap", "background-color: {APP_BG}; border-right: 1px solid {BORDER}"},
    {"QListWidget#SideBar", "background-color: transparent; border: none; outline: none"},
    {"QListWidget#SideBar::item",
     "padding: 12px 20px; margin: 4px 12px; border-radius: 8px; color: {TEXT_MUTED}; font-weight: 600; "
     "font-size: 11pt; background-color: transparent"},
    {"QListWidget#SideBar::item:hover", "background-color: {PANEL_BG}; color: {TEXT_MAIN}"},
    {"QListWidget#SideBar::item:selected", "background-color: {ACCENT_DIM}; color: {ACCENT}"},
    {"QLabel#Brand", "font-size: 14pt; font-weight: 800; letter-spacing: 1px"},
    {"QLabel#BrandSub", "color: {TEXT_MUTED}; font-size: 9.5pt; font-weight: 600"},
    {"QLabel#SideFooter", "color: {TEXT_MUTED}; font-size: 8.5pt"},
    {"", ""},
    {"QFrame#Card", "background-color: {PANEL_BG}; border: 1px solid {BORDER}; border-radius: 12px"},
    {"QFrame#Card QWidget", "background-color: transparent"},
    {"QLabel#Preview", "background-color: #050507; border-radius: 10px; color: {TEXT_MUTED}"},
    {"QLabel#CardTitle", "color: {TEXT_MUTED}; font-size: 9pt; font-weight: 700; letter-spacing: 1px"},
    {"", ""},
    {"QPushButton",
     "background-color: {PANEL_LIGHT}; border: 1px solid {BORDER}; border-radius: 8px; padding: 8px 16px; "
     "color: {TEXT_MAIN}; font-weight: 600"},
    {"QPushButton:hover", "background-color: {BORDER_HOVER}"},
    {"QPushButton:pressed", "background-color: {ACCENT}; border-color: {ACCENT}; color: #FFF"},
    {"QPushButton:disabled", "background-color: {PANEL_BG}; color: {TEXT_MUTED}; border-color: {BORDER}"},
    {"QPushButton#PrimaryBtn", "background-color: {ACCENT}; border: none; color: #FFF"},
    {"QPushButton#PrimaryBtn:hover", "background-color: {ACCENT_HOVER}"},
    {"QPushButton#CopyBtn", "background-color: {ACCENT_DIM}; border: 1px solid transparent; color: "
                            "{ACCENT_HOVER}; padding: 5px 12px; "
                            "border-radius: 6px; font-size: 9pt"},
    {"QPushButton#CopyBtn:hover", "border-color: {ACCENT}; color: {TEXT_MAIN}"},
    {"QPushButton#CopyBtn:pressed", "background-color: {ACCENT}; color: #FFF"},
    {"QPushButton#CopyBtn[copied=\"true\"]",
     "background-color: {SUCCESS_DIM}; color: {SUCCESS}; border-color: {SUCCESS}"},
    {"QPushButton#CopyBtn:disabled", "background-color: transparent; color: {BORDER_HOVER}"},
    {"QPushButton#CopyBtn[tile=\"true\"]", "padding: 0; font-size: 11pt"},
    {"", ""},
    {"QFrame#FieldRow", "background-color: transparent; border-bottom: 1px solid {BORDER}"},
    {"QLabel#FieldLabel", "color: {TEXT_MUTED}; font-size: 9.5pt; font-weight: 600"},
    {"QLabel#FieldValue",
     "background-color: transparent; border: none; padding: 2px 0; font-size: 10.5pt; font-weight: 700; "
     "color: {TEXT_MAIN}; selection-background-color: {ACCENT}"},
    {"QLabel#FieldValue[bad=\"true\"]", "color: {DANGER}"},
    {"", ""},
    {"QComboBox",
     "background-color: {PANEL_LIGHT}; border: 1px solid {BORDER}; border-radius: 6px; padding: 0 10px; "
     "color: {TEXT_MAIN}; min-height: 32px; font-size: 10pt"},
    {"QComboBox:hover", "border-color: {ACCENT}"},
    {"QComboBox::drop-down", "border: none; width: 22px; background: transparent"},
    {"QComboBox::down-arrow", "image: url(\"{ARROW}\"); width: 12px; height: 12px; margin-right: 8px"},
    {"QComboBox QAbstractItemView",
     "background-color: {PANEL_LIGHT}; border: 1px solid {BORDER}; border-radius: 6px; "
     "selection-background-color: {ACCENT}; color: {TEXT_MAIN}; outline: none; padding: 4px"},
    {"", ""},
    {"QCheckBox", "color: {TEXT_MAIN}; font-size: 10pt; spacing: 10px; padding: 4px"},
    {"QCheckBox::indicator", "width: 18px; height: 18px; border-radius: 5px; border: 1px solid "
                             "{BORDER_HOVER}; background: {PANEL_BG}"},
    {"QCheckBox::indicator:hover", "border-color: {ACCENT}"},
    {"QCheckBox::indicator:checked", "background: {ACCENT}; border-color: {ACCENT}"},
    {"", ""},
    {"QTabWidget::pane", "border: none; border-top: 1px solid {BORDER}"},
    {"QTabBar", "background: transparent"},
    {"QTabBar::tab",
     "background: transparent; color: {TEXT_MUTED}; padding: 10px 16px; margin-right: 4px; font-weight: 600; "
     "border: none; border-bottom: 2px solid transparent"},
    {"QTabBar::tab:hover", "color: {TEXT_MAIN}"},
    {"QTabBar::tab:selected", "color: {ACCENT}; border-bottom: 2px solid {ACCENT}"},
    {"QPlainTextEdit", "background-color: transparent; border: none; color: {TEXT_MAIN}; padding: 10px; "
                       "selection-background-color: {ACCENT}"},
    {"", ""},
    {"QDialog", "background-color: {APP_BG}"},
    {"QLineEdit",
     "background-color: {PANEL_BG}; border: 1px solid {BORDER}; border-radius: 8px; padding: 10px 14px; "
     "color: {TEXT_MAIN}; selection-background-color: {ACCENT}"},
    {"QLineEdit:focus", "border-color: {ACCENT}"},
    {"QLabel#PageTitle", "font-size: 18pt; font-weight: 800; color: {TEXT_MAIN}; letter-spacing: -0.5px"},
    {"QLabel#SubTitle", "color: {TEXT_MUTED}; font-size: 10pt"},
    {"QLabel#SettingLabel", "color: {TEXT_MAIN}; font-size: 11pt; font-weight: 600"},
    {"QLabel#SettingHint", "color: {TEXT_MUTED}; font-size: 9.5pt"},
    {"QFrame#NameTile", "background-color: {PANEL_LIGHT}; border: 1px solid {BORDER}; border-radius: 10px"},
    {"QFrame#NameTile QLabel", "background: transparent; border: none"},
    {"QLabel#TileCaption", "color: {TEXT_MUTED}; font-size: 8.5pt; font-weight: 700; letter-spacing: 1px"},
    {"QLabel#TileValue",
     "font-size: 13pt; font-weight: 800; color: {TEXT_MAIN}; selection-background-color: {ACCENT}"},
    {"QLabel#HolderDoc", "color: {TEXT_MUTED}; font-size: 10pt"},
    {"QLabel#Face",
     "background-color: {PANEL_LIGHT}; border: 1px solid {BORDER}; border-radius: 10px; color: {TEXT_MUTED}; "
     "font-size: 9pt"},
};

// Maps each placeholder to its colour. The braces are part of the key and keep {BORDER} from
// matching inside {BORDER_HOVER}, so the entries may stand in any order. A placeholder with no
// entry here would stay in the sheet as written, except {ARROW}, which build_stylesheet fills in
// itself.
constexpr std::pair<const char*, const char*> kPalette[] = {
    {"{APP_BG}", APP_BG},           {"{PANEL_BG}", PANEL_BG},
    {"{PANEL_LIGHT}", PANEL_LIGHT}, {"{BORDER_HOVER}", BORDER_HOVER},
    {"{BORDER}", BORDER},           {"{ACCENT_HOVER}", ACCENT_HOVER},
    {"{ACCENT_DIM}", ACCENT_DIM},   {"{ACCENT}", ACCENT},
    {"{TEXT_MAIN}", TEXT_MAIN},     {"{TEXT_MUTED}", TEXT_MUTED},
    {"{DANGER}", DANGER},           {"{SUCCESS_DIM}", SUCCESS_DIM},
    {"{SUCCESS}", SUCCESS},
};

// Joins kRules into one text, a line for each rule. The row for QScrollBar::handle:vertical:hover,
// for example, comes out as "QScrollBar::handle:vertical:hover { background: #8B8B9E; }".
QString build_stylesheet() {
    // The style-sheet parser wants a URL of forward slashes; a drive letter stays in front.
    const QString arrow = QDir::fromNativeSeparators(ASSETS() + QDir::separator() + "chevron-down.svg");
    QString out = "\n";
    // Table order is kept because it decides ties: of two matching rules with equally specific
    // selectors, the later one wins. That is how a copy button with copied="true" keeps its
    // SUCCESS border while hovered, although the :hover rule asks for ACCENT.
    for (const Rule& r : kRules) {
        // The first character of an empty string is its terminator, so this catches the separator
        // rows; their declarations are not read.
        if (!*r.selector) {
            out += "\n";
            continue;
        }
        // replace() edits the string in place, so each rule works on its own copy and the table
        // stays constant.
        QString decl = QString::fromUtf8(r.declarations);
        for (const auto& [name, value] : kPalette)
            decl.replace(QLatin1String(name), QLatin1String(value));
        // Done after the palette loop, so the inserted path is not itself searched for colour
        // placeholders.
        decl.replace(QLatin1String("{ARROW}"), arrow);
        out += QString::fromUtf8(r.selector) + " { " + decl + "; }\n";
    }
    return out;
}

} // namespace

// The lambda runs once, on the first call, and later calls return the same string. A folder that
// appears or moves while the program runs is not looked up again.
const QString& ASSETS() {
    static const QString path = [] {
        std::error_code ec;
        const auto folder = platform::executable_dir() / "docuvio" / "assets";
        // weakly_canonical resolves the part of the path that exists and appends the rest, so a
        // missing asset folder is not an error at this point. The ec overload reports failure
        // without throwing; the fallback below then makes the path absolute but leaves links
        // unresolved.
        auto resolved = std::filesystem::weakly_canonical(folder, ec);
        if (ec)
            resolved = std::filesystem::absolute(folder, ec);
        return QString::fromStdString(resolved.string());
    }();
    return path;
}

// The reference stays valid until the program's static objects are destroyed, so callers need no
// copy of their own.
const QString& STYLESHEET() {
    static const QString sheet = build_stylesheet();
    return sheet;
}

// Returns a complete sheet for one label, separate from the application's sheet. `size` is
// inserted as it stands and must carry its unit: "ok" with "9pt" gives the colour #43B581 on
// rgba(67, 181, 129, 0.15) and "font-size: 9pt".
QString _pill_style(const QString& kind, const QString& size) {
    // Starting from the idle colours lets an unknown or empty kind fall through the search without
    // a check of its own.
    const KindColors* colors = &IDLE_COLORS;
    for (const KindColors& c : KIND_COLORS)
        if (kind == QLatin1String(c.kind))
            colors = &c;
    // The three values go into a single arg() call, which fills %1 to %3 in one pass, so a percent
    // sign inside a value is not taken for a placeholder.
    return QString("QLabel { color: %1; background-color: %2; border-radius: 8px; padding: 6px 12px; "
                   "font-weight: 700; font-size: %3; }")
        .arg(QLatin1String(colors->text), QLatin1String(colors->background), size);
}

// The caller must put the frame into a layout or give it a parent, or nothing will delete it. The
// layout belongs to the frame and goes with it. The margins and spacing set here are defaults that
// a caller may override through the returned layout.
std::pair<QFrame*, QVBoxLayout*> card() {
    auto* frame = new QFrame;
    frame->setObjectName("Card");
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(18, 16, 18, 16);
    lay->setSpacing(10);
    return {frame, lay};
}

// Collects the files found in `folder` into one icon, from which Qt picks a fitting size when it
// draws. Files that are absent are skipped, so a partial set still works.
QIcon _app_icon(const QString& folder) {
    QIcon icon;
    for (const char* name : {"NubralLogo.ico", "NubralLogo-256.png", "NubralLogo-128.png"}) {
        const QString path = QDir(folder).filePath(name);
        // The check is needed because addFile makes an icon non-null even when the file does not
        // exist; without it, callers could not recognise an empty result through isNull().
        if (QFileInfo::exists(path))
            icon.addFile(QDir::toNativeSeparators(path));
    }
    return icon;
}

// Builds the icon anew on each call, checking the files again; only the folder path is cached.
QIcon app_icon() { return _app_icon(ASSETS()); }

// The label has no parent, so the caller must add it to a layout or otherwise take ownership. With
// an empty name no #Name rule applies, and the label keeps the general QLabel look.
QLabel* _named_label(const QString& text, const QString& object_name, bool wrap) {
    auto* l = new QLabel(text);
    if (!object_name.isEmpty())
        l->setObjectName(object_name);
    l->setWordWrap(wrap);
    return l;
}

// Qt does not re-evaluate selectors such as [copied="true"] or [bad="true"] when a property
// changes, so the old look would remain without this call. Set the property first, then call this.
// `w` must not be null, and child widgets are not repolished here.
void repolish(QWidget* w) {
    // unpolish comes first to drop the styling already applied, so that polish evaluates the rules
    // against the new property value.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

} // namespace docuvio::gui
