#include "docuvio/readers/mrz_layout.h"

#include <utility>

namespace docuvio::mrz {
namespace {

const QString LETTERS = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString DIGITS = QStringLiteral("0123456789");
const QString FILLER = QStringLiteral("<");

// A line described field by field: each a run of positions allowing the same characters.
struct Builder {
    LineLayout line;
    Builder& add(qsizetype n, const QString& chars) {
        for (qsizetype i = 0; i < n; ++i)
            line.allowed.push_back(chars);
        return *this;
    }
    Builder& names(qsizetype n) {
        line.names_begin = line.length();
        line.names_end = line.names_begin + n;
        return add(n, LETTERS + FILLER);
    }
};

const QString ANY = LETTERS + DIGITS + FILLER;
const QString CODE = LETTERS + FILLER; // document code's second character, country codes
const QString SEX = QStringLiteral("MFX<");

// Code, issuing state and the name field to the end.
LineLayout upper(qsizetype length) {
    return Builder().add(1, LETTERS).add(1, CODE).add(3, CODE).names(length - 5).line;
}

// Number, nationality, birth date, sex, expiry date: the first 28 characters of the lower line of the
// two-line formats. `number_digit` may be a filler where a long number goes on in the optional data.
Builder lower_common(const QString& number_digit) {
    Builder b;
    b.add(9, ANY)
        .add(1, number_digit)
        .add(3, CODE)
        .add(6, DIGITS)
        .add(1, DIGITS)
        .add(1, SEX)
        .add(6, DIGITS)
        .add(1, DIGITS);
    return b;
}

std::vector<LineLayout> two_line(qsizetype length, bool visa) {
    Builder lower = lower_common(length == 36 ? DIGITS + FILLER : DIGITS);
    if (visa)
        lower.add(length - 28, ANY);
    else if (length == 44)
        lower.add(14, ANY).add(1, DIGITS + FILLER).add(1, DIGITS);
    else
        lower.add(7, ANY).add(1, DIGITS);
    return {upper(length), lower.line};
}

std::vector<LineLayout> td1() {
    Builder up;
    up.add(1, LETTERS).add(1, CODE).add(3, CODE).add(9, ANY).add(1, DIGITS + FILLER).add(15, ANY);
    Builder middle;
    middle.add(6, DIGITS)
        .add(1, DIGITS)
        .add(1, SEX)
        .add(6, DIGITS)
        .add(1, DIGITS)
        .add(3, CODE)
        .add(11, ANY)
        .add(1, DIGITS);
    Builder lower;
    lower.names(30);
    return {up.line, middle.line, lower.line};
}

} // namespace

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
