/*
 * Checks the copy feedback of FieldRow and NameTile on a clock moved by hand. While a FakeTimers
 * exists, the delayed action a copy asks for lands in its list instead of a real timer, and
 * advance runs it once its due time is reached. A test therefore creates FakeTimers before it
 * copies, then reads the clipboard, the button text and the palette colours between steps. The
 * clipboard is shared by the whole application, so tests clear or fill it before relying on its
 * content.
 */
#include "docuvio/desktop/copy_widgets.h"
#include "docuvio/desktop/gui_detail.h"
#include "qt_app.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace docuvio::gui {
namespace {

using testing::qt_app;
using testing::text_color;

// A clock of our own for the copy feedback: timers fire when the test moves time on.
class FakeTimers {
public:
    FakeTimers()
        : scoped_([this](QObject*, int ms, std::function<void()> action) {
              // Stores an absolute due time: a 1200 ms request made at 1000 is due at 2200. The
              // QObject context is dropped, so destroying that object cancels nothing here.
              pending_.push_back({now_ + ms, std::move(action)});
          }) {}

    void advance(int ms) {
        now_ += ms;
        for (auto it = pending_.begin(); it != pending_.end();) {
            // An action due exactly now fires: one due at 1200 stays at 1199 and runs at 1200.
            if (it->due <= now_) {
                // Moved out first, because erase destroys the stored entry along with its
                // function.
                auto action = std::move(it->action);
                it = pending_.erase(it);
                action();
            } else {
                ++it;
            }
        }
    }
    size_t pending() const { return pending_.size(); }

private:
    struct Timer {
        int due;
        std::function<void()> action;
    };
    int now_ = 0;
    std::vector<Timer> pending_;
    // Declared last, so the list and the clock exist before the hook that writes to them and
    // outlive it.
    ScopedScheduler scoped_;
};

TEST(FieldRow, CopyPutsTheValueOnTheClipboardAndConfirmsFor1200Ms) {
    qt_app();
    FakeTimers timers;
    FieldRow row("Apellidos", "ERIKSSON");
    row.set_value("ERIKSSON\nSEGUNDO"); // copied as last given, line feeds and all
    QGuiApplication::clipboard()->clear();

    row.btn->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ERIKSSON\nSEGUNDO");
    EXPECT_EQ(row.btn->text(), u8("✔  Copiado"));
    EXPECT_EQ(text_color(row.btn, QPalette::ButtonText), QColor(SUCCESS));

    timers.advance(1199);
    EXPECT_EQ(row.btn->text(), u8("✔  Copiado"));
    timers.advance(1);
    EXPECT_EQ(row.btn->text(), u8("⧉  Copiar"));
    EXPECT_FALSE(row.btn->property("copied").toBool());
    EXPECT_EQ(text_color(row.btn, QPalette::ButtonText), QColor(ACCENT_HOVER));
}

TEST(FieldRow, EachCopySchedulesItsOwnReturnToRest) {
    qt_app();
    FakeTimers timers;
    FieldRow row("Sexo", "F");
    row.copy();
    timers.advance(1000);
    row.copy();
    timers.advance(200); // 1200 ms after the first copy
    EXPECT_EQ(row.btn->text(), u8("⧉  Copiar"));
    // A foreign text makes the second reset visible; without it the button would already show the
    // resting text.
    row.btn->setText("otro");
    timers.advance(1000); // 1200 ms after the second copy: back to the resting text again
    EXPECT_EQ(row.btn->text(), u8("⧉  Copiar"));
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(FieldRow, ARowDeletedBeforeItsFeedbackEndsIsLeftAlone) {
    qt_app();
    FakeTimers timers;
    auto* row = new FieldRow("Sexo", "F");
    row->copy();
    timers.advance(500);
    delete row;
    // FakeTimers still calls the action at 1200 ms, so the action itself has to notice that its
    // row is gone.
    timers.advance(700); // must not touch the destroyed button
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(FieldRow, BadMarkingShowsTheValueInTheDangerColour) {
    qt_app();
    FieldRow row("Fecha de nacimiento", "1974-08-12");
    // Compared as a QVariant because a property never set yields an invalid one, which toBool
    // would also turn into false.
    EXPECT_EQ(row.val->property("bad"), QVariant(false)); // set at construction
    EXPECT_EQ(text_color(row.val), QColor(TEXT_MAIN));

    row.set_value("1974-08-13", true);
    EXPECT_TRUE(row.bad());
    EXPECT_EQ(row.val->text(), "1974-08-13");
    EXPECT_EQ(text_color(row.val), QColor(DANGER));

    row.set_value("1974-08-12", false);
    EXPECT_EQ(text_color(row.val), QColor(TEXT_MAIN));
}

TEST(NameTile, EmptyAndFilledStatesAndCopy) {
    qt_app();
    FakeTimers timers;
    NameTile tile("NOMBRE");
    EXPECT_EQ(tile.btn->toolTip(), "Copiar nombre");
    EXPECT_EQ(tile.lbl->text(), u8("—"));
    EXPECT_FALSE(tile.btn->isEnabled());

    // A known text shows that the empty copy neither replaced nor cleared the clipboard.
    QGuiApplication::clipboard()->setText("antes");
    tile.copy(); // empty: neither clipboard nor feedback
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "antes");
    EXPECT_EQ(timers.pending(), 0u);

    tile.set_value(u8("ANNA MARIA"));
    EXPECT_EQ(tile.lbl->text(), "ANNA MARIA");
    EXPECT_TRUE(tile.btn->isEnabled());
    tile.btn->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ANNA MARIA");
    EXPECT_EQ(tile.btn->text(), u8("✔"));
    timers.advance(1200);
    EXPECT_EQ(tile.btn->text(), u8("⧉"));

    // The same value again touches nothing (a selection in the label survives).
    tile.lbl->setText("tocado");
    tile.set_value(u8("ANNA MARIA"));
    EXPECT_EQ(tile.lbl->text(), "tocado");

    tile.set_value(std::nullopt);
    EXPECT_EQ(tile.value, "");
    EXPECT_EQ(tile.lbl->text(), u8("—"));
    EXPECT_FALSE(tile.btn->isEnabled());
}

TEST(NameTile, CompactButtonKeepsItsLookWhenCopied) {
    qt_app();
    FakeTimers timers;
    NameTile tile("APELLIDOS");
    tile.set_value(u8("ERIKSSON"));
    // Style sheet fonts apply when a widget is polished, which normally waits until it is shown;
    // the comma expression forces that before the font is read.
    const QFont rest = (tile.btn->ensurePolished(), tile.btn->font());
    tile.copy();
    tile.btn->ensurePolished();
    EXPECT_EQ(tile.btn->font().pointSizeF(), 11.0);
    EXPECT_EQ(rest.pointSizeF(), 11.0);
    EXPECT_EQ(text_color(tile.btn, QPalette::ButtonText), QColor(SUCCESS));
}

} // namespace
} // namespace docuvio::gui
