#pragma once
// Machine-readable zones after ICAO Doc 9303: the alphabet and check digits, the repair of OCR
// confusions against the check digits, the five formats (TD1, TD2, TD3, MRV-A, MRV-B) and the search
// for a zone among OCR lines. Pure functions: malformed text gives an absent result, never an error.
#include "docuvio/readers/fieldmap.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace docuvio::mrz {

// One parsed machine-readable zone.
struct MRZResult {
    QString format;        // "TD1", "TD2", "TD3", "MRV-A" or "MRV-B"
    QString document_type; // Spanish document type
    QString document_code;
    QString issuing_country;
    QString issuing_country_name;
    QString surname;
    QString given_names;
    QString document_number;
    QString nationality;
    QString nationality_name;
    QString birth_date;  // ISO date, or the six characters as repaired
    QString sex;         // "M", "F" or "X"
    QString expiry_date; // ISO date, or the six characters as repaired
    QString optional_data;
    QString personal_number;
    std::optional<bool> expired; // absent when the expiry date is no calendar date
    Checks checks;               // check name -> passed
    QStringList raw_lines;       // the lines that were parsed

    // Every check present and passed.
    bool valid() const;
    // Number of passed checks (0 to 5).
    int score() const;
    // Every field under its name in field order, then `valid`; a fresh map owned by the caller.
    FieldMap to_dict() const;

    friend bool operator==(const MRZResult&, const MRZResult&) = default;
};

// The MRZ alphabet: one or more of "A"-"Z", "0"-"9" and the filler "<", nothing else.
const QRegularExpression& MRZ_CHARS();

// First character of the document code -> Spanish document type; any other code is a travel document.
inline constexpr std::array<std::pair<char16_t, std::u16string_view>, 7> DOC_TYPES{{
    {u'P', u"Pasaporte"},
    {u'I', u"Documento de identidad"},
    {u'A', u"Documento de identidad"},
    {u'C', u"Documento de identidad"},
    {u'V', u"Visado"},
    {u'R', u"Permiso de residencia"},
    {u'D', u"Permiso de conducir"},
}};
inline constexpr std::u16string_view DEFAULT_DOC_TYPE = u"Documento de viaje";

// The ICAO check digit of `data` (weights 7, 3, 1; letters count 10-35, anything else 0): "0"-"9".
QString check_digit(QStringView data);
// Whether `digit` checks `data`. A filler digit accepts only an empty or all-filler field.
bool is_valid(QStringView data, QStringView digit);

// `line` padded with fillers or shortened to exactly `length` characters. A surplus is taken from
// runs of fillers first (right to left, each down to two) before any data is cut.
QString fit_length(QStringView line, qsizetype length);

// A character that an image supports at one position of a zone line, with the weight the recogniser
// gave it there (0 to 1).
struct CharWeight {
    char16_t ch = 0;
    float weight = 0;
    friend bool operator==(const CharWeight&, const CharWeight&) = default;
};

// One line of a zone and where it came from. A line given as text (a voted line, a typed one) has no
// support. A line read from an image has support: for each character of `text`, the characters the
// image supports at that position, the one read among them; a reader that gives no weights leaves
// it empty, and then the image supports only what was read.
struct ZoneLine {
    QString text;
    std::optional<std::vector<std::vector<CharWeight>>> support;
};

// Two or three OCR lines in reading order -> the zone they form, or absent when they fit no format.
// parse_zone takes the lines with where they came from. A field failing its check digit is repaired only
// where the repair is sound: a line given as text lets a document number take the one repair of fewest swaps
// of confusable characters that satisfies its digit (none when two do); a line read from an image lets a
// field take only characters the image gave real weight; a date never takes a letter.
std::optional<MRZResult> parse_mrz(const QStringList& lines);
std::optional<MRZResult> parse_zone(const std::vector<ZoneLine>& lines);

// The first valid run of candidate lines among `text_lines` (top to bottom), else the best-scoring one;
// find_zone takes the lines with where they came from.
std::optional<MRZResult> find_mrz(const QStringList& text_lines);
std::optional<MRZResult> find_zone(const std::vector<ZoneLine>& lines);

// Whether a line looks like an MRZ line that holds fillers.
bool looks_like_mrz(QStringView text);
// Whether a line looks like the lower line of a TD3 zone even without fillers.
bool _is_mrz_line2(QStringView text);

// One OCR line cleaned into the MRZ alphabet.
QString normalize_line(QStringView text);

} // namespace docuvio::mrz
