/*
 * Text helpers that take string views and return new strings, numbers or flags, holding no state
 * between calls. Stripping works on UTF-16 units, while slicing, digit parsing and mark folding
 * first go through to_u32 so that a surrogate pair counts as one character. Slicing and folding
 * return through from_u32, which keeps leading U+FEFF characters.
 */
#include "docuvio/readers/text.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <limits>

namespace docuvio::text {

namespace {

// Compares single UTF-16 units, so the characters to strip must lie in the BMP; half of a
// surrogate pair could match otherwise.
bool contains_unit(QStringView chars, QChar c) { return chars.contains(c); }

} // namespace

bool is_space(char32_t c) { return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F); }

QString strip(QStringView s) {
    // Every white-space character lies in the BMP, so scanning UTF-16 units is exact.
    qsizetype b = 0, e = s.size();
    while (b < e && is_space(s[b].unicode()))
        ++b;
    while (e > b && is_space(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b).toString();
}

QString lstrip(QStringView s, QStringView chars) {
    qsizetype b = 0;
    while (b < s.size() && contains_unit(chars, s[b]))
        ++b;
    return s.mid(b).toString();
}

QString rstrip(QStringView s, QStringView chars) {
    qsizetype e = s.size();
    while (e > 0 && contains_unit(chars, s[e - 1]))
        --e;
    return s.left(e).toString();
}

QString strip(QStringView s, QStringView chars) { return lstrip(QStringView(rstrip(s, chars)), chars); }

std::u32string to_u32(QStringView s) {
    const auto ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

QString from_u32(std::u32string_view s) {
    // QString::fromUcs4 takes a leading U+FEFF for a byte-order mark and drops it; here it is a
    // character of the text like any other.
    size_t zw = 0;
    // Skips the whole run, since after one U+FEFF the next would lead and be dropped in turn. For
    // two of them before "A", zw is 2, rest is "A", and both are put back.
    while (zw < s.size() && s[zw] == 0xFEFF)
        ++zw;
    const QString rest = QString::fromUcs4(s.data() + zw, static_cast<qsizetype>(s.size() - zw));
    return zw == 0 ? rest : QString(static_cast<qsizetype>(zw), QChar(0xFEFF)) + rest;
}

qsizetype length(QStringView s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // An unpaired surrogate counts as one, as it does in to_u32, so lengths agree with slice
        // positions.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

QString slice(QStringView s, qsizetype start, qsizetype stop) {
    const std::u32string u = to_u32(s);
    const auto n = static_cast<qsizetype>(u.size());
    // With n = 5, -2 becomes 3, -9 becomes -4 and then 0, and 8 becomes 5.
    auto clamp = [n](qsizetype i) {
        if (i < 0)
            i += n;
        return std::clamp<qsizetype>(i, 0, n);
    };
    const qsizetype b = clamp(start), e = clamp(stop);
    if (e <= b)
        return {};
    return from_u32(std::u32string_view(u).substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
}

QString slice(QStringView s, qsizetype start) {
    return slice(s, start, std::numeric_limits<qsizetype>::max() / 2);
}

QString upper(QStringView s) { return s.toString().toUpper(); }

bool is_digit(char32_t c) { return QChar::category(c) == QChar::Number_DecimalDigit; }

bool is_all_digits(QStringView s) {
    if (s.isEmpty())
        return false;
    for (char32_t c : to_u32(s))
        if (!is_digit(c))
            return false;
    return true;
}

std::optional<long long> to_int(QStringView s) {
    if (!is_all_digits(s))
        return std::nullopt;
    const std::u32string u = to_u32(s);
    // Eighteen digits stay below the long long limit of about 9.2e18, so the loop cannot overflow.
    // Leading zeros count towards the 18.
    if (u.size() > 18)
        return std::nullopt;
    long long v = 0;
    for (char32_t c : u)
        v = v * 10 + QChar::digitValue(c);
    return v;
}

bool is_alnum(char32_t c) { return QChar::isLetterOrNumber(c); }

QString fold_marks(QStringView s) {
    // Decomposition splits "é" into "e" and an accent of nonzero combining class, which the loop
    // then leaves out.
    const QString d = s.toString().normalized(QString::NormalizationForm_KD);
    std::u32string out;
    for (char32_t c : to_u32(d))
        if (QChar::combiningClass(c) == 0)
            out.push_back(c);
    return from_u32(out);
}

} // namespace docuvio::text
