#pragma once
// How far a reading is from the truth: the least number of characters inserted, deleted or replaced
// to turn one text into the other (Levenshtein), counted in UTF-16 units, which is characters for the
// zone's alphabet. The benchmarks' character error rates rest on it.
#include <QStringView>

namespace docuvio::testing {

int edit_distance(QStringView a, QStringView b);

} // namespace docuvio::testing
