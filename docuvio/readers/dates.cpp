#include "docuvio/readers/dates.h"

#include <atomic>
#include <ctime>

namespace docuvio {

namespace {

// 0 means "not pinned"; otherwise year * 10000 + month * 100 + day.
std::atomic<int> g_pinned_today{0};

} // namespace

QString Date::iso() const {
    return QString::asprintf("%04d-%02d-%02d", year, month, day);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<Date> make_date(long long year, long long month, long long day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    if (day > days_in_month(static_cast<int>(year), static_cast<int>(month)))
        return std::nullopt;
    return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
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

ScopedToday::ScopedToday(Date d) : previous_(g_pinned_today.load()) {
    g_pinned_today.store(d.year * 10000 + d.month * 100 + d.day);
}

ScopedToday::~ScopedToday() { g_pinned_today.store(previous_); }

} // namespace docuvio
