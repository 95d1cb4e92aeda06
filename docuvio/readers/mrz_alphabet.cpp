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

FixedField _fix_field(QStringView value, QStringView digit, bool numeric, int max_variants) {
    FixedField f{numeric ? _numeric(value) : value.toString(), _numeric(digit), false};
    if (is_valid(f.value, f.digit)) {
        f.ok = true;
        return f;
    }
    // Every swap puts a letter or digit in place, so no candidate is all fillers: only a digit
    // 0-9 can still be met.
    if (f.digit.size() != 1 || f.digit[0] < u'0' || f.digit[0] > u'9')
        return f;
    const int target = f.digit[0].unicode() - u'0';

    // A swap changes the weighted sum by a fixed amount, so candidates are judged by arithmetic and
    // only the winner is spelled out.
    struct Swap {
        qsizetype at;
        char16_t to;
        int delta;
    };
    std::vector<Swap> swaps;
    int base = 0, pos = 0;
    _for_each_code_point(f.value, [&](char32_t c, qsizetype at) {
        const int w = WEIGHTS[pos++ % 3];
        base += _char_value(c) * w;
        if (c < 128 && AMBIGUOUS_TABLE[c] != 0) {
            const char16_t to = AMBIGUOUS_TABLE[c];
            swaps.push_back({at, to, (_char_value(to) - _char_value(c)) * w});
        }
    });
    auto hits = [&](int delta) { return ((base + delta) % 10 + 10) % 10 == target; };
    auto accept = [&](std::initializer_list<size_t> picked) {
        QChar* s = f.value.data();
        for (size_t i : picked)
            s[swaps[i].at] = QChar(swaps[i].to);
        f.ok = true;
        return f;
    };

    const size_t k = swaps.size();
    int tried = 0;
    for (size_t a = 0; a < k && tried < max_variants; ++a, ++tried)
        if (hits(swaps[a].delta))
            return accept({a});
    tried = 0;
    for (size_t a = 0; a < k && tried < max_variants; ++a)
        for (size_t b = a + 1; b < k && tried < max_variants; ++b, ++tried)
            if (hits(swaps[a].delta + swaps[b].delta))
                return accept({a, b});
    tried = 0;
    for (size_t a = 0; a < k && tried < max_variants; ++a)
        for (size_t b = a + 1; b < k && tried < max_variants; ++b)
            for (size_t c = b + 1; c < k && tried < max_variants; ++c, ++tried)
                if (hits(swaps[a].delta + swaps[b].delta + swaps[c].delta))
                    return accept({a, b, c});
    return f;
}

} // namespace docuvio::mrz
