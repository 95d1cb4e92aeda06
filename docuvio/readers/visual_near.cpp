// The near-spelling matcher: how closely the start of a text spells a label that the OCR misread a
// letter or two of.
#include "docuvio/readers/visual_detail.h"

#include <algorithm>
#include <array>

namespace docuvio::visual {

namespace {

// How many letters of a label the OCR may have changed, lost or added while the text still reads as
// that label: none below 9 letters, where a near miss may well be a name or a place ("NOMBRE" and
// "NOMBRA", "SEXO" and "SEXTO"), one up to 13 letters ("NATIONALIIY", "Domicillu"), two from 14 on
// ("LIEU OE NAISSANCE"). Where a label and a "/" announce its translation, the translation may
// stray one letter further ("LIEU DE NAISSANCE / Piare of birth").
constexpr int allowed_misreadings(size_t letters, bool translation) {
    const int base = letters >= 14 ? 2 : letters >= 9 ? 1 : 0;
    return base > 0 && translation ? base + 1 : base;
}
constexpr int kMostMisreadings = 3;
static_assert(allowed_misreadings(kLongestLabel, true) <= kMostMisreadings);

// Letters and digits, each in its own slot.
constexpr size_t kSlots = 36;

// How often each letter and digit occurs in the first k characters of a text, for every k up to the
// longest reading of a label (its characters and the most letters added).
using PrefixCounts = std::array<std::array<int, kSlots>, kLongestLabel + kMostMisreadings + 1>;

struct NearSpelling {
    int cost;   // letters changed, lost or added
    size_t end; // where the label ends in n
};

// The slot of a letter or digit; -1 for any other character.
constexpr int slot(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' : c >= '0' && c <= '9' ? 26 + c - '0' : -1;
}

// A label's letters without its blanks, with where its words begin and which letters may be lost.
struct Spelling {
    std::array<int, kSlots> count{}; // how often each letter occurs
    std::array<char, kLongestLabel> letters{};
    std::array<bool, kLongestLabel> word_start{}; // a blank of the label comes before letter i
    std::array<bool, kLongestLabel> losable{};    // letter i may be lost: its word has three letters or more
    size_t size = 0;
};

constexpr Spelling spelling_of(std::string_view label) {
    Spelling sp;
    bool blank = false;
    size_t word = 0;
    for (size_t k = 0; k <= label.size(); ++k) {
        if (k == label.size() || label[k] == ' ') {
            for (size_t i = word; i < sp.size; ++i)
                sp.losable[i] = sp.size - word >= 3;
            word = sp.size;
            blank = true;
            continue;
        }
        sp.letters[sp.size] = label[k];
        if (const int c = slot(label[k]); c >= 0)
            ++sp.count[static_cast<size_t>(c)];
        sp.word_start[sp.size] = blank;
        ++sp.size;
        blank = false;
    }
    return sp;
}

void count_prefixes(std::string_view n, PrefixCounts& counts) {
    counts[0].fill(0);
    for (size_t k = 1; k < counts.size(); ++k) {
        counts[k] = counts[k - 1];
        if (k <= n.size())
            if (const int c = slot(n[k - 1]); c >= 0)
                ++counts[k][static_cast<size_t>(c)];
    }
}

// The closest reading of `label` at the start of n within `allowed` misread letters (a letter read
// as another, lost, or added), ending before a blank, a "/" or the end of the text (`complete`: n is
// the normal form of the whole text, not of its start). The label's last letter must stand as
// printed, so that a longer word is never read as a label it begins with ("RESIDENCIAL" is no
// "RESIDENCIA"); a word of one or two letters loses none of them ("N DE DOCUMENTO" is no "NO DE
// DOCUMENTO"); and a blank of n must fall between two of the label's words. The least cost wins; on
// equal cost, the shorter reading. `counts` are those of n (count_prefixes).
std::optional<NearSpelling> near_spelling(std::string_view n, bool complete, const LabelEntry& entry,
                                          int allowed, const PrefixCounts& counts) {
    static constexpr std::array<Spelling, ALL_LABELS.size()> kSpellings = [] {
        std::array<Spelling, ALL_LABELS.size()> out{};
        for (size_t e = 0; e < ALL_LABELS.size(); ++e)
            out[e] = spelling_of(ALL_LABELS[e].label);
        return out;
    }();
    const Spelling& sp = kSpellings[static_cast<size_t>(&entry - ALL_LABELS.data())];
    const size_t L = sp.size;
    // Each letter of n is one of the label's, a blank of the label's or one of the letters added.
    const size_t m = std::min(n.size(), entry.label.size() + static_cast<size_t>(allowed));
    if (L < 2)
        return std::nullopt;
    // Every letter of the label that those characters cannot supply costs one: too many, and no
    // reading is near enough. Most labels are ruled out here at once.
    int missing = 0;
    for (size_t k = 0; k < kSlots; ++k)
        missing += std::max(0, sp.count[k] - counts[m][k]);
    if (missing > allowed)
        return std::nullopt;
    // The fewest misread letters to spell the label's first i letters with n's first j characters,
    // one column j at a time; the search ends where no reading within `allowed` is left.
    constexpr int kFar = 1 << 20;
    std::array<int, kLongestLabel + 1> cur, next;
    cur.fill(kFar);
    cur[0] = 0;
    std::optional<NearSpelling> best;
    for (size_t j = 0; j <= m; ++j) {
        next.fill(kFar);
        bool alive = false;
        for (size_t i = 0; i <= L; ++i) {
            const int c = cur[i];
            if (c > allowed)
                continue;
            alive = true;
            if (i < L && sp.losable[i])
                cur[i + 1] = std::min(cur[i + 1], c + 1); // a letter of the label lost
            if (j == m)
                continue;
            if (n[j] == ' ') {
                if (i > 0 && i < L && sp.word_start[i])
                    next[i] = std::min(next[i], c);
                continue;
            }
            // n[j] spells the label's last letter as printed, and the text goes no further.
            const bool boundary = j + 1 < n.size() ? n[j + 1] == ' ' || n[j + 1] == '/' : complete;
            if (i + 1 == L && n[j] == sp.letters[i] && boundary && (!best || c < best->cost))
                best = NearSpelling{c, j + 1};
            if (i < L)
                next[i + 1] = std::min(next[i + 1], c + (sp.letters[i] != n[j] ? 1 : 0));
            next[i] = std::min(next[i], c + 1); // a letter added
        }
        if (!alive)
            break;
        std::swap(cur, next);
    }
    return best;
}

} // namespace

std::optional<NearLabel> nearest_label(std::string_view n, bool complete, std::optional<Field> translating) {
    std::optional<NearLabel> found;
    int best = 0;
    const size_t n_letters = letter_count(n);
    PrefixCounts counts;
    count_prefixes(n, counts);
    for (const LabelEntry& entry : ALL_LABELS) {
        const size_t letters = letter_count(entry.label);
        const int allowed = allowed_misreadings(letters, entry.key == translating);
        if (allowed == 0 || n_letters + static_cast<size_t>(allowed) < letters)
            continue;
        const int within = found ? std::min(allowed, best - 1) : allowed;
        if (within < 1)
            continue;
        if (const auto near = near_spelling(n, complete, entry, within, counts)) {
            found = NearLabel{&entry, near->end};
            best = near->cost;
        }
    }
    return found;
}

} // namespace docuvio::visual
