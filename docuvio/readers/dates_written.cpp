// Dates as the printed page and the barcode payloads write them.
#include "docuvio/readers/dates.h"
#include "docuvio/readers/text.h"

#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <string_view>

namespace docuvio {

namespace {

// ---- the printed page ----

bool is_separator(char32_t c) { return text::is_space(c) || c == U'.' || c == U'/' || c == U'-'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

template <class Pred> size_t run(std::u32string_view s, size_t i, Pred pred) {
    size_t n = 0;
    while (i + n < s.size() && pred(s[i + n]))
        ++n;
    return n;
}
size_t digits(std::u32string_view s, size_t i) { return run(s, i, text::is_digit); }
size_t separators(std::u32string_view s, size_t i) { return run(s, i, is_separator); }

struct DateParts {
    std::u32string_view day, month, year;
};

// One or two digits followed by separators (the greedy pattern cannot end a one- or two-digit group
// inside a longer run of digits, since a separator must follow). Advances `i` past the separators.
bool small_number_then_separators(std::u32string_view s, size_t& i, std::u32string_view& group) {
    const size_t n = digits(s, i);
    if (n == 0 || n > 2 || separators(s, i + n) == 0)
        return false;
    group = s.substr(i, n);
    i += n + separators(s, i + n);
    return true;
}

// day[sep]+month[sep]+year: a day of one or two digits, a month of one or two digits or of three
// or more ASCII letters, a year of two to four digits.
std::optional<DateParts> day_first_at(std::u32string_view s, size_t i) {
    DateParts p;
    if (!small_number_then_separators(s, i, p.day))
        return std::nullopt;
    if (digits(s, i) > 0) {
        if (!small_number_then_separators(s, i, p.month))
            return std::nullopt;
    } else {
        const size_t n = run(s, i, is_ascii_letter);
        if (n < 3 || separators(s, i + n) == 0)
            return std::nullopt;
        p.month = s.substr(i, n);
        i += n + separators(s, i + n);
    }
    const size_t n = digits(s, i);
    if (n < 2)
        return std::nullopt;
    p.year = s.substr(i, std::min<size_t>(n, 4));
    return p;
}

// year[sep]+month[sep]+day with a four-digit year and a numeric month: read in that order rather
// than as a day-month-year that starts inside the year ("2012-03-04" is not 12 March 2004). The
// year and the day must be whole numbers: the tail of a longer number ("12345678 01 02") is no
// year, and "2030 9 1985" is a day-first date ending in 1985, not a day 19.
std::optional<DateParts> year_first_at(std::u32string_view s, size_t i) {
    DateParts p;
    if ((i > 0 && text::is_digit(s[i - 1])) || digits(s, i) != 4 || separators(s, i + 4) == 0)
        return std::nullopt;
    p.year = s.substr(i, 4);
    i += 4 + separators(s, i + 4);
    if (!small_number_then_separators(s, i, p.month))
        return std::nullopt;
    const size_t n = digits(s, i);
    if (n == 0 || n > 2)
        return std::nullopt;
    p.day = s.substr(i, n);
    return p;
}

struct MonthName {
    std::string_view abbr;
    int month;
};

// Month abbreviations in Spanish, English, Italian, French, German and Portuguese. "JUIL" is listed
// so that the French July is not read as "JUI"(N), June.
constexpr MonthName kMonthNames[] = {
    {"ENE", 1},  {"JAN", 1},  {"GEN", 1},  {"FEB", 2},  {"FEV", 2},  {"MAR", 3},  {"MRZ", 3},  {"ABR", 4},
    {"APR", 4},  {"AVR", 4},  {"MAY", 5},  {"MAI", 5},  {"MAG", 5},  {"JUN", 6},  {"JUI", 6},  {"GIU", 6},
    {"JUL", 7},  {"JUIL", 7}, {"LUG", 7},  {"AGO", 8},  {"AUG", 8},  {"AOU", 8},  {"SEP", 9},  {"SET", 9},
    {"SEPT", 9}, {"OCT", 10}, {"OKT", 10}, {"OTT", 10}, {"NOV", 11}, {"DIC", 12}, {"DEC", 12}, {"DEZ", 12},
};

std::optional<int> month_number(std::u32string_view group) {
    if (const auto v = text::to_int(text::from_u32(group)))
        return static_cast<int>(*v);
    QString word = text::from_u32(group).toUpper();
    for (const int n : {4, 3}) {
        const QString head = word.left(n);
        for (const MonthName& m : kMonthNames)
            if (head == text::latin1(m.abbr))
                return m.month;
    }
    return std::nullopt;
}

// A printed two-digit year up to this many years past the current one is of this century: expiry
// dates lie a decade or two ahead; a later one is a date of the last century.
constexpr int kPrintedYearsAhead = 20;

struct PrintedDate {
    int day, month, year; // the year as written: below 100 when it was written with two digits
};

// The numbers of the first date-like run of a text; absent when there is none or its month word is
// no month.
std::optional<PrintedDate> first_printed_date(QStringView text) {
    const std::u32string u = text::to_u32(text);
    const std::u32string_view s = u;
    std::optional<DateParts> parts;
    for (size_t i = 0; i < s.size() && !parts; ++i) {
        parts = year_first_at(s, i);
        if (!parts)
            parts = day_first_at(s, i);
    }
    if (!parts)
        return std::nullopt;
    const auto month = month_number(parts->month);
    if (!month)
        return std::nullopt;
    return PrintedDate{static_cast<int>(*text::to_int(text::from_u32(parts->day))), *month,
                       static_cast<int>(*text::to_int(text::from_u32(parts->year)))};
}

// A day, a month in digits or three capitals, a four-digit year; separators chosen independently.
const QRegularExpression
    kDateAsPrinted(QStringLiteral(R"(\b(\d{1,2})[ ./-](\d{1,2}|[A-Z]{3})[ ./-](\d{4})\b)"),
                   QRegularExpression::UseUnicodePropertiesOption);

// ---- barcode payloads ----

// The integer written by u[pos, pos + n), which holds decimal digits only.
int number(std::u32string_view u, size_t pos, size_t n) {
    return static_cast<int>(*text::to_int(text::from_u32(u.substr(pos, n))));
}

} // namespace

std::optional<Date> find_printed_date(QStringView text) {
    const auto d = first_printed_date(text);
    if (!d)
        return std::nullopt;
    int year = d->year;
    if (year < 100)
        year += year <= today().year % 100 + kPrintedYearsAhead ? 2000 : 1900;
    return make_date(year, d->month, d->day);
}

std::optional<Date> find_printed_birth_date(QStringView text) {
    const auto d = first_printed_date(text);
    if (!d)
        return std::nullopt;
    int year = d->year;
    if (year < 100)
        year += Date{2000 + year, d->month, d->day} <= today() ? 2000 : 1900;
    return make_date(year, d->month, d->day);
}

QStringList dates_as_printed(const QString& text) {
    QStringList dates;
    for (auto it = kDateAsPrinted.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString date = m.captured(1) + u'-' + m.captured(2) + u'-' + m.captured(3);
        if (!dates.contains(date))
            dates << date;
    }
    return dates;
}

std::optional<Date> date_of_eight_digits(QStringView text, EightDigits order) {
    const std::u32string u = text::to_u32(text);
    if (u.size() != 8 || !text::is_all_digits(text))
        return std::nullopt;
    if (order == EightDigits::year_month_day)
        return make_date(number(u, 0, 4), number(u, 4, 2), number(u, 6, 2));
    return make_date(number(u, 4, 4), number(u, 0, 2), number(u, 2, 2));
}

std::optional<QString> day_month_year_as_iso(QStringView text) {
    const std::u32string u = text::to_u32(text::strip(text));
    const auto all_digits = [&](size_t pos, size_t n) {
        return std::all_of(u.begin() + pos, u.begin() + pos + n, text::is_digit);
    };
    if (u.size() < 10 || !all_digits(0, 2) || u[2] != U'/' || !all_digits(3, 2) || u[5] != U'/' ||
        !all_digits(6, 4))
        return std::nullopt;
    const std::u32string_view v = u;
    return text::from_u32(v.substr(6, 4)) + u'-' + text::from_u32(v.substr(3, 2)) + u'-' +
           text::from_u32(v.substr(0, 2));
}

} // namespace docuvio
