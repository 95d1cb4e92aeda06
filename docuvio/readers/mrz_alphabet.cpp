// The MRZ alphabet: cleaning OCR lines into it, check digits, fitting lines to a format's length and
// repairing a field that fails its check digit.
#include "docuvio/readers/mrz_detail.h"
#include "docuvio/readers/text.h"

#include <algorithm>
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
// check digit) becomes `to`, which changes the field's weighted sum by `delta`.
struct Swap {
    qsizetype at;
    int position; // the character's place in the field, counted in characters; -1 for the digit
    char16_t to;
    int delta;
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

// The characters an image supports at the positions of a field and of its digit, other than those
// the field holds now.
std::vector<Swap> supported_swaps(const QString& value, QStringView digit, bool numeric,
                                  std::span<const std::vector<CharWeight>> support) {
    std::vector<Swap> swaps;
    int pos = 0;
    _for_each_code_point(value, [&](char32_t c, qsizetype at) {
        const int w = WEIGHTS[pos % 3];
        if (static_cast<size_t>(pos) < support.size()) {
            for (const CharWeight& alt : support[static_cast<size_t>(pos)])
                if (alt.weight >= SUPPORT_MIN && alt.ch != c && fits_field(alt.ch, numeric))
                    swaps.push_back({at, pos, alt.ch, (_char_value(alt.ch) - _char_value(c)) * w});
        }
        ++pos;
    });
    if (static_cast<size_t>(pos) < support.size()) {
        for (const CharWeight& alt : support[static_cast<size_t>(pos)])
            if (alt.weight >= SUPPORT_MIN && fits_field(alt.ch, true) && QChar(alt.ch) != digit)
                swaps.push_back({-1, -1, alt.ch, 0});
    }
    return swaps;
}

// The one set of `n` swaps (at distinct places) under which the field passes, as indices into
// `swaps`; empty when none or several pass, or when n exceeds the swaps. At most `max_variants` sets
// are tried, in lexicographic order of their indices. `several` tells the two empty cases apart.
std::vector<size_t> unique_repair(const std::vector<Swap>& swaps, int base, int digit, size_t n,
                                  int max_variants, bool& several) {
    several = false;
    std::vector<size_t> found, picked;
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
        if (several || tried >= max_variants)
            return;
        if (picked.size() == n) {
            ++tried;
            if (passes()) {
                several = !found.empty();
                found = picked;
            }
            return;
        }
        for (size_t i = from; i < swaps.size() && !several && tried < max_variants; ++i) {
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
    return several ? std::vector<size_t>{} : found;
}

} // namespace

FixedField _fix_field(QStringView value, QStringView digit, bool numeric, int max_variants,
                      const FieldSupport& support) {
    FixedField f{numeric ? _numeric(value) : value.toString(), _numeric(digit), false};
    if (is_valid(f.value, f.digit)) {
        f.ok = true;
        return f;
    }
    // Every swap puts a letter or digit in place, so no candidate is all fillers: only a digit 0-9 can
    // still be met, read or supported.
    const std::vector<Swap> swaps = support.image
                                        ? supported_swaps(f.value, f.digit, numeric, support.positions)
                                        : text_swaps(f.value, numeric);
    if (swaps.empty())
        return f;
    int base = 0, pos = 0;
    _for_each_code_point(f.value,
                         [&](char32_t c, qsizetype) { base += _char_value(c) * WEIGHTS[pos++ % 3]; });

    // A swap changes the weighted sum by a fixed amount, so candidates are judged by arithmetic and only
    // the one accepted is spelled out. Two passing candidates of the fewest swaps leave the field
    // failing: the check digit cannot tell which is right, and a wrong number shown as checked is worse
    // than one shown as failing.
    const int max_swaps = support.image ? MAX_IMAGE_SWAPS : MAX_TEXT_SWAPS;
    for (size_t n = 1; n <= static_cast<size_t>(max_swaps); ++n) {
        bool several = false;
        const std::vector<size_t> repair =
            unique_repair(swaps, base, digit_value(f.digit), n, max_variants, several);
        if (several)
            return f;
        if (repair.empty())
            continue;
        for (size_t i : repair) {
            if (swaps[i].position < 0)
                f.digit = QString(QChar(swaps[i].to));
            else
                f.value[swaps[i].at] = QChar(swaps[i].to);
        }
        f.ok = true;
        return f;
    }
    return f;
}

} // namespace docuvio::mrz
