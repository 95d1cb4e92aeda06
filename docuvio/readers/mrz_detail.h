#pragma once
// The inner workings of the MRZ reader: translation tables for OCR confusions, the repair of a field
// against its check digit, and the format parsers. Only the mrz module and its tests use them.
#include "docuvio/readers/dates.h"
#include "docuvio/readers/mrz.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace docuvio::mrz {

using CharPair = std::pair<char16_t, char16_t>;

// Letters that OCR reads in place of digits -> those digits.
inline constexpr std::array<CharPair, 12> TO_DIGIT{{
    {u'O', u'0'},
    {u'Q', u'0'},
    {u'D', u'0'},
    {u'U', u'0'},
    {u'I', u'1'},
    {u'L', u'1'},
    {u'Z', u'2'},
    {u'A', u'4'},
    {u'S', u'5'},
    {u'G', u'6'},
    {u'T', u'7'},
    {u'B', u'8'},
}};

// Digits that OCR reads in place of letters -> those letters.
inline constexpr std::array<CharPair, 8> TO_ALPHA{{
    {u'0', u'O'},
    {u'1', u'I'},
    {u'2', u'Z'},
    {u'4', u'A'},
    {u'5', u'S'},
    {u'6', u'G'},
    {u'7', u'T'},
    {u'8', u'B'},
}};

// The swaps tried when a field fails its check digit. Deliberately narrower than the two tables
// above: only the confusions frequent enough to be worth a guess.
inline constexpr std::array<CharPair, 14> ambiguous{{
    {u'0', u'O'},
    {u'O', u'0'},
    {u'1', u'I'},
    {u'I', u'1'},
    {u'5', u'S'},
    {u'S', u'5'},
    {u'8', u'B'},
    {u'B', u'8'},
    {u'2', u'Z'},
    {u'Z', u'2'},
    {u'6', u'G'},
    {u'G', u'6'},
    {u'D', u'0'},
    {u'Q', u'0'},
}};

// Value of one character in a check digit: digits 0-9, letters 10-35, anything else 0.
int _char_value(char32_t c);

// Calls f(code point, UTF-16 index) for each character of `s`; an unpaired surrogate counts as one.
template <class F> void _for_each_code_point(QStringView s, F&& f) {
    for (qsizetype i = 0; i < s.size();) {
        char32_t c = s[i].unicode();
        const qsizetype at = i++;
        if (QChar::isHighSurrogate(c) && i < s.size() && s[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s[i++].unicode());
        f(c, at);
    }
}

// normalize_line of a text already upper-cased by the full mapping.
QString _normalize_upper(QStringView upper);

// `s` with every character translated through TO_DIGIT / TO_ALPHA.
QString _numeric(QStringView s);
QString _alpha(QStringView s);

// A field and its check digit after repair, and whether they now agree.
struct FixedField {
    QString value;
    QString digit;
    bool ok = false;
    friend bool operator==(const FixedField&, const FixedField&) = default;
};

// What may repair a field that fails its check digit. A field given as text (`image` false) may
// swap confusable characters (`ambiguous`). A field read from an image may take only characters the
// image supports: `positions` holds, for each character of the field and then for its digit, the
// characters supported there with their weights; empty when the reader gave no weights.
struct FieldSupport {
    bool image = false;
    std::span<const std::vector<CharWeight>> positions;
};

// The weight a recogniser must give a character at a position for a repair to put it there: below
// it, the image shows what was read and the check digit alone would choose the character.
inline constexpr float SUPPORT_MIN = 0.1f;
// Most swaps one repair makes. Every swap allowed multiplies the candidates that pass a one-in-ten
// check by chance: on text, where any confusable character may be the wrong one, a second swap
// repaired no more single misreads and made many more wrong numbers pass; an image narrows the
// candidates to the characters it supports.
inline constexpr int MAX_TEXT_SWAPS = 1;
inline constexpr int MAX_IMAGE_SWAPS = 2;
// How much better an image must support a passing repair than any other passing repair (the product of
// each swapped-in character's weight over the weight of the one it replaces) for the repair to be taken.
inline constexpr double REPAIR_MARGIN = 3.0;

// Repairs `value` against `digit`. The digit is always read as a digit, the value too when `numeric`
// is set (a date), and a numeric value never takes a letter. A field given as text takes the one
// candidate of a single swap of `ambiguous` that satisfies the digit, never a date, and none when two
// do. A field read from an image may take characters of real weight there (`SUPPORT_MIN`), up to
// MAX_IMAGE_SWAPS of them: of the field as read (when it passes) and the passing candidates, the one
// the image supports best, when it supports it REPAIR_MARGIN times better than any other; a field
// that passes as read but has a passing rival about as well supported fails. At most `max_variants`
// combinations are tried per number of swaps. Otherwise the field comes back as translated, with ok
// false.
FixedField _fix_field(QStringView value, QStringView digit, bool numeric = false, int max_variants = 256,
                      const FieldSupport& support = {});

// The texts a format parser cut out of the lines, fillers still in place.
struct RawFields {
    QString fmt;
    QString code;   // two characters
    QString issuer; // three characters
    QString names_field;
    QString number;
    QString nat; // three characters
    QString dob; // YYMMDD
    QString sex; // one character
    QString exp; // YYMMDD
    QString optional;
    QString personal;
    Checks checks;
    QStringList lines;
};

// Cleans the raw texts into a record.
MRZResult _build(const RawFields& raw);

// The two-line formats; `length` is 44 (TD3, MRV-A) or 36 (TD2, MRV-B). Lines must be normalised.
MRZResult _parse_td3_td2(QStringView l1, QStringView l2, qsizetype length);
MRZResult _parse_td3_td2(const ZoneLine& l1, const ZoneLine& l2, qsizetype length);
// The three-line identity-card format. Lines must be normalised.
MRZResult _parse_td1(QStringView l1, QStringView l2, QStringView l3);
MRZResult _parse_td1(const ZoneLine& l1, const ZoneLine& l2, const ZoneLine& l3);

// `line` cleaned with normalize_line; its support stays only where cleaning kept the length.
ZoneLine _normalized(const ZoneLine& line);

// Parses lines that are already normalised (blank ones dropped).
std::optional<MRZResult> _parse_normalized(const QStringList& lines);
std::optional<MRZResult> _parse_normalized(const std::vector<ZoneLine>& lines);

// Name field -> (surname, given names).
std::pair<QString, QString> _names(QStringView field);
// One sex character -> "M", "F" or "X" ("H" and "N" mean male).
QString _sex(QStringView c);

enum class DateKind { birth, expiry };
// YYMMDD -> calendar date with the century chosen for `kind`; absent when it is no date.
std::optional<Date> _parse_date(QStringView yymmdd, DateKind kind);

} // namespace docuvio::mrz
