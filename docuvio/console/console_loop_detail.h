#pragma once
// Module-private parts of the console camera loop, exposed for its tests.
#include "docuvio/platform/console.h"

namespace docuvio::cli {

// Waits `seconds`, looking for an interrupt every few milliseconds; true when one came. A plain
// sleep would not notice Ctrl+C (the C++ library resumes a sleep the signal cut short).
bool _wait(const platform::InterruptScope& scope, double seconds);

} // namespace docuvio::cli
