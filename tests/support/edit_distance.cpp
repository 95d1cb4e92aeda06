#include "support/edit_distance.h"

#include <algorithm>
#include <vector>

namespace docuvio::testing {

int edit_distance(QStringView a, QStringView b) {
    // One row of the table at a time: row[j] is the distance between a's first i and b's first j units.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diag = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[size_t(j)];
            row[size_t(j)] =
                std::min({up + 1, row[size_t(j) - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row.back();
}

} // namespace docuvio::testing
