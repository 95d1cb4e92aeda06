// Finding the machine-readable zone among the lines of a whole OCR page: pick the lines that look like
// MRZ lines and try each run of three, then of two, of them as a zone.
#include "docuvio/readers/mrz_detail.h"
#include "docuvio/readers/text.h"

#include <algorithm>

namespace docuvio::mrz {

namespace {

bool is_ascii_alnum(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

// The line test on a line already upper-cased (`upper`) and normalised (`normalized`), so that
// find_mrz cleans each line only once.
bool looks_like_mrz_prepared(QStringView upper, QStringView normalized) {
    qsizetype fillers = 0, others = 0, length = 0;
    _for_each_code_point(upper, [&](char32_t c, qsizetype) {
        if (c == U' ')
            return;
        ++length;
        if (c == U'<')
            ++fillers;
        else if (c == U'\u00AB')
            fillers += 2;
        else if (!is_ascii_alnum(c) && c != U'\u2039')
            ++others;
    });
    if (fillers < 2 || others > 0.15 * static_cast<double>(length))
        return false;
    return normalized.size() >= 20 && normalized.count(QChar(u'<')) >= 2;
}

bool is_mrz_line2_normalized(QStringView normalized) {
    if (normalized.size() < 28)
        return false;
    const auto digits =
        std::count_if(normalized.begin(), normalized.end(), [](QChar c) { return c.isDigit(); });
    return digits >= 12;
}

// Cheap answers for ordinary text, which is most of a page. Case mapping neither makes nor removes
// fillers or ASCII digits, so both can be counted on the line as read.
bool may_hold_fillers(QStringView text) {
    qsizetype fillers = 0;
    for (QChar c : text)
        if ((fillers += c == u'<' ? 1 : c == u'\u00AB' ? 2 : 0) >= 2)
            return true;
    return false;
}
bool may_hold_digits(QStringView text) {
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }) >= 12;
}

} // namespace

bool looks_like_mrz(QStringView text) {
    if (!may_hold_fillers(text))
        return false;
    const QString upper = text::upper(text);
    return looks_like_mrz_prepared(upper, _normalize_upper(upper));
}

bool _is_mrz_line2(QStringView text) { return is_mrz_line2_normalized(normalize_line(text)); }

std::optional<MRZResult> find_zone(const std::vector<ZoneLine>& lines) {
    std::vector<ZoneLine> candidates;
    for (const ZoneLine& line : lines) {
        if (!may_hold_fillers(line.text) && !may_hold_digits(line.text))
            continue;
        const QString upper = text::upper(line.text);
        QString normalized = _normalize_upper(upper);
        if (!looks_like_mrz_prepared(upper, normalized) && !is_mrz_line2_normalized(normalized))
            continue;
        ZoneLine candidate{std::move(normalized), line.support};
        if (candidate.support && candidate.text.size() != line.text.size())
            candidate.support->clear();
        candidates.push_back(std::move(candidate));
    }

    // A valid zone wins at once; else the highest score, the earliest window on a tie. Runs of three
    // come first so that a TD1 is not lost to a pair of its own lines.
    std::optional<MRZResult> best;
    for (size_t size : {3, 2}) {
        for (size_t start = 0; start + size <= candidates.size(); ++start) {
            // parse_mrz would drop blank lines and normalise again; candidates are neither blank
            // nor in need of it.
            const std::vector<ZoneLine> window(candidates.begin() + static_cast<std::ptrdiff_t>(start),
                                               candidates.begin() +
                                                   static_cast<std::ptrdiff_t>(start + size));
            std::optional<MRZResult> r = _parse_normalized(window);
            if (!r)
                continue;
            if (r->valid())
                return r;
            if (!best || r->score() > best->score())
                best = std::move(r);
        }
    }
    return best;
}

std::optional<MRZResult> find_mrz(const QStringList& text_lines) {
    std::vector<ZoneLine> lines;
    lines.reserve(static_cast<size_t>(text_lines.size()));
    for (const QString& l : text_lines)
        lines.push_back({l, std::nullopt});
    return find_zone(lines);
}

} // namespace docuvio::mrz
