/*
 * Builds the copyable rows and tiles of the result card and the check-mark feedback of their copy
 * buttons. A click puts the stored value on the clipboard and starts flash_copied, which marks the
 * button and hands its own undoing to _schedule. That goes through a replaceable scheduler, so a
 * ScopedScheduler can step the feedback without a real timer. Looks that depend on a state are
 * dynamic properties, and each change of one is followed by a repolish.
 */
#include "docuvio/desktop/copy_widgets.h"

#include "docuvio/desktop/gui_detail.h"
#include "docuvio/desktop/style.h"
#include "docuvio/readers/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace docuvio::gui {

namespace {

// Also a marker: NameTile::set_value compares the label with it to tell the empty state from a
// shown value.
const QString kEmptyMark = QString::fromUtf8("—");

// Holds the replacement in force; an empty function means the Qt timer is used.
Scheduler& scheduler() {
    static Scheduler s;
    return s;
}

} // namespace

// With the timer, Qt drops the action if context is destroyed before the delay ends.
void _schedule(QObject* context, int ms, std::function<void()> action) {
    if (scheduler())
        scheduler()(context, ms, std::move(action));
    else
        QTimer::singleShot(ms, context, std::move(action));
}

// Keeps the scheduler it displaces, so nested instances must end in reverse order to restore the
// right one.
ScopedScheduler::ScopedScheduler(Scheduler fake) : previous_(std::exchange(scheduler(), std::move(fake))) {}
ScopedScheduler::~ScopedScheduler() { scheduler() = std::move(previous_); }

// The resting text is passed in because a button clicked during a flash already shows the check
// mark. Its length picks the mark: the one-character tile icon gets a bare check, the longer row
// caption gets the word too.
void flash_copied(QPushButton* btn, const QString& resting) {
    btn->setText(text::length(resting) <= 2 ? QString::fromUtf8("✔") : QString::fromUtf8("✔  Copiado"));
    btn->setProperty("copied", true);
    repolish(btn);
    // The button may be gone by then (its row replaced, the window closed): the guard drops the action.
    QPointer<QPushButton> guard(btn);
    _schedule(btn, 1200, [guard, resting] {
        if (!guard)
            return;
        guard->setText(resting);
        guard->setProperty("copied", false);
        repolish(guard);
    });
}

FieldRow::FieldRow(const QString& label, const QString& value, bool bad, QWidget* parent)
    : QFrame(parent), label(label), value(value) {
    setObjectName("FieldRow");
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(4, 8, 4, 8);
    lay->setSpacing(12);

    auto* caption = new QLabel(label);
    caption->setObjectName("FieldLabel");
    caption->setFixedWidth(132);
    caption->setWordWrap(true);
    lay->addWidget(caption);

    val = new QLabel;
    val->setObjectName("FieldValue");
    val->setWordWrap(true);
    val->setTextInteractionFlags(Qt::TextSelectableByMouse);
    val->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lay->addWidget(val, 1);
    // Needs val, but not btn, which does not exist yet.
    set_value(value, bad);

    btn = new QPushButton(QString::fromUtf8("⧉  Copiar"));
    btn->setObjectName("CopyBtn");
    btn->setFixedWidth(104);
    btn->setCursor(Qt::PointingHandCursor);
    connect(btn, &QPushButton::clicked, this, &FieldRow::copy);
    lay->addWidget(btn);
}

void FieldRow::set_value(const QString& v, bool bad) {
    value = v;
    val->setText(v);
    const QVariant current = val->property("bad");
    // On the first call the property is unset, so the style is applied even when bad is false.
    if (!current.isValid() || current.toBool() != bad) {
        val->setProperty("bad", bad);
        repolish(val);
    }
}

bool FieldRow::bad() const { return val->property("bad").toBool(); }

void FieldRow::copy() {
    QGuiApplication::clipboard()->setText(value);
    flash_copied(btn, QString::fromUtf8("⧉  Copiar"));
}

NameTile::NameTile(const QString& caption, QWidget* parent) : QFrame(parent) {
    setObjectName("NameTile");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 8, 8, 10);
    lay->setSpacing(2);

    auto* head = new QHBoxLayout;
    auto* cap = new QLabel(caption);
    cap->setObjectName("TileCaption");
    head->addWidget(cap);
    head->addStretch();
    btn = new QPushButton(QString::fromUtf8("⧉"));
    btn->setObjectName("CopyBtn");
    btn->setToolTip("Copiar " + caption.toLower());
    btn->setProperty("tile", true);
    btn->setFixedSize(34, 28);
    btn->setCursor(Qt::PointingHandCursor);
    connect(btn, &QPushButton::clicked, this, &NameTile::copy);
    head->addWidget(btn);
    lay->addLayout(head);

    lbl = new QLabel(kEmptyMark);
    lbl->setObjectName("TileValue");
    lbl->setWordWrap(true);
    lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lay->addWidget(lbl);
    // Value and text are both empty here, yet the label shows the mark, so set_value runs through
    // and disables the button.
    set_value(QString());
}

void NameTile::set_value(const std::optional<QString>& v) {
    const QString text = v.value_or(QString());
    // Called on every repaint of the session: an unchanged value must not reset a selection.
    if (text == value && lbl->text() != kEmptyMark)
        return;
    value = text;
    lbl->setText(text.isEmpty() ? kEmptyMark : text);
    btn->setEnabled(!text.isEmpty());
}

void NameTile::copy() {
    // The button is disabled when empty, but copy() can be called directly; the clipboard then
    // keeps its content.
    if (value.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(value);
    flash_copied(btn, QString::fromUtf8("⧉"));
}

} // namespace docuvio::gui
