#pragma once
// The copyable widgets of the result card: a data row, a name tile, and the check-mark feedback that
// every copy button of the window shows for a moment after copying.
#include <QFrame>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace docuvio::gui {

// One row of the data tab: label, selectable value (red when marked bad) and a copy button.
class FieldRow : public QFrame {
public:
    FieldRow(const QString& label, const QString& value, bool bad = false, QWidget* parent = nullptr);

    // Shows a new value and marking; the style is re-applied only when the marking changes.
    void set_value(const QString& value, bool bad = false);
    // Puts the value on the clipboard and flashes the button.
    void copy();
    // The marking the value label carries now.
    bool bad() const;

    std::optional<QString> key; // the field key; set by the session view
    const QString label;
    QString value;
    QLabel* val;
    QPushButton* btn;
};

// A header tile for the given names or the surname: caption, value ("—" when none), copy button.
class NameTile : public QFrame {
public:
    explicit NameTile(const QString& caption, QWidget* parent = nullptr);

    // A missing value shows the empty state; the value already shown is left untouched.
    void set_value(const std::optional<QString>& value);
    void copy();

    QString value;
    QLabel* lbl;
    QPushButton* btn;
};

// Shows the copied check mark on `btn` for 1.2 s, then its resting text again.
void flash_copied(QPushButton* btn, const QString& resting);

} // namespace docuvio::gui
