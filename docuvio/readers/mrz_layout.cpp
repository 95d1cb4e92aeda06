#include "docuvio/readers/mrz_layout.h"

#include "docuvio/readers/text.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace docuvio::mrz {
namespace {

const QString LETTERS = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString DIGITS = QStringLiteral("0123456789");
const QString FILLER = QStringLiteral("<");

// A line described field by field: each a run of positions allowing the same characters.
struct Builder {
    LineLayout line;
    // A field of `n` positions; `checked` where a check digit covers it (the digits included).
    Builder& add(qsizetype n, const QString& chars, bool checked = false) {
        for (qsizetype i = 0; i < n; ++i) {
            line.allowed.push_back(chars);
            line.checked.push_back(checked);
        }
        return *this;
    }
    Builder& names(qsizetype n) {
        line.names_begin = line.length();
        line.names_end = line.names_begin + n;
        return add(n, LETTERS + FILLER);
    }
    // Birth date and its digit, sex, expiry date and its digit: in this order in every format.
    Builder& dates_and_sex();
};

constexpr bool CHECKED = true;

const QString ANY = LETTERS + DIGITS + FILLER;
const QString CODE = LETTERS + FILLER; // document code's second character, country codes
const QString SEX = QStringLiteral("MFX<");

Builder& Builder::dates_and_sex() {
    return add(6, DIGITS, CHECKED)
        .add(1, DIGITS, CHECKED)
        .add(1, SEX)
        .add(6, DIGITS, CHECKED)
        .add(1, DIGITS, CHECKED);
}

// Code, issuing state and the name field to the end.
LineLayout upper(qsizetype length) {
    return Builder().add(1, LETTERS).add(1, CODE).add(3, CODE).names(length - 5).line;
}

// Number, nationality, birth date, sex, expiry date: the first 28 characters of the lower line of the
// two-line formats. `number_digit` may be a filler where a long number goes on in the optional data.
Builder lower_common(const QString& number_digit) {
    Builder b;
    b.add(9, ANY, CHECKED).add(1, number_digit, CHECKED).add(3, CODE).dates_and_sex();
    return b;
}

std::vector<LineLayout> two_line(qsizetype length, bool visa) {
    Builder lower = lower_common(length == 36 ? DIGITS + FILLER : DIGITS);
    if (visa)
        lower.add(length - 28, ANY);
    else if (length == 44)
        lower.add(14, ANY, CHECKED).add(1, DIGITS + FILLER, CHECKED).add(1, DIGITS, CHECKED);
    else
        lower.add(7, ANY, CHECKED).add(1, DIGITS, CHECKED);
    return {upper(length), lower.line};
}

std::vector<LineLayout> td1() {
    Builder up;
    up.add(1, LETTERS)
        .add(1, CODE)
        .add(3, CODE)
        .add(9, ANY, CHECKED)
        .add(1, DIGITS + FILLER, CHECKED)
        .add(15, ANY, CHECKED);
    Builder middle;
    middle.dates_and_sex().add(3, CODE).add(11, ANY, CHECKED).add(1, DIGITS, CHECKED);
    Builder lower;
    lower.names(30);
    return {up.line, middle.line, lower.line};
}

// Letters a zone writes as two: the whole of ICAO's list for the letters of Latin scripts whose marks are
// not simply dropped. `plain`: the bare letter that issuers writing without the expansions use instead.
struct Expansion {
    char16_t letter;
    const char* written;
    const char* plain;
};
constexpr Expansion EXPANSIONS[] = {
    {u'Ä', "AE", "A"},  {u'Ö', "OE", "O"},  {u'Ü', "UE", "U"},  {u'Å', "AA", "A"},  {u'Æ', "AE", "AE"},
    {u'Ø', "OE", "OE"}, {u'Œ', "OE", "OE"}, {u'ß', "SS", "SS"}, {u'Þ', "TH", "TH"}, {u'Ð', "D", "D"},
};

// A printed name as a zone writes it: capitals without marks, the names within it joined by fillers.
QString zone_name(QStringView printed, bool plain) {
    QString expanded;
    for (const QChar c : text::upper(printed)) {
        const auto e = std::find_if(std::begin(EXPANSIONS), std::end(EXPANSIONS),
                                    [&](const Expansion& x) { return QChar(x.letter) == c; });
        expanded +=
            e == std::end(EXPANSIONS) ? QString(c) : QString::fromLatin1(plain ? e->plain : e->written);
    }
    QString out;
    for (const QChar c : expanded.normalized(QString::NormalizationForm_KD)) {
        if (c.combiningClass() != 0 || c == u'\'')
            continue; // marks, and the apostrophe of O'NEILL, are left out
        if ((c >= u'A' && c <= u'Z'))
            out += c;
        else if (!out.endsWith(QLatin1Char('<')) && !out.isEmpty())
            out += QLatin1Char('<'); // blanks, hyphens and the like part names
    }
    while (out.endsWith(QLatin1Char('<')))
        out.chop(1);
    return out;
}

} // namespace

std::vector<QString> name_fields(QStringView surname, QStringView given_names, qsizetype length) {
    std::vector<QString> out;
    for (const bool plain : {false, true}) {
        const QString primary = zone_name(surname, plain);
        if (primary.isEmpty())
            return out;
        QString field = primary;
        const QString secondary = zone_name(given_names, plain);
        if (!secondary.isEmpty())
            field += QStringLiteral("<<") + secondary;
        field = field.left(length).leftJustified(length, QLatin1Char('<'));
        if (std::find(out.begin(), out.end(), field) == out.end())
            out.push_back(field);
    }
    return out;
}

const std::vector<LineLayout>& zone_layout(qsizetype length, bool visa) {
    static const std::vector<LineLayout> TD1 = td1(), TD2 = two_line(36, false), TD3 = two_line(44, false),
                                         MRV_B = two_line(36, true), MRV_A = two_line(44, true), NONE;
    switch (length) {
    case 30:
        return TD1;
    case 36:
        return visa ? MRV_B : TD2;
    case 44:
        return visa ? MRV_A : TD3;
    default:
        return NONE;
    }
}

std::vector<qsizetype> zone_line_lengths(qsizetype lines) {
    if (lines == 3)
        return {30};
    if (lines == 2)
        return {44, 36};
    return {};
}

} // namespace docuvio::mrz
