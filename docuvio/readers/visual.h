#pragma once
// The printed (visual) zone of a document: the normal form in which printed texts are compared, the
// labels that printed texts begin with, and the fields read from OCR text boxes by their labels.
#include "docuvio/readers/fieldmap.h"
#include "docuvio/readers/textbox.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace docuvio::visual {

// The normal form of a printed text: full upper case, compatibility decomposition without combining
// marks, every run of characters other than A-Z, 0-9, "/" and the blank turned into one blank,
// blanks collapsed and trimmed. "Nº DE SOPORTE" -> "N DE SOPORTE", "Łódź" -> "ODZ". Thread-safe.
QString norm(QStringView text);

struct LabelMatch {
    QString key;   // field key of the label
    QString value; // the rest of the text after the label and any translations of it, as written
};

// The label the text begins with (the longest that fits, followed by a blank or "/" in normal form,
// or ending it) and the value written after it on the same line; absent when none. A label is also
// read as the OCR gives it: with the blanks between its words lost ("PLACEOFBIRTH") or glued to its
// translation; at the very end of the text and failing any other label, with its last letter clipped
// ("NATIONALIT"); failing all of these, a long label with a letter or two misread ("NATIONALIIY",
// "LIEU OE NAISSANCE"). Its translations, a "/" misread as I between them, the words that lengthen
// it before its translation ("INDIRIZZO DI RESIDENZA / RESIDENCE") and a note mark ("(f)") are label.
std::optional<LabelMatch> match_label(QStringView text);

// The printed fields found in the OCR boxes of one image (boxes in OCR order, told apart by their
// place in the list): value on the label's line, in the lines below it, or in the box to its right,
// cleaned by kind (ISO dates, capitals and digits for numbers, one letter for the sex). The words of
// a field's own labels are never its value, and the lines below end at the next label, also one the
// vocabulary lacks but its form shows. Never fails.
FieldMap extract_visual_fields(std::span<const TextBox> boxes);

} // namespace docuvio::visual
