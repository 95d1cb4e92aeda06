// Label matching: the label a printed text begins with, spelled as printed, with the blanks between
// its words lost, glued to its translation, clipped or misread, and the value written after it.
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace docuvio::visual {

namespace {

using sv = std::string_view;

constexpr bool in_normal_form(sv label) {
    if (label.empty() || label.front() == ' ' || label.back() == ' ')
        return false;
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == ' ';
        if (!ok || (c == ' ' && label[i + 1] == ' '))
            return false;
    }
    return true;
}

static_assert(std::all_of(ALL_LABELS.begin(), ALL_LABELS.end(),
                          [](const LabelEntry& e) { return in_normal_form(e.label); }),
              "labels are compared in normal form, so they must be stored in it");

struct Range {
    size_t b;
    size_t e;
    bool empty() const { return b >= e; }
};

constexpr size_t npos = sv::npos;

std::string without_blanks(sv s) {
    std::string out;
    for (const char c : s)
        if (c != ' ')
            out.push_back(c);
    return out;
}

// How much of the normal form `n` spells `label` from its start, or npos. The OCR often loses the
// blank between printed words ("LUGAR DENACIMIENTO", "PLACEOFBIRTH"), so a blank of the label may be
// missing from n; a blank of n must still be one of the label's.
constexpr size_t spelled_length(sv n, sv label) {
    size_t j = 0;
    for (const char c : label) {
        if (c == ' ') {
            if (j < n.size() && n[j] == ' ')
                ++j;
            continue;
        }
        if (j >= n.size() || n[j] != c)
            return npos;
        ++j;
    }
    return j;
}

// Characters the OCR reads for the "/" between two labels when nothing else separates them.
constexpr bool misread_slash(char c) { return c == 'I' || c == 'L' || c == '1'; }

// Where label `e` spelled from the start of n ends: before a blank, a "/" or the end of n, or after
// further labels of the same field glued to it once the blanks and the "/" between them were lost
// ("FECHADEEXPEDICIONDATEOFISSUE/...", the "/" possibly read as I, L or 1). npos when it does not.
// A label glued to anything but its own translation is no label: "APELLIDOSGARCIA".
size_t spelled_end(sv n, const LabelEntry& e, int glued) {
    const size_t j = spelled_length(n, e.label);
    if (j == npos)
        return npos;
    if (j == n.size() || n[j] == ' ' || n[j] == '/')
        return j;
    if (glued == 0)
        return npos;
    for (size_t skip = 0; skip < 2; ++skip) {
        if (j + skip >= n.size() || (skip == 1 && !misread_slash(n[j])))
            continue;
        const sv rest = n.substr(j + skip);
        for (const LabelEntry& next : ALL_LABELS)
            if (next.key == e.key && next.label[0] == rest[0])
                if (const size_t k = spelled_end(rest, next, glued - 1); k != npos)
                    return j + skip + k;
    }
    return npos;
}

// A box cut at the end of its label may lose the label's last letter ("Nationality/ Nationalit").
// Such a label is read only at the very end of a text, and only where at least this many letters
// are left, so that what remains still names that label alone.
constexpr size_t kMinClippedLetters = 5;

sv without_last_letter(sv label) { return label.substr(0, label.size() - 1); }

struct FoundLabel {
    const LabelEntry* entry = nullptr;
    std::string spelled; // the characters of the text's normal form that stand for the label, no blanks
};

// Only this many characters of a text's normal form can decide its label: a few labels glued together.
constexpr size_t kDecidingChars = 3 * kLongestLabel + 3;

// The label that the normal form of s[r] begins with, followed by a blank, "/" or the end: the first
// entry of ALL_LABELS that fits, blanks lost or not (or glued to its own translation); failing that, the
// first that fits the whole text with its last letter clipped; failing that, the closest within the
// misreadings its length allows (the first of equal cost), a little more for the labels of field
// `translating` (the text follows one of its labels and a "/").
FoundLabel find_label(const std::u32string& s, Range r, std::optional<Field> translating = std::nullopt) {
    NormBuilder nb;
    size_t i = r.b;
    for (; i < r.e && nb.out().size() <= kDecidingChars; ++i)
        fold(s[i], [&](char32_t c) { nb.feed(c); });
    const bool complete = i == r.e;
    const sv n = nb.out();
    if (n.empty())
        return {};
    // Labels never begin with a blank, so their first letter rules out most of them at once.
    for (const LabelEntry& entry : ALL_LABELS) {
        if (entry.label[0] != n[0])
            continue;
        if (const size_t j = spelled_end(n, entry, 2); j != npos)
            return {&entry, without_blanks(n.substr(0, j))};
    }
    if (complete && n.size() <= kLongestLabel)
        for (const LabelEntry& entry : ALL_LABELS)
            if (entry.label[0] == n[0] && n.size() < entry.label.size() &&
                letter_count(entry.label) > kMinClippedLetters &&
                spelled_length(n, without_last_letter(entry.label)) == n.size())
                return {&entry, without_blanks(n)};
    if (const auto near = nearest_label(n, complete, translating))
        return {near->entry, without_blanks(n.substr(0, near->end))};
    return {};
}

bool is_trimmed(char32_t c) {
    constexpr sv kTrim = " :/.-";
    return text::is_space(c) || (c < 0x80 && kTrim.find(static_cast<char>(c)) != sv::npos);
}

// A mark printed right after a label belongs to the label: the plural mark of "Prénom(s)" and
// "Apellido(s)", or the lower-case letter in brackets by which a passport page refers to its notes
// ("Geburtsort/Place of birth/Lieu de naissance (f)"). Its length, with any white space before it,
// at the start of s[r]; 0 when there is none.
size_t label_mark(const std::u32string& s, Range r) {
    size_t i = r.b;
    while (i < r.e && text::is_space(s[i]))
        ++i;
    if (r.e - i >= 3 && s[i] == U'(' && s[i + 1] >= U'a' && s[i + 1] <= U'z' && s[i + 2] == U')')
        return i + 3 - r.b;
    const auto upper_ascii = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; };
    for (const sv mark : {sv("(S)"), sv("(ES)")}) {
        if (r.e - i < mark.size())
            continue;
        size_t k = 0;
        while (k < mark.size() && upper_ascii(s[i + k]) == static_cast<char32_t>(mark[k]))
            ++k;
        if (k == mark.size())
            return i + k - r.b;
    }
    return 0;
}

void trim(const std::u32string& s, Range& r, bool (*trimmed)(char32_t)) {
    while (r.b < r.e && trimmed(s[r.b]))
        ++r.b;
    while (r.e > r.b && trimmed(s[r.e - 1]))
        --r.e;
}

// What follows the label at the start of s[r], given the characters of its normal form that stand for
// it (`spelled`, without blanks): the label ends after the shortest prefix whose normal form spells
// them and is not followed by a letter or number; then a label's mark, white space and " :/.-" are
// trimmed. `slash` tells whether a "/" was among them.
Range cut_label(const std::u32string& s, Range r, const std::string& spelled, bool* slash = nullptr) {
    trim(s, r, text::is_space);
    NormBuilder nb;
    std::string got; // the normal form of the prefix without its blanks
    bool found = false;
    for (size_t i = r.b; i < r.e; ++i) {
        const size_t before = nb.out().size();
        fold(s[i], [&](char32_t c) { nb.feed(c); });
        for (size_t k = before; k < nb.out().size(); ++k)
            if (nb.out()[k] != ' ')
                got.push_back(nb.out()[k]);
        // The letters of a longer prefix extend these: once they leave `spelled`, they never come back.
        if (got.size() > spelled.size() || sv(spelled).substr(0, got.size()) != sv(got))
            break;
        if (got == spelled && (i + 1 == r.e || !text::is_alnum(s[i + 1]))) {
            r.b = i + 1;
            found = true;
            break;
        }
    }
    if (!found)
        return {r.e, r.e};
    r.b += label_mark(s, r);
    const size_t end = r.b;
    trim(s, r, is_trimmed);
    if (slash)
        *slash = std::find(s.begin() + end, s.begin() + r.b, U'/') != s.begin() + r.b;
    return r;
}

// The words between a label and the "/" before its translation, when they are a longer form of the
// label ("INDIRIZZO DI RESIDENZA / RESIDENCE"): what follows the "/" begins with a label of the same
// field, and they are at most three words of letters alone, each of two letters or more (so "C/" of
// an address is no such word). The range from that translation on; empty when there is none.
Range translation_after_words(const std::u32string& s, Range r, std::optional<Field> key) {
    size_t slash = r.b;
    while (slash < r.e && s[slash] != U'/')
        ++slash;
    if (slash == r.e)
        return {r.e, r.e};
    int words = 0, letters = 0;
    for (size_t i = r.b; i <= slash; ++i) {
        if (i < slash && text::is_digit(s[i]))
            return {r.e, r.e};
        if (i < slash && text::is_alnum(s[i])) {
            ++letters;
            continue;
        }
        if (letters == 1)
            return {r.e, r.e};
        words += letters > 0;
        letters = 0;
    }
    Range rest{slash + 1, r.e};
    trim(s, rest, is_trimmed);
    if (words == 0 || words > 3 || rest.empty())
        return {r.e, r.e};
    const FoundLabel next = find_label(s, rest, key);
    return next.entry && next.entry->key == key ? rest : Range{r.e, r.e};
}

// A "/" between two labels read as an I, l or 1: alone ("COGNOME I SURNAME"), or glued to a label of
// the same field, `key` ("APELLDOS ISURNAME"). The range from the second label on, or an empty one.
Range label_after_misread_slash(const std::u32string& s, Range r, std::optional<Field> key) {
    if (r.e - r.b < 3 || !(s[r.b] == U'I' || s[r.b] == U'l' || s[r.b] == U'1'))
        return {r.e, r.e};
    const bool alone = text::is_space(s[r.b + 1]);
    Range rest{r.b + 1, r.e};
    trim(s, rest, text::is_space);
    const FoundLabel next = find_label(s, rest, key);
    return next.entry && (alone || next.entry->key == key) ? rest : Range{r.e, r.e};
}

// Cuts the label and then every further label the rest begins with ("APELLIDOS / SURNAME: GARCIA"),
// with the words that lengthen a label before its translation and a "/" misread between two labels.
// A loop rather than mutual recursion, so a text of thousands of stacked labels cannot exhaust the stack.
Range strip_after_label(const std::u32string& s, Range r, std::optional<Field> key,
                        const std::string& spelled) {
    bool slash = false;
    r = cut_label(s, r, spelled, &slash);
    while (!r.empty()) {
        FoundLabel next = find_label(s, r, slash ? key : std::nullopt);
        if (!next.entry) {
            Range rest = label_after_misread_slash(s, r, key);
            if (rest.empty())
                rest = translation_after_words(s, r, key);
            if (rest.empty())
                break;
            r = rest;
            next = find_label(s, r, key);
        }
        r = cut_label(s, r, next.spelled, &slash);
    }
    return r;
}

QString from_range(const std::u32string& s, Range r) {
    return r.empty() ? QString() : text::from_u32(std::u32string_view(s).substr(r.b, r.e - r.b));
}

} // namespace

std::optional<LabelMatch> match_label(QStringView text) { return _match_translation(text, {}); }

std::optional<LabelMatch> _match_translation(QStringView text, QStringView key) {
    const std::u32string s = text::to_u32(text);
    const Range all{0, s.size()};
    const FoundLabel found = find_label(s, all, find_field(key));
    if (!found.entry)
        return std::nullopt;
    return LabelMatch{field_key(found.entry->key),
                      from_range(s, strip_after_label(s, all, found.entry->key, found.spelled))};
}

QString _strip_after_label(QStringView text, QStringView lbl) {
    const std::u32string s = text::to_u32(text);
    const std::string label = lbl.toLatin1().toStdString();
    const auto entry = std::find_if(ALL_LABELS.begin(), ALL_LABELS.end(),
                                    [&](const LabelEntry& e) { return e.label == label; });
    return from_range(
        s, strip_after_label(s, {0, s.size()},
                             entry == ALL_LABELS.end() ? std::nullopt : std::optional<Field>(entry->key),
                             without_blanks(label)));
}

} // namespace docuvio::visual
