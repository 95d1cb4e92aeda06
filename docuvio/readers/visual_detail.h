#pragma once
// Internals of the visual-zone reader, declared for its tests.
#include "docuvio/readers/visual.h"

#include <QStringList>

#include <optional>
#include <string_view>

namespace docuvio::visual {

struct LabelEntry {
    std::string_view label;
    std::string_view key;
};

// Every (label, key) pair, longest label first; equal lengths keep table order.
extern const std::array<LabelEntry, 139> _ALL;

// match_label for a text that stands where the translation of a label of field `key` is printed (after
// that label and a "/", or right under it): the labels of `key` are read with a misread letter more.
std::optional<LabelMatch> _match_translation(QStringView text, QStringView key);

// The value after `lbl` at the start of `text`, with any further labels (translations) cut away.
QString _strip_after_label(QStringView text, QStringView lbl);

// The value of field `key` from the lines collected for it, or absent when nothing usable is left.
std::optional<QString> _clean(QStringView key, const QStringList& lines);

// Whether a text looks like a machine-readable-zone line (those boxes take no part in the visual zone).
bool _is_mrz(QStringView text);

} // namespace docuvio::visual
