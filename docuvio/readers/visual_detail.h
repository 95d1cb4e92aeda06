#pragma once
// Internals of the visual-zone reader, shared by its files and declared for its tests: the label
// table, the normal form's builder, the near-spelling matcher, label matching and value cleaning.
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual.h"
#include "docuvio/readers/visual_vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace docuvio::visual {

// ---- the normal form (visual_norm.cpp) ----

// Builds the normal form one folded character at a time. Any character other than A-Z, 0-9 and "/"
// is a gap; gaps become one blank between kept characters and vanish at both ends. Because the
// output only grows as input is fed, the normal form of every prefix of a text is at hand on the way.
class NormBuilder {
public:
    void feed(char32_t c) {
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'/';
        if (!kept) {
            gap_ = true;
            return;
        }
        if (gap_ && !out_.empty())
            out_.push_back(' ');
        out_.push_back(static_cast<char>(c));
        gap_ = false;
    }
    const std::string& out() const { return out_; }

private:
    std::string out_;
    bool gap_ = false;
};

// Upper case, compatibility decomposition and the dropping of combining marks all work character by
// character, so folding each character alone gives what folding the whole text gives.
template <class Emit> void fold(char32_t c, Emit&& sink) {
    if (c < 0x80) {
        sink(c >= U'a' && c <= U'z' ? c - 32 : c);
        return;
    }
    for (char32_t d : text::to_u32(text::fold_marks(text::upper(text::from_u32({&c, 1})))))
        sink(d);
}

// ---- the near-spelling matcher (visual_near.cpp) ----

// How many letters and digits a label or a normal form holds: its length without its blanks.
constexpr size_t letter_count(std::string_view label) {
    return label.size() - static_cast<size_t>(std::count(label.begin(), label.end(), ' '));
}

struct NearLabel {
    const LabelEntry* entry;
    size_t end; // where the label ends in n
};

// The label that the start of the normal form n spells most closely, misread by at most as many
// letters as its length allows (a label of field `translating` by one more: the text stands where its
// translation is printed); the first of least cost in ALL_LABELS order, or absent. `complete`: n is
// the normal form of the whole text, not of its start.
std::optional<NearLabel> nearest_label(std::string_view n, bool complete, std::optional<Field> translating);

// ---- label matching (visual_labels.cpp) ----

// match_label for a text that stands where the translation of a label of field `key` is printed (after
// that label and a "/", or right under it): the labels of `key` are read with a misread letter more.
std::optional<LabelMatch> _match_translation(QStringView text, QStringView key);

// The value after `lbl` at the start of `text`, with any further labels (translations) cut away.
QString _strip_after_label(QStringView text, QStringView lbl);

// ---- value cleaning (visual_values.cpp) ----

// The value of field `key` from the lines collected for it, or absent when nothing usable is left.
std::optional<QString> _clean(QStringView key, const QStringList& lines);

// ---- the reader (visual.cpp) ----

// Whether a text looks like a machine-readable-zone line (those boxes take no part in the visual zone).
bool _is_mrz(QStringView text);

} // namespace docuvio::visual
