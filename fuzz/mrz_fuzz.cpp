// OCR rows through the MRZ reader: cleaning each row, parsing the rows as one zone, and searching a
// zone among them. Whatever the rows hold, a zone that comes back has the shape of its format.
#include "fuzz_input.h"

#include "docuvio/readers/mrz.h"

namespace {

using namespace docuvio;

// TD3 and MRV-A share the last return. An unknown name would get 44 as well, so check_zone tests
// the format before it relies on this width.
qsizetype width_of(const QString& format) {
    if (format == u"TD1")
        return 30;
    if (format == u"TD2" || format == u"MRV-B")
        return 36;
    return 44;
}

// Finding no zone is a valid outcome; the promises bind only a zone that was returned.
void check_zone(const std::optional<mrz::MRZResult>& zone) {
    if (!zone)
        return;
    const QString& f = zone->format;
    fuzz::require(f == u"TD1" || f == u"TD2" || f == u"TD3" || f == u"MRV-A" || f == u"MRV-B",
                  "a zone has one of the five formats");
    fuzz::require(zone->raw_lines.size() == (f == u"TD1" ? 3 : 2), "a zone keeps one raw line per line");
    for (const QString& line : zone->raw_lines)
        fuzz::require(line.size() == width_of(f) && mrz::MRZ_CHARS().match(line).hasMatch(),
                      "raw lines are fitted to the format's width, in the MRZ alphabet");
    // The two forms cannot be confused, as is_iso_date accepts only ten characters.
    for (const QString* date : {&zone->birth_date, &zone->expiry_date})
        fuzz::require(fuzz::is_iso_date(*date) || date->size() == 6,
                      "a date is a calendar date or its six characters as read");
    // An expiry date left as its six raw characters must leave expired without a value, not set to
    // false.
    fuzz::require(zone->expired.has_value() == fuzz::is_iso_date(zone->expiry_date),
                  "expired is known exactly when the expiry date is a calendar date");
    fuzz::require(zone->score() <= static_cast<int>(zone->checks.size()), "score counts passed checks");
    // The test for an empty list matters: with no checks the score of 0 equals their number, and
    // the zone must still not be valid.
    fuzz::require(zone->valid() ==
                      (!zone->checks.empty() && zone->score() == static_cast<int>(zone->checks.size())),
                  "valid means every check passed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    const QStringList rows = fuzz::lines(data, size);
    for (const QString& row : rows) {
        const QString clean = mrz::normalize_line(row);
        fuzz::require(clean.isEmpty() || mrz::MRZ_CHARS().match(clean).hasMatch(),
                      "a cleaned line holds only A-Z, 0-9 and fillers");
        // The answers of these two calls are dropped: they run only to show that they return on
        // any row.
        mrz::looks_like_mrz(row);
        mrz::_is_mrz_line2(row);
    }
    // Both entries get the same uncleaned rows, so each has to cope with them by itself.
    check_zone(mrz::parse_mrz(rows));
    check_zone(mrz::find_mrz(rows));
    return 0;
}
