#include "docuvio/readers/dates.h"

#include <atomic>
#include <ctime>

namespace docuvio {

namespace {

// 0 means "not pinned"; otherwise year * 10000 + month * 100 + day.
std::atomic<int> g_pinned_today{0};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

} // namespace

QString Date::iso() const { return QString::asprintf("%04d-%02d-%02d", year, month, day); }

std::optional<Date> make_date(long long year, long long month, long long day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    if (day > days_in_month(static_cast<int>(year), static_cast<int>(month)))
        return std::nullopt;
    return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

namespace {

// Days since 0001-01-01 (day 1), the proleptic Gregorian count.
long long ordinal(int year, int month, int day) {
    const long long y = year - 1;
    long long n = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m)
        n += days_in_month(year, m);
    return n + day;
}

std::optional<Date> from_ordinal(long long n) {
    if (n < 1)
        return std::nullopt;
    int year = static_cast<int>((n - 1) / 366) + 1; // never past the true year
    while (ordinal(year + 1, 1, 1) <= n)
        ++year;
    int month = 1;
    long long day = n - ordinal(year, 1, 1) + 1;
    while (day > days_in_month(year, month))
        day -= days_in_month(year, month++);
    return make_date(year, month, day);
}

// The date of day `day` (1 = Monday) of ISO week `week` of `year`; week 53 exists only in years
// that begin on a Thursday, or leap years that begin on a Wednesday.
std::optional<Date> iso_week_date(int year, int week, int day) {
    if (year < 1 || year > 9999 || day < 1 || day > 7)
        return std::nullopt;
    const long long jan1 = ordinal(year, 1, 1);
    const int jan1_weekday = static_cast<int>((jan1 - 1) % 7); // 0 = Monday: 0001-01-01 was one
    const bool long_year = jan1_weekday == 3 || (jan1_weekday == 2 && is_leap_year(year));
    if (week < 1 || week > 53 || (week == 53 && !long_year))
        return std::nullopt;
    const long long week1_monday = jan1 - jan1_weekday + (jan1_weekday > 3 ? 7 : 0);
    return from_ordinal(week1_monday + (week - 1) * 7 + (day - 1));
}

// The value of the ASCII digits s[pos, pos + n), or -1.
int ascii_number(QStringView s, qsizetype pos, qsizetype n) {
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (qsizetype i = pos; i < pos + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

std::optional<Date> from_iso_format(QStringView s) {
    const qsizetype n = s.size();
    if (n != 7 && n != 8 && n != 10)
        return std::nullopt;
    const int year = ascii_number(s, 0, 4);
    if (year < 0)
        return std::nullopt;
    const bool dashed = s[4] == u'-';
    qsizetype pos = dashed ? 5 : 4;
    if (s[pos] == u'W') {
        const int week = ascii_number(s, pos + 1, 2);
        pos += 3;
        if (week < 0)
            return std::nullopt;
        if (pos == n)
            return iso_week_date(year, week, 1);
        if (dashed && s[pos++] != u'-')
            return std::nullopt;
        if (pos + 1 != n)
            return std::nullopt;
        const int day = ascii_number(s, pos, 1);
        return day < 0 ? std::nullopt : iso_week_date(year, week, day);
    }
    // Calendar forms: YYYY-MM-DD or YYYYMMDD, nothing else.
    if (n != (dashed ? 10 : 8) || (dashed && s[7] != u'-'))
        return std::nullopt;
    const int month = ascii_number(s, pos, 2);
    const int day = ascii_number(s, dashed ? 8 : 6, 2);
    if (month < 0 || day < 0)
        return std::nullopt;
    return make_date(year, month, day);
}

Date today() {
    if (const int p = g_pinned_today.load(); p != 0)
        return Date{p / 10000, p / 100 % 100, p % 100};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool is_expired(const Date& expiry) { return expiry < today(); }

namespace {

// An expiry year of the zone from 70 on is one of the last century: no document is issued to run
// for half a century, while documents issued in the 1990s still turn up.
constexpr int kZoneExpiryLastCentury = 70;

} // namespace

std::optional<Date> zone_birth_date(int yy, int month, int day) {
    const int year = 2000 + yy <= today().year ? 2000 + yy : 1900 + yy;
    return make_date(year, month, day);
}

std::optional<Date> zone_expiry_date(int yy, int month, int day) {
    return make_date(yy < kZoneExpiryLastCentury ? 2000 + yy : 1900 + yy, month, day);
}

ScopedToday::ScopedToday(Date d) : previous_(g_pinned_today.load()) {
    g_pinned_today.store(d.year * 10000 + d.month * 100 + d.day);
}

ScopedToday::~ScopedToday() { g_pinned_today.store(previous_); }

} // namespace docuvio
