// The MRZ alphabet: cleaning OCR lines into it, check digits, fitting lines to a format's length and
// repairing a field that fails its check digit.
#include "docuvio/readers/mrz_detail.h"
#include "docuvio/readers/text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace docuvio::mrz {

namespace {

constexpr char16_t FILLER = u'<';

constexpr bool is_mrz_char(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'<';
}
constexpr bool is_kce(char16_t c) { return c == u'K' || c == u'C' || c == u'E'; }

// 128-entry lookup built from a pair table; characters outside ASCII are never translated.
constexpr std::array<char16_t, 128> ascii_table(const auto& pairs) {
    std::array<char16_t, 128> t{};
    for (char16_t i = 0; i < 128; ++i)
        t[i] = i;
    for (const auto& [from, to] : pairs)
        t[from] = to;
    return t;
}
constexpr auto TO_DIGIT_TABLE = ascii_table(TO_DIGIT);
constexpr auto TO_ALPHA_TABLE = ascii_table(TO_ALPHA);
// 0 where a character has no partner.
constexpr std::array<char16_t, 128> AMBIGUOUS_TABLE = [] {
    std::array<char16_t, 128> t{};
    for (const auto& [from, to] : ambiguous)
        t[from] = to;
    return t;
}();

QString translate(QStringView s, const std::array<char16_t, 128>& table) {
    QString out(s.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (QChar c : s)
        *o++ = c.unicode() < 128 ? QChar(table[c.unicode()]) : c;
    return out;
}

constexpr int WEIGHTS[3] = {7, 3, 1};

int weighted_sum(QStringView data) {
    int sum = 0, pos = 0;
    _for_each_code_point(data, [&](char32_t c, qsizetype) { sum += _char_value(c) * WEIGHTS[pos++ % 3]; });
    return sum;
}

bool all_fillers(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c == FILLER; });
}

// The fitting rules on a text whose elements are code points (QString without surrogates, or
// std::u32string).
template <class S> S fit_code_points(S line, size_t length) {
    using Char = typename S::value_type;
    const Char filler(FILLER);
    const size_t n = static_cast<size_t>(line.size());
    if (n <= length) {
        line.resize(static_cast<qsizetype>(length), filler);
        return line;
    }
    bool tail_fillers = true;
    for (size_t i = length; i < n && tail_fillers; ++i)
        tail_fillers = line[i] == filler;
    if (!tail_fillers) {
        // Taking one filler at a time from the rightmost run of three or more, until the line fits
        // or no such run is left, amounts to shrinking runs right to left, each down to two.
        size_t excess = n - length;
        std::vector<std::pair<size_t, size_t>> cuts; // (run start, fillers dropped), right to left
        for (size_t end = n; end > 0 && excess > 0;) {
            if (line[end - 1] != filler) {
                --end;
                continue;
            }
            size_t start = end;
            while (start > 0 && line[start - 1] == filler)
                --start;
            if (end - start >= 3) {
                const size_t k = std::min(excess, end - start - 2);
                cuts.emplace_back(start, k);
                excess -= k;
            }
            end = start;
        }
        if (!cuts.empty()) {
            S out;
            out.reserve(static_cast<qsizetype>(n));
            auto cut = cuts.rbegin();
            for (size_t i = 0; i < n; ++i) {
                if (cut != cuts.rend() && i >= cut->first + cut->second)
                    ++cut;
                if (cut != cuts.rend() && i >= cut->first)
                    continue;
                out.push_back(line[i]);
            }
            line = std::move(out);
        }
    }
    line.resize(static_cast<qsizetype>(length));
    return line;
}

} // namespace

const QRegularExpression& MRZ_CHARS() {
    static const QRegularExpression re(QStringLiteral("^[A-Z0-9<]+$"));
    return re;
}

int _char_value(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'Z')
        return static_cast<int>(c - U'A') + 10;
    return 0;
}

QString check_digit(QStringView data) { return QString(QChar(u'0' + weighted_sum(data) % 10)); }

bool is_valid(QStringView data, QStringView digit) {
    if (digit.size() == 1 && digit[0] == FILLER)
        return all_fillers(data);
    return digit.size() == 1 && digit[0].unicode() == u'0' + weighted_sum(data) % 10;
}

QString _normalize_upper(QStringView upper) {
    QString out;
    out.reserve(upper.size() + 2);
    _for_each_code_point(upper, [&](char32_t c, qsizetype) {
        if (c == U' ')
            return;
        if (c == U'\u00AB')
            out.append(u"<<");
        else
            out.append(QChar(is_mrz_char(c) ? char16_t(c) : FILLER));
    });
    const qsizetype n = out.size();
    QChar* s = out.data();
    // A lone K, C or E between fillers is a misread filler. Replacing in place cannot cascade: a
    // replaced character had a filler on its right already.
    for (qsizetype i = 1; i + 1 < n; ++i)
        if (s[i - 1] == FILLER && s[i + 1] == FILLER && is_kce(s[i].unicode()))
            s[i] = FILLER;
    // So is a closing run of them after a filler, once at least two characters follow that filler.
    qsizetype tail = n;
    while (tail > 0 && (s[tail - 1] == FILLER || is_kce(s[tail - 1].unicode())))
        --tail;
    const qsizetype first = out.indexOf(FILLER, tail);
    if (first >= 0 && n - first - 1 >= 2)
        std::fill(s + first, s + n, QChar(FILLER));
    return out;
}

QString normalize_line(QStringView text) { return _normalize_upper(text::upper(text)); }

QString fit_length(QStringView line, qsizetype length) {
    const size_t len = static_cast<size_t>(std::max<qsizetype>(length, 0));
    if (std::none_of(line.begin(), line.end(), [](QChar c) { return c.isSurrogate(); }))
        return fit_code_points(line.toString(), len);
    return text::from_u32(fit_code_points(text::to_u32(line), len));
}

QString _numeric(QStringView s) { return translate(s, TO_DIGIT_TABLE); }
QString _alpha(QStringView s) { return translate(s, TO_ALPHA_TABLE); }

namespace {

// One change a repair may make: the character at `at` (a UTF-16 index into the value; -1 for the
// check digit) becomes `to`, which changes the field's weighted sum by `delta`. `evidence`: how much
// more or less the image supports `to` there than the character it replaces (a log ratio).
struct Swap {
    qsizetype at;
    int position; // the character's place in the field, counted in characters; -1 for the digit
    char16_t to;
    int delta;
    double evidence = 0;
};

int digit_value(QStringView digit) {
    return digit.size() == 1 && digit[0] >= u'0' && digit[0] <= u'9' ? digit[0].unicode() - u'0' : -1;
}

// The swaps of the confusion table, for a field given as text. A date takes none: every partner of a
// digit there is a letter.
std::vector<Swap> text_swaps(const QString& value, bool numeric) {
    std::vector<Swap> swaps;
    if (numeric)
        return swaps;
    int pos = 0;
    _for_each_code_point(value, [&](char32_t c, qsizetype at) {
        const int w = WEIGHTS[pos % 3];
        if (c < 128 && AMBIGUOUS_TABLE[c] != 0) {
            const char16_t to = AMBIGUOUS_TABLE[c];
            swaps.push_back({at, pos, to, (_char_value(to) - _char_value(c)) * w});
        }
        ++pos;
    });
    return swaps;
}

bool fits_field(char16_t c, bool numeric) {
    const bool digit = c >= u'0' && c <= u'9';
    return numeric ? digit : digit || (c >= u'A' && c <= u'Z') || c == FILLER;
}

// The weight `support` gives `c` (or, for a character read as a letter and taken for a digit, the
// letter read), never less than the smallest a reader reports.
double weight_of(const std::vector<CharWeight>& support, char32_t c, QChar read) {
    double w = 0;
    for (const CharWeight& cw : support)
        if (cw.ch == c || QChar(cw.ch) == read)
            w = std::max(w, static_cast<double>(cw.weight));
    return std::max(w, 0.01);
}

// The characters an image supports at the positions of a field and of its digit, other than those
// the field holds now. `read`: the field as read, before a date's letters were taken for digits.
std::vector<Swap> supported_swaps(const QString& value, QStringView read, QStringView digit,
                                  QStringView digit_read, bool numeric,
                                  std::span<const std::vector<CharWeight>> support) {
    std::vector<Swap> swaps;
    int pos = 0;
    _for_each_code_point(value, [&](char32_t c, qsizetype at) {
        const int w = WEIGHTS[pos % 3];
        if (static_cast<size_t>(pos) < support.size()) {
            const auto& here = support[static_cast<size_t>(pos)];
            const double now = weight_of(here, c, at < read.size() ? read[at] : QChar());
            for (const CharWeight& alt : here)
                if (alt.weight >= SUPPORT_MIN && alt.ch != c && fits_field(alt.ch, numeric))
                    swaps.push_back({at, pos, alt.ch, (_char_value(alt.ch) - _char_value(c)) * w,
                                     std::log(alt.weight / now)});
        }
        ++pos;
    });
    if (static_cast<size_t>(pos) < support.size() && digit.size() == 1) {
        const auto& here = support[static_cast<size_t>(pos)];
        const double now =
            weight_of(here, digit[0].unicode(), digit_read.isEmpty() ? QChar() : digit_read[0]);
        for (const CharWeight& alt : here)
            if (alt.weight >= SUPPORT_MIN && fits_field(alt.ch, true) && QChar(alt.ch) != digit[0])
                swaps.push_back({-1, -1, alt.ch, 0, std::log(alt.weight / now)});
    }
    return swaps;
}

// Calls `visit` with each set of `n` swaps at distinct places (indices into `swaps`, ascending) and
// whether the field passes under it, at most `max_variants` sets, in lexicographic order.
template <class F>
void each_repair(const std::vector<Swap>& swaps, int base, int digit, size_t n, int max_variants, F&& visit) {
    std::vector<size_t> picked;
    int tried = 0;
    auto passes = [&] {
        int sum = base, d = digit;
        for (size_t i : picked) {
            if (swaps[i].position < 0)
                d = swaps[i].to - u'0';
            else
                sum += swaps[i].delta;
        }
        return d >= 0 && (sum % 10 + 10) % 10 == d;
    };
    auto walk = [&](auto&& self, size_t from) -> void {
        if (picked.size() == n) {
            ++tried;
            visit(picked, passes());
            return;
        }
        for (size_t i = from; i < swaps.size() && tried < max_variants; ++i) {
            const bool taken = std::any_of(picked.begin(), picked.end(),
                                           [&](size_t j) { return swaps[j].position == swaps[i].position; });
            if (taken)
                continue;
            picked.push_back(i);
            self(self, i + 1);
            picked.pop_back();
        }
    };
    if (n <= swaps.size())
        walk(walk, 0);
}

// The repair a field given as text takes: the one passing set of the fewest swaps; none when two pass.
std::vector<size_t> text_repair(const std::vector<Swap>& swaps, int base, int digit, int max_variants) {
    for (size_t n = 1; n <= static_cast<size_t>(MAX_TEXT_SWAPS); ++n) {
        std::vector<size_t> found;
        int passing = 0;
        each_repair(swaps, base, digit, n, max_variants, [&](const std::vector<size_t>& set, bool pass) {
            if (pass && ++passing == 1)
                found = set;
        });
        if (passing == 1)
            return found;
        if (passing > 1)
            return {};
    }
    return {};
}

// What a field read from an image becomes: of the field as read (when it passes) and the passing sets
// of swaps, the one the image supports best, when it supports it clearly better than any other. A
// field as read is supported as well as it can be, the characters read being the recogniser's best;
// but where another reader's witness or a close second choice makes another passing field about as
// likely, the check digit cannot tell them apart and neither is taken. False when none is taken.
bool image_repair(const std::vector<Swap>& swaps, int base, int digit, int max_variants, bool passes_as_read,
                  std::vector<size_t>& repair) {
    double best = passes_as_read ? 0.0 : -INFINITY, second = -INFINITY;
    repair.clear();
    for (size_t n = 1; n <= static_cast<size_t>(MAX_IMAGE_SWAPS); ++n) {
        each_repair(swaps, base, digit, n, max_variants, [&](const std::vector<size_t>& set, bool pass) {
            if (!pass)
                return;
            double evidence = 0;
            for (size_t i : set)
                evidence += swaps[i].evidence;
            if (evidence > best) {
                second = best;
                best = evidence;
                repair = set;
            } else {
                second = std::max(second, evidence);
            }
        });
    }
    return best > -INFINITY && best - second >= std::log(REPAIR_MARGIN);
}
} // namespace

FixedField _fix_field(QStringView value, QStringView digit, bool numeric, int max_variants,
                      const FieldSupport& support) {
    FixedField f{numeric ? _numeric(value) : value.toString(), _numeric(digit), false};
    const bool passes = is_valid(f.value, f.digit);
    if (passes && !support.image) {
        f.ok = true;
        return f;
    }
    // Every swap puts a letter or digit in place, so no candidate is all fillers: only a digit 0-9 can
    // still be met, read or supported.
    const std::vector<Swap> swaps =
        support.image ? supported_swaps(f.value, value, f.digit, digit, numeric, support.positions)
                      : text_swaps(f.value, numeric);
    if (swaps.empty()) {
        f.ok = passes;
        return f;
    }
    int base = 0, pos = 0;
    _for_each_code_point(f.value,
                         [&](char32_t c, qsizetype) { base += _char_value(c) * WEIGHTS[pos++ % 3]; });

    // A swap changes the weighted sum by a fixed amount, so candidates are judged by arithmetic and only
    // the one accepted is spelled out. Where the check digit cannot tell two passing candidates apart,
    // the field stays failing: a wrong number shown as checked is worse than one shown as failing.
    std::vector<size_t> repair;
    if (support.image) {
        if (!image_repair(swaps, base, digit_value(f.digit), max_variants, passes, repair))
            return f;
    } else {
        repair = text_repair(swaps, base, digit_value(f.digit), max_variants);
        if (repair.empty())
            return f;
    }
    for (size_t i : repair) {
        if (swaps[i].position < 0)
            f.digit = QString(QChar(swaps[i].to));
        else
            f.value[swaps[i].at] = QChar(swaps[i].to);
    }
    f.ok = true;
    return f;
}

} // namespace docuvio::mrz
