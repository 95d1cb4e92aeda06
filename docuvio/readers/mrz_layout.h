#pragma once
// What each position of a zone line may hold in each format, for reading a line whose characters are
// not known yet: the classes of its fields (letters, digits, fillers), and where the name field lies.
// The parsers' field table read the other way.
#include <QString>

#include <vector>

namespace docuvio::mrz {

struct LineLayout {
    // For each position, every character it may hold, and whether a check digit covers it (the check
    // digits themselves included).
    std::vector<QString> allowed;
    std::vector<bool> checked;
    // The name field, positions [names_begin, names_end); empty when equal.
    qsizetype names_begin = 0;
    qsizetype names_end = 0;
    qsizetype length() const { return static_cast<qsizetype>(allowed.size()); }
};

// The lines, top to bottom, of the zone formats whose lines have `length` characters: 30 (TD1, three
// lines), 36 (TD2 and MRV-B) or 44 (TD3 and MRV-A); a visa's lower line ends in optional data without
// check digits. Empty for any other length.
const std::vector<LineLayout>& zone_layout(qsizetype length, bool visa = false);

// The name fields of `length` characters a zone may hold for a holder whose names the document prints
// as `surname` and `given_names`: the names written as zones write them (letters without marks, with
// "Ä", "Ö", "Ü", "Å", "Æ", "Ø", "Œ", "ß", "Þ" as two letters, or each umlaut and "Å" as its bare letter
// as some issuers write them), each name joined to the next by a filler, two fillers between the
// surname and the given names, fillers to the end, cut at `length`. Distinct fields only; none for an
// empty surname.
std::vector<QString> name_fields(QStringView surname, QStringView given_names, qsizetype length);

// The lengths of the formats' lines with `lines` lines, longest first: {30} for three lines, {44, 36}
// for two; empty otherwise.
std::vector<qsizetype> zone_line_lengths(qsizetype lines);

} // namespace docuvio::mrz
