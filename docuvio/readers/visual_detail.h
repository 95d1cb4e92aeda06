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

struct MonthName {
    std::string_view abbr;
    int month;
};

// Month abbreviations in Spanish, English, Italian, French, German and Portuguese. "JUIL" is listed
// so that the French July is not read as "JUI"(N), June.
inline constexpr MonthName _MONTHS[] = {
    {"ENE", 1},  {"JAN", 1},  {"GEN", 1},  {"FEB", 2},  {"FEV", 2},  {"MAR", 3},  {"MRZ", 3},  {"ABR", 4},
    {"APR", 4},  {"AVR", 4},  {"MAY", 5},  {"MAI", 5},  {"MAG", 5},  {"JUN", 6},  {"JUI", 6},  {"GIU", 6},
    {"JUL", 7},  {"JUIL", 7}, {"LUG", 7},  {"AGO", 8},  {"AUG", 8},  {"AOU", 8},  {"SEP", 9},  {"SET", 9},
    {"SEPT", 9}, {"OCT", 10}, {"OKT", 10}, {"OTT", 10}, {"NOV", 11}, {"DIC", 12}, {"DEC", 12}, {"DEZ", 12},
};

// The first date written day-month-year (or year-month-day with a four-digit year) in the text,
// as "YYYY-MM-DD"; absent when the first date-like run is no calendar date.
std::optional<QString> parse_date(QStringView text);

// The value of field `key` from the lines collected for it, or absent when nothing usable is left.
std::optional<QString> _clean(QStringView key, const QStringList& lines);

// Whether a text looks like a machine-readable-zone line (those boxes take no part in the visual zone).
bool _is_mrz(QStringView text);

} // namespace docuvio::visual
