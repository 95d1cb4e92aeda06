#pragma once
// Calendar dates as the readers need them: validity for years 1-9999, the ISO form, and "today",
// which the century and expiry rules read and tests can pin.
#include <QString>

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

bool is_leap_year(int year);
int days_in_month(int year, int month);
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

} // namespace docuvio
