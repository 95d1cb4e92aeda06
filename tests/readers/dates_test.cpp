#include "docuvio/readers/dates.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace docuvio {
namespace {

QString iso(const std::optional<Date>& d) { return d ? d->iso() : QString(); }

TEST(Dates, ValidityAndIsoForm) {
    EXPECT_EQ(make_date(1, 2, 123), std::nullopt);
    EXPECT_EQ(make_date(123, 2, 1)->iso(), "0123-02-01");
    EXPECT_EQ(make_date(2024, 2, 29)->iso(), "2024-02-29");
    EXPECT_EQ(make_date(2023, 2, 29), std::nullopt);
    EXPECT_EQ(make_date(1900, 2, 29), std::nullopt);
    EXPECT_EQ(make_date(0, 1, 1), std::nullopt);
    EXPECT_EQ(make_date(10000, 1, 1), std::nullopt);
    EXPECT_EQ(make_date(2020, 13, 1), std::nullopt);
}

TEST(Dates, TodayCanBePinned) {
    {
        ScopedToday pin({2025, 6, 30});
        EXPECT_EQ(today(), (Date{2025, 6, 30}));
    }
    EXPECT_NE(today(), (Date{2025, 6, 30}));
}

TEST(Dates, FromIsoFormat) {
    struct Case {
        const char* in;
        std::optional<Date> out;
    } cases[] = {
        {"2030-12-31", Date{2030, 12, 31}}, {"20301231", Date{2030, 12, 31}},
        {"2030-W52-1", Date{2030, 12, 23}}, {"2030W521", Date{2030, 12, 23}},
        {"2030-W01", Date{2029, 12, 31}},   {"2030W01", Date{2029, 12, 31}},
        {"2026-W53-7", Date{2027, 1, 3}}, // 2026 begins on a Thursday: 53 weeks
        {"2020-W53", Date{2020, 12, 28}}, // leap year beginning on a Wednesday
        {"0001-W01-1", Date{1, 1, 1}},      {"2025-W53", std::nullopt},
        {"2030-W00", std::nullopt},         {"2030-W01-8", std::nullopt},
        {"2030-W01-0", std::nullopt},       {"2030-1231", std::nullopt},
        {"203012-31", std::nullopt},        {"2030-W521", std::nullopt},
        {"2030W52-1", std::nullopt},        {"2030123199", std::nullopt},
        {"0000-01-01", std::nullopt},       {"2030-02-30", std::nullopt},
        {"2030-13-01", std::nullopt},       {"２０３０-12-31", std::nullopt}, // full-width digits
        {"2030-12-31 ", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(from_iso_format(u8(c.in)), c.out) << c.in;
}

TEST(Dates, ExpiredOnlyAfterTheLastDay) {
    ScopedToday pin({2025, 6, 15});
    EXPECT_FALSE(is_expired({2025, 6, 15}));
    EXPECT_FALSE(is_expired({2030, 1, 1}));
    EXPECT_TRUE(is_expired({2025, 6, 14}));
}

// One date rule each, named as the readers use them; a zone date is given as YYMMDD.
enum class Rule { zone_birth, zone_expiry, printed, printed_birth, us_licence, canadian_licence, dni };

QString read(Rule rule, const QString& in) {
    const auto yymmdd = [&](std::optional<Date> (*f)(int, int, int)) {
        return iso(f(in.mid(0, 2).toInt(), in.mid(2, 2).toInt(), in.mid(4, 2).toInt()));
    };
    switch (rule) {
    case Rule::zone_birth:
        return yymmdd(zone_birth_date);
    case Rule::zone_expiry:
        return yymmdd(zone_expiry_date);
    case Rule::printed:
        return iso(find_printed_date(in));
    case Rule::printed_birth:
        return iso(find_printed_birth_date(in));
    case Rule::us_licence:
        return iso(date_of_eight_digits(in, EightDigits::month_day_year));
    case Rule::canadian_licence:
        return iso(date_of_eight_digits(in, EightDigits::year_month_day));
    case Rule::dni:
        return day_month_year_as_iso(in).value_or(QString());
    }
    return {};
}

TEST(Dates, EachRuleReadsItsOwnForm) {
    ScopedToday pin({2025, 6, 15});
    struct Case {
        Rule rule;
        const char* in;
        const char* out; // "": no date
    } cases[] = {
        // Two-digit years: the same 40 is 1940 for a birth in the zone, 2040 for an expiry.
        {Rule::zone_birth, "400312", "1940-03-12"},
        {Rule::zone_expiry, "400312", "2040-03-12"},
        {Rule::zone_birth, "250615", "2025-06-15"},
        {Rule::zone_birth, "251231", "2025-12-31"}, // the zone's birth rule looks at the year alone
        {Rule::zone_birth, "260101", "1926-01-01"},
        {Rule::zone_birth, "250229", ""},
        {Rule::zone_expiry, "691231", "2069-12-31"},
        {Rule::zone_expiry, "700101", "1970-01-01"},
        {Rule::printed, "12.03.45", "2045-03-12"}, // up to twenty years ahead
        {Rule::printed, "12.03.46", "1946-03-12"},
        {Rule::printed, "12.03.1940", "1940-03-12"},
        // A printed birth date never lies after today, not even by a day.
        {Rule::printed_birth, "12.03.40", "1940-03-12"},
        {Rule::printed_birth, "15.06.25", "2025-06-15"},
        {Rule::printed_birth, "16.06.25", "1925-06-16"},
        {Rule::printed_birth, "12 MAR 2040", "2040-03-12"}, // four digits stand as written
        {Rule::printed_birth, "29.02.28", "1928-02-29"},
        // Eight digits: month first in the United States, year first in Canada.
        {Rule::us_licence, "01311985", "1985-01-31"},
        {Rule::us_licence, "19850131", ""},
        {Rule::canadian_licence, "19850131", "1985-01-31"},
        {Rule::canadian_licence, "1985013", ""},
        // The DNI payload's date is turned year first as written, not checked.
        {Rule::dni, " 31/02/1990 12:00", "1990-02-31"},
        {Rule::dni, "1/2/1990", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.rule, c.in), c.out) << c.in << " by rule " << static_cast<int>(c.rule);
}

TEST(PrintedDates, DayFirstAndYearFirstDates) {
    ScopedToday pin({2025, 6, 1});
    struct Case {
        const char* in;
        const char* out; // nullptr: no date
    } cases[] = {
        {"12/03/1985", "1985-03-12"},
        {"1 ENE 2020", "2020-01-01"},
        {"12 ENERO 2020", "2020-01-12"},
        {"01 Sep. 2020", "2020-09-01"},
        {"01 SEPTEMBRE 2020", "2020-09-01"},
        {"01 JUIL 2020", "2020-07-01"},
        {"01 JUILLET 2020", "2020-07-01"},
        {"01 JUIN 2020", "2020-06-01"},
        {"01 AOUT 2020", "2020-08-01"},
        {"01/02/45", "2045-02-01"},
        {"01/02/46", "1946-02-01"},
        {"5-mai-99", "1999-05-05"},
        {"Fecha: 2012-03-04", "2012-03-04"},
        {"2012.3.4 and 05/06/2007", "2012-03-04"},
        {"05/06/2007 2012-03-04", "2007-06-05"},
        {"123/04/2020", "2020-04-23"},
        {"1/2/123", "0123-02-01"},
        {"01/02/20201", "2020-02-01"},
        // A year first is a whole four-digit number, and so is its day of one or two digits.
        {"12345678 01 02 1990", nullptr},  // "78 01 02" comes first, and there is no day 78
        {"CAA123456 01 02 2030", nullptr}, // likewise "56 01 02"
        {"2030 9 1985", "1985-09-30"},
        {"\xd9\xa0\xd9\xa1/\xd9\xa0\xd9\xa2/\xd9\xa1\xd9\xa9\xd9\xa9\xd9\xa0", "1990-02-01"}, // Arabic-Indic
        {"29 02 2024", "2024-02-29"},
        {"31/02/2020", nullptr},
        {"01.13.2020", nullptr},
        {"0/1/2000", nullptr},
        {"99/99/99 01/01/2020", nullptr},
        {"2012-13-04", nullptr},
        {"01 AOÛT 2020", nullptr},
        {"01 XYZ 2020", nullptr},
        {"01 FE 2020", nullptr},
        {"no date", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iso(find_printed_date(u8(c.in))), c.out ? c.out : "") << c.in;
}

} // namespace
} // namespace docuvio
