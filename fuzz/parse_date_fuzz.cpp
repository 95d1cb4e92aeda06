// Printed text through the reader of printed dates (day-month-year, month names, four-digit years first).
#include "fuzz_input.h"

#include "docuvio/readers/dates.h"

using namespace docuvio;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::pin_today();
    if (const auto date = find_printed_date(fuzz::text(data, size)))
        fuzz::require(fuzz::is_iso_date(date->iso()),
                      "a printed date comes back as a calendar date YYYY-MM-DD");
    return 0;
}
