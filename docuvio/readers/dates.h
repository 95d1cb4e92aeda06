#pragma once
// Calendar dates as the readers need them, and every rule by which a reader turns a written date
// into one: validity for years 1-9999, the ISO form, "today" (which tests can pin), the centuries of
// two-digit years, expiry, and the written forms of the machine-readable zone, the printed page and
// the barcode payloads.
#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace docuvio {

struct Date {
    int year = 1;
    int month = 1;
    int day = 1;

    auto operator<=>(const Date&) const = default;

    // "YYYY-MM-DD" with a four-digit year ("0123-02-01").
    QString iso() const;
};

// The date when (year, month, day) is a calendar date with a year of 1 to 9999.
std::optional<Date> make_date(long long year, long long month, long long day);

// The date an ISO 8601 text names, in exactly one of the forms YYYY-MM-DD, YYYYMMDD, YYYY-Www,
// YYYYWww, YYYY-Www-D and YYYYWwwD (ASCII digits, separators used throughout or not at all; a week
// form without a day means its Monday); absent for anything else or for no such date.
std::optional<Date> from_iso_format(QStringView s);

// The local calendar date now, or the date a test pinned.
Date today();

// Pins today() for the life of the object (tests only); the previous value comes back afterwards.
class ScopedToday {
public:
    explicit ScopedToday(Date d);
    ~ScopedToday();
    ScopedToday(const ScopedToday&) = delete;
    ScopedToday& operator=(const ScopedToday&) = delete;

private:
    int previous_;
};

// Whether a document with this expiry date has expired: the date lies strictly before today, so a
// document is good through its last day.
bool is_expired(const Date& expiry);

// ---- The machine-readable zone: YYMMDD ----

// A birth date of the zone: its two-digit year in the 2000s up to the current year, in the 1900s
// beyond (a birth this year stays in the 2000s). Absent for no calendar date.
std::optional<Date> zone_birth_date(int yy, int month, int day);
// An expiry date of the zone: 00-69 in the 2000s, 70-99 in the 1900s. Absent for no calendar date.
std::optional<Date> zone_expiry_date(int yy, int month, int day);

// ---- The printed page ----

// The first date printed day-month-year in a text (a day of one or two digits, a month of one or two
// digits or a month name of three or more ASCII letters, a year of two to four digits, parted by
// blanks, ".", "/" or "-"), or year-month-day with a four-digit year and a numeric month; absent when
// the first such run is no calendar date. A year below 100 takes the 2000s up to twenty years past the
// current year and the 1900s beyond; a larger one stands as written ("1/2/123" is 0123-02-01).
std::optional<Date> find_printed_date(QStringView text);
// find_printed_date for a date of birth, which never lies after today: a year below 100 takes the
// 2000s only where that date has passed ("12.03.40" is 1940-03-12).
std::optional<Date> find_printed_birth_date(QStringView text);

// Every date in a text written as a day of one or two digits, a month of one or two digits or three
// capitals and a four-digit year, parted by a blank, ".", "/" or "-" (each separator chosen alone):
// as written, its parts joined by "-", each once, in text order. No calendar check ("45.13-2020" is
// "45-13-2020"). The text is expected in upper case.
QStringList dates_as_printed(const QString& text);

// ---- Barcode payloads ----

// The order of a date written as eight digits without separators.
enum class EightDigits {
    month_day_year, // MMDDYYYY: AAMVA payloads of the United States
    year_month_day, // YYYYMMDD: AAMVA payloads of Canada
};

// The calendar date of exactly eight decimal digits (of any script) in that order; absent for any
// other text or for no calendar date.
std::optional<Date> date_of_eight_digits(QStringView text, EightDigits order);

// A text that begins "dd/mm/yyyy" once stripped (anything may follow: a time), rewritten year first
// as "yyyy-mm-dd" with its digits as written and not checked for a calendar date ("31/02/1990" gives
// "1990-02-31"), as the Argentine DNI payload is read; absent for any other text.
std::optional<QString> day_month_year_as_iso(QStringView text);

} // namespace docuvio
