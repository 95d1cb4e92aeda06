// The five ICAO 9303 layouts: choosing the format from the lines, cutting out the fields, checking
// and repairing them against their check digits, and cleaning them into an MRZResult.
#include "docuvio/readers/countries.h"
#include "docuvio/readers/mrz_detail.h"
#include "docuvio/readers/text.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace docuvio::mrz {

namespace {

constexpr QChar FILLER(u'<');

// A check is named by the field its digit covers; the composite digit covers several.
const QString& DOCUMENT_NUMBER = field_key(Field::document_number);
// These references are bound during static initialisation. That works in any order of source files
// because field_key builds its strings on its first call and keeps them until the program ends.
const QString& BIRTH_DATE = field_key(Field::birth_date);
const QString& EXPIRY_DATE = field_key(Field::expiry_date);
const QString& PERSONAL_NUMBER = field_key(Field::personal_number);
const QString COMPOSITE = QStringLiteral("composite");

// Positions below are 0-based; the lines are normalised, so every character is one UTF-16 unit.
QString at(QStringView line, qsizetype pos, qsizetype n = 1) { return line.mid(pos, n).toString(); }

// Closes the gaps instead of marking them: "AB<12<" becomes "AB12". Used for codes and numbers,
// where a blank would be wrong.
QString without_fillers(QStringView s) {
    QString out = s.toString();
    out.remove(FILLER);
    return out;
}

// One blank per filler, so inner runs keep their width: "12<<3<" becomes "12", two blanks, "3".
// Only the ends are trimmed.
QString fillers_to_blanks(QStringView s) {
    QString out = s.toString();
    out.replace(FILLER, QChar(u' '));
    return text::strip(out);
}

// Every run of fillers becomes one blank, then the ends are trimmed.
QString collapse_fillers(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Only the first filler of a run writes a blank, judged by the character before it in the
        // source: "ANA<<<MARIA" gives "ANA MARIA".
        if (s[i] != FILLER)
            out.append(s[i]);
        else if (i == 0 || s[i - 1] != FILLER)
            out.append(QChar(u' '));
    }
    return text::strip(out);
}

// The characters of `s` up to, not including, its first filler.
QStringView up_to_filler(QStringView s) {
    // The result is a view into the caller's text, so that text must outlive it. Without a filler
    // the whole text is returned.
    const qsizetype i = s.indexOf(FILLER);
    return i < 0 ? s : s.left(i);
}

// `line` fitted to `length`. The support stays only where fitting left every character in its place.
ZoneLine fitted(const ZoneLine& line, qsizetype length) {
    // Support is copied first and emptied if the length changed. An emptied vector is not the same
    // as no support at all: support_of tells the two apart.
    ZoneLine out{fit_length(line.text, length), line.support};
    if (out.support && line.text.size() != length)
        out.support->clear();
    return out;
}

// What may repair the `n` characters from `pos` of `line` and the check digit after them.
FieldSupport support_of(const ZoneLine& line, qsizetype pos, qsizetype n) {
    // There are three outcomes. A line without support gives a default FieldSupport; one whose
    // support was emptied or does not align gives the flag with no positions; an aligned one gives
    // the flag and n + 1 positions, the last for the check digit. The span points into `line`,
    // which must stay alive while the result is used.
    if (!line.support)
        return {};
    FieldSupport s{true, {}};
    const auto& support = *line.support;
    if (support.size() == static_cast<size_t>(line.text.size()) && pos + n < line.text.size())
        s.positions = std::span(support).subspan(static_cast<size_t>(pos), static_cast<size_t>(n + 1));
    return s;
}

// The first row of DOC_TYPES whose letter equals the code's first character wins. An empty code,
// or a letter with no row, gets the default name.
QString document_type(QStringView code) {
    if (!code.isEmpty())
        for (const auto& [first, name] : DOC_TYPES)
            if (code[0] == first)
                return QStringView(name).toString();
    return QStringView(DEFAULT_DOC_TYPE).toString();
}

// The three two-digit numbers of an all-digits YYMMDD text (digits of any script).
std::optional<std::array<int, 3>> date_numbers(QStringView yymmdd) {
    // Only the first six characters are read below, hence the size test before indexing. A shorter
    // text takes the general path.
    const bool ascii = yymmdd.size() >= 6 && std::all_of(yymmdd.begin(), yymmdd.end(),
                                                         [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (ascii) { // what the zone gives; the general path below costs a few conversions
        auto two = [&](qsizetype i) {
            return (yymmdd[i].unicode() - u'0') * 10 + (yymmdd[i + 1].unicode() - u'0');
        };
        // "850214" gives 85, 2 and 14. Month and day limits are not tested here, so "991399" gives
        // 99, 13 and 99.
        return std::array<int, 3>{two(0), two(2), two(4)};
    }
    if (!text::is_all_digits(yymmdd))
        return std::nullopt;
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const auto v = text::to_int(text::slice(yymmdd, 2 * i, 2 * i + 2));
        if (!v)
            return std::nullopt;
        out[static_cast<size_t>(i)] = static_cast<int>(*v);
    }
    return out;
}

} // namespace

// all_of is true for an empty range, so the first test keeps a result with no checks from counting
// as valid.
bool MRZResult::valid() const {
    return !checks.empty() &&
           std::all_of(checks.begin(), checks.end(), [](const auto& e) { return e.second; });
}

// Totals depend on the format: with everything passed a TD3 scores 5, a TD1 or TD2 scores 4 and a
// visa 3, since visas have neither a personal number check nor a composite one.
int MRZResult::score() const {
    return static_cast<int>(
        std::count_if(checks.begin(), checks.end(), [](const auto& e) { return e.second; }));
}

// Every key is written even when its value is empty, and the order of these calls becomes the key
// order of the map.
FieldMap MRZResult::to_dict() const {
    FieldMap m;
    m.set(Field::format, format);
    m.set(Field::document_type, document_type);
    m.set(Field::document_code, document_code);
    m.set(Field::issuing_country, issuing_country);
    m.set(Field::issuing_country_name, issuing_country_name);
    m.set(Field::surname, surname);
    m.set(Field::given_names, given_names);
    m.set(Field::document_number, document_number);
    m.set(Field::nationality, nationality);
    m.set(Field::nationality_name, nationality_name);
    m.set(Field::birth_date, birth_date);
    m.set(Field::sex, sex);
    m.set(Field::expiry_date, expiry_date);
    m.set(Field::optional_data, optional_data);
    m.set(Field::personal_number, personal_number);
    // Three states survive here: true, false, and null when the expiry date could not be read.
    // Both arms are spelled as FieldValue so that the conditional has one type.
    m.set(Field::expired, expired ? FieldValue(*expired) : FieldValue(std::nullopt));
    m.set(Field::checks, checks);
    m.set(Field::raw_lines, raw_lines);
    m.set(Field::valid, valid());
    return m;
}

// The kind matters because a two-digit year needs a century, and births and expiries are resolved
// by separate functions. Text that is not all digits gives nothing.
std::optional<Date> _parse_date(QStringView yymmdd, DateKind kind) {
    const auto numbers = date_numbers(yymmdd);
    if (!numbers)
        return std::nullopt;
    const auto [yy, mm, dd] = *numbers;
    return kind == DateKind::birth ? zone_birth_date(yy, mm, dd) : zone_expiry_date(yy, mm, dd);
}

std::pair<QString, QString> _names(QStringView field) {
    // The first double filler separates surname from given names; single ones are blanks within a
    // name. "GARCIA<LOPEZ<<MARIA<JOSE<<<" gives "GARCIA LOPEZ" and "MARIA JOSE". With no separator
    // left after trimming, the whole text is the surname and the given names are empty.
    const QString trimmed = text::rstrip(field, u"<");
    const qsizetype split = trimmed.indexOf(u"<<");
    if (split < 0)
        return {collapse_fillers(_alpha(trimmed)), QString()};
    return {collapse_fillers(_alpha(QStringView(trimmed).left(split))),
            collapse_fillers(_alpha(QStringView(trimmed).mid(split + 2)))};
}

// Anything else, including a filler or an empty text, becomes "X", so the field is never empty.
QString _sex(QStringView c) {
    if (c == u"M" || c == u"H" || c == u"N")
        return QStringLiteral("M");
    if (c == u"F")
        return QStringLiteral("F");
    return QStringLiteral("X");
}

// Final step shared by all formats: it turns cut-out text into presentable values and copies the
// checks as they are, without recomputing any.
MRZResult _build(const RawFields& raw) {
    MRZResult r;
    std::tie(r.surname, r.given_names) = _names(raw.names_field);
    r.issuing_country = text::strip(without_fillers(_alpha(raw.issuer)));
    // An issuer made only of fillers, such as "<<<", is kept as printed rather than left empty.
    // Nationality has no such fallback and becomes empty. The country name lookups further down
    // use these cleaned codes, so they must come later.
    if (r.issuing_country.isEmpty())
        r.issuing_country = raw.issuer;
    r.nationality = text::strip(without_fillers(_alpha(raw.nat)));
    r.document_code = without_fillers(_alpha(raw.code));
    const auto birth = _parse_date(raw.dob, DateKind::birth);
    const auto expiry = _parse_date(raw.exp, DateKind::expiry);

    r.format = raw.fmt;
    r.document_type = document_type(r.document_code);
    r.issuing_country_name = countries::country_name(r.issuing_country);
    r.document_number = without_fillers(raw.number);
    r.nationality_name = countries::country_name(r.nationality);
    // A date that cannot be parsed stays visible as the zone's own six characters instead of ISO
    // form.
    r.birth_date = birth ? birth->iso() : raw.dob;
    r.sex = _sex(raw.sex);
    r.expiry_date = expiry ? expiry->iso() : raw.exp;
    r.optional_data = fillers_to_blanks(raw.optional);
    r.personal_number = text::strip(without_fillers(raw.personal));
    // Left unset without a readable expiry date, so an unknown date is not reported as "not
    // expired".
    if (expiry)
        r.expired = is_expired(*expiry);
    r.checks = raw.checks;
    r.raw_lines = raw.lines;
    return r;
}

// Both two-line sizes share columns 0 to 27 of the lower line; `length` (44 or 36) decides how the
// rest is cut. The upper line is fitted without its support because none of its fields goes
// through _fix_field.
MRZResult _parse_td3_td2(const ZoneLine& l1, const ZoneLine& l2, qsizetype length) {
    const QString up = fit_length(l1.text, length);
    const ZoneLine lower = fitted(l2, length);
    const QString& lo = lower.text;
    const bool visa = _alpha(at(up, 0)) == u"V";

    const FixedField number = _fix_field(at(lo, 0, 9), at(lo, 9), false, 256, support_of(lower, 0, 9));
    const FixedField birth = _fix_field(at(lo, 13, 6), at(lo, 19), true, 256, support_of(lower, 13, 6));
    const FixedField expiry = _fix_field(at(lo, 21, 6), at(lo, 27), true, 256, support_of(lower, 21, 6));
    // All formats start with these three checks. The composite is computed over `checked`, built
    // from the values and digits _fix_field returned, so a repair made there also counts in the
    // composite.
    Checks checks{{DOCUMENT_NUMBER, number.ok}, {BIRTH_DATE, birth.ok}, {EXPIRY_DATE, expiry.ok}};
    const QString checked =
        number.value + number.digit + birth.value + birth.digit + expiry.value + expiry.digit;

    QString doc_number = number.value;
    QString optional, personal;
    if (length == 44) {
        const QString data = at(lo, 28, 14);
        if (!visa) {
            checks.set(PERSONAL_NUMBER, is_valid(data, _numeric(at(lo, 42))));
            // Covers columns 0-9, 13-19 and 21-42 of the lower line, skipping nationality and sex.
            // The digit in column 42 goes in as printed, while the composite digit in column 43
            // passes through _numeric first.
            checks.set(COMPOSITE, is_valid(checked + data + at(lo, 42), _numeric(at(lo, 43))));
            personal = data;
        } else {
            optional = at(lo, 28, 16);
        }
    } else {
        const QString data = at(lo, 28, 7);
        if (!visa)
            checks.set(COMPOSITE, is_valid(checked + data, _numeric(at(lo, 35))));
        optional = visa ? at(lo, 28, 8) : data;
        // A number longer than nine characters leaves a filler in the check digit's place and
        // continues into the optional data, its own check digit last. The composite above already
        // covers the number field as printed.
        if (lo[9] == FILLER) {
            // A view into `data`, which is why that text is a named local and not a temporary.
            const QStringView extension = up_to_filler(QStringView(data));
            // Data that starts with a filler has no continuation, so the nine-character number and
            // its earlier check stand. This also keeps chopped(1) from running on an empty view.
            if (!extension.isEmpty()) {
                // With "12<<<<<" in the data, "1" becomes the tenth character of the number and
                // "2" its check digit. The new result replaces the earlier one under the same key,
                // keeping its place in the order.
                doc_number = at(lo, 0, 9) + extension.chopped(1).toString();
                checks.set(DOCUMENT_NUMBER, is_valid(doc_number, extension.right(1)));
            }
        }
    }

    QString fmt = length == 44 ? (visa ? QStringLiteral("MRV-A") : QStringLiteral("TD3"))
                               : (visa ? QStringLiteral("MRV-B") : QStringLiteral("TD2"));
    return _build({.fmt = std::move(fmt),
                   .code = at(up, 0, 2),
                   .issuer = at(up, 2, 3),
                   .names_field = up.mid(5),
                   .number = doc_number,
                   .nat = at(lo, 10, 3),
                   .dob = birth.value,
                   .sex = at(lo, 20),
                   .exp = expiry.value,
                   .optional = optional,
                   .personal = personal,
                   .checks = std::move(checks),
                   .lines = {up, lo}});
}

// The number sits on the upper line and the dates on the middle one, so those two keep their
// support for repairs; the lowest line holds only names.
MRZResult _parse_td1(const ZoneLine& l1, const ZoneLine& l2, const ZoneLine& l3) {
    const ZoneLine upper = fitted(l1, 30);
    const ZoneLine middle = fitted(l2, 30);
    const QString& up = upper.text;
    const QString& mid = middle.text;
    const QString low = fit_length(l3.text, 30);

    QString doc_number, upper_optional, corrected;
    bool number_ok = false;
    // The second test guarantees a non-empty extension. Fillers in both columns mean there is no
    // continuation, and the ordinary branch handles them.
    if (up[14] == FILLER && up[15] != FILLER) {
        // A long number: a filler in the check digit's place, the rest of the number and its check
        // digit at the start of the optional data.
        const QStringView extension = up_to_filler(QStringView(up).mid(15, 15));
        doc_number = at(up, 5, 9) + extension.chopped(1).toString();
        number_ok = is_valid(doc_number, extension.right(1));
        // With "D23145890" in columns 5-13 and "7349<<" from column 15, the number is
        // "D23145890734", its check digit 9, and the optional data resumes at column 19.
        upper_optional = up.mid(15 + extension.size());
        corrected = up;
    } else {
        const FixedField number = _fix_field(at(up, 5, 9), at(up, 14), false, 256, support_of(upper, 5, 9));
        doc_number = number.value;
        number_ok = number.ok;
        upper_optional = up.mid(15);
        // Puts the repaired number and digit back in place: 5 + 9 + 1 + 15 gives 30 columns. The
        // composite is cut from this line by position, so the number must keep its nine
        // characters.
        corrected = at(up, 0, 5) + number.value + number.digit + upper_optional;
    }

    const FixedField birth = _fix_field(at(mid, 0, 6), at(mid, 6), true, 256, support_of(middle, 0, 6));
    const FixedField expiry = _fix_field(at(mid, 8, 6), at(mid, 14), true, 256, support_of(middle, 8, 6));
    const QString middle_optional = at(mid, 18, 11);
    // Upper columns 5-29, then middle columns 0-6, 8-14 and 18-28. The digit in middle column 29
    // is checked against this text in that order; changing the order changes the weights and the
    // result.
    const QString composite =
        corrected.mid(5, 25) + birth.value + birth.digit + expiry.value + expiry.digit + middle_optional;
    Checks checks{{DOCUMENT_NUMBER, number_ok},
                  {BIRTH_DATE, birth.ok},
                  {EXPIRY_DATE, expiry.ok},
                  {COMPOSITE, is_valid(composite, _numeric(at(mid, 29)))}};

    // Outer fillers go first, then the text ends at the next one: "<<12345678<1<<" gives
    // "12345678". toString copies the view before the stripped temporary is destroyed.
    const QString personal = up_to_filler(text::strip(upper_optional, u"<")).toString();
    return _build({.fmt = QStringLiteral("TD1"),
                   .code = at(up, 0, 2),
                   .issuer = at(up, 2, 3),
                   .names_field = low,
                   .number = doc_number,
                   .nat = at(mid, 15, 3),
                   .dob = birth.value,
                   .sex = at(mid, 7),
                   .exp = expiry.value,
                   .optional = fillers_to_blanks(upper_optional + FILLER + middle_optional),
                   .personal = personal,
                   .checks = std::move(checks),
                   .lines = {corrected, mid, low}});
}

// Text-only entry: the empty support means that support_of returns its default for each field.
MRZResult _parse_td3_td2(QStringView l1, QStringView l2, qsizetype length) {
    return _parse_td3_td2(ZoneLine{l1.toString(), {}}, ZoneLine{l2.toString(), {}}, length);
}

MRZResult _parse_td1(QStringView l1, QStringView l2, QStringView l3) {
    return _parse_td1(ZoneLine{l1.toString(), {}}, ZoneLine{l2.toString(), {}}, ZoneLine{l3.toString(), {}});
}

// Chooses the layout from the number of lines and their average length, so one line read slightly
// short or long does not reject the zone. Lines must already be normalised and free of blank ones.
std::optional<MRZResult> _parse_normalized(const std::vector<ZoneLine>& lines) {
    qsizetype total = 0;
    for (const ZoneLine& l : lines)
        total += l.text.size();
    if (lines.size() == 3) {
        const double mean = total / 3.0;
        if (mean >= 26 && mean <= 34)
            return _parse_td1(lines[0], lines[1], lines[2]);
        return std::nullopt;
    }
    if (lines.size() != 2)
        return std::nullopt;
    const double mean = total / 2.0;
    // Lengths 43 and 44 average 43.5 and are read as 44 columns; 38 and 41 average 39.5 and are
    // read as 36. Dividing by 2.0 keeps the half, so 39.5 is not rounded before the comparison.
    if (mean >= 40 && mean <= 48)
        return _parse_td3_td2(lines[0], lines[1], 44);
    if (mean >= 32 && mean < 40)
        return _parse_td3_td2(lines[0], lines[1], 36);
    return std::nullopt;
}

std::optional<MRZResult> _parse_normalized(const QStringList& lines) {
    std::vector<ZoneLine> zone;
    zone.reserve(static_cast<size_t>(lines.size()));
    for (const QString& l : lines)
        zone.push_back({l, std::nullopt});
    return _parse_normalized(zone);
}

ZoneLine _normalized(const ZoneLine& line) {
    ZoneLine out{normalize_line(line.text), line.support};
    // Cleaning that changes the length ("«" doubled, a character of several units) leaves the support
    // nowhere to align: the image then supports only what was read.
    if (out.support && out.text.size() != line.text.size())
        out.support->clear();
    return out;
}

// Blank lines are dropped before counting: two zone lines with an empty one between them would
// otherwise be taken for a three-line zone.
std::optional<MRZResult> parse_zone(const std::vector<ZoneLine>& lines) {
    std::vector<ZoneLine> normalized;
    for (const ZoneLine& l : lines)
        if (!text::strip(l.text).isEmpty())
            normalized.push_back(_normalized(l));
    return _parse_normalized(normalized);
}

// The same steps as parse_zone for plain text, with no support attached to the lines.
std::optional<MRZResult> parse_mrz(const QStringList& lines) {
    QStringList normalized;
    for (const QString& l : lines)
        if (!text::strip(l).isEmpty())
            normalized << normalize_line(l);
    return _parse_normalized(normalized);
}

} // namespace docuvio::mrz
