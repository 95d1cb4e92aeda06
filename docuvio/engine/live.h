#pragma once
// LiveAggregator: combines the MRZ readings of successive live frames that failed their checks by
// voting character by character. Each frame tends to misread a different character, so the vote
// often passes every check where no single frame did. Belongs to one thread.
#include "docuvio/readers/mrz.h"

#include <QStringList>

#include <deque>
#include <optional>

namespace docuvio::scanner {

class LiveAggregator {
public:
    explicit LiveAggregator(int maxlen = 8);

    // Forgets every stored reading.
    void reset();

    // The reading to use in place of `reading`: absent stays absent, a valid reading comes back as it
    // is, a failing one is stored and voted with the stored readings of its shape; the voted reading
    // is returned when it scores at least as well.
    std::optional<mrz::MRZResult> add(const std::optional<mrz::MRZResult>& reading);

    // The raw lines of the last failing readings, oldest first.
    const std::deque<QStringList>& history() const { return history_; }

private:
    int maxlen_;
    std::deque<QStringList> history_;
};

} // namespace docuvio::scanner
