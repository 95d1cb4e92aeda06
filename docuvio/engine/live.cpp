#include "docuvio/engine/live.h"

#include "docuvio/readers/text.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace docuvio::scanner {
namespace {

// Same number of lines, and each line as long (in characters) as the one at its index.
bool same_shape(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size())
            return false;
    return true;
}

std::vector<std::u32string> code_points(const QStringList& lines) {
    std::vector<std::u32string> out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.push_back(text::to_u32(line));
    return out;
}

// The most frequent character of a column; on a tie, the one seen first (the oldest reading's).
char32_t vote(const std::vector<std::vector<std::u32string>>& entries, size_t line, size_t pos) {
    std::vector<std::pair<char32_t, int>> counts;
    for (const auto& entry : entries) {
        const char32_t c = entry[line][pos];
        auto it = std::find_if(counts.begin(), counts.end(), [c](const auto& p) { return p.first == c; });
        if (it == counts.end())
            counts.emplace_back(c, 1);
        else
            ++it->second;
    }
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return best->first;
}

} // namespace

LiveAggregator::LiveAggregator(int maxlen) : maxlen_(maxlen) {}

void LiveAggregator::reset() { history_.clear(); }

std::optional<mrz::MRZResult> LiveAggregator::add(const std::optional<mrz::MRZResult>& reading) {
    if (!reading || reading->valid())
        return reading;

    history_.push_back(reading->raw_lines);
    while (history_.size() > static_cast<size_t>(std::max(maxlen_, 0)))
        history_.pop_front();

    const std::vector<std::u32string> newest = code_points(reading->raw_lines);
    std::vector<std::vector<std::u32string>> compatible;
    for (const QStringList& entry : history_) {
        auto lines = code_points(entry);
        if (same_shape(lines, newest))
            compatible.push_back(std::move(lines));
    }
    if (compatible.size() < 2)
        return reading;

    QStringList voted;
    for (size_t i = 0; i < newest.size(); ++i) {
        std::u32string line(newest[i].size(), U' ');
        for (size_t j = 0; j < line.size(); ++j)
            line[j] = vote(compatible, i, j);
        voted << text::from_u32(line);
    }
    // The vote wins ties: it rests on several frames where the newest reading rests on one.
    std::optional<mrz::MRZResult> reread = mrz::parse_mrz(voted);
    if (reread && reread->score() >= reading->score())
        return reread;
    return reading;
}

} // namespace docuvio::scanner
