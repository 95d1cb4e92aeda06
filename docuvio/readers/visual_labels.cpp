// The label vocabulary, the normal form of printed text, and label matching.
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

constexpr sv kAddress[] = {
    "DOMICILIO",
    "DIRECCION DE RESIDENCIA",
    "DIRECCION",
    "LUGAR DE DOMICILIO",
    "RESIDENCIA",
    "ADDRESS",
    "RESIDENCE",
    "ADRESSE",
    "DOMICILE",
    "INDIRIZZO",
    "RESIDENZA",
    "ANSCHRIFT",
    "WOHNORT",
    "WOHNSITZ",
    "MORADA",
    "ENDERECO",
    "ADRES ZAMELDOWANIA",
    "ADRES",
    "WOONADRES",
    "DOMICILIU",
    "ADRESA",
    "LAKCIM",
    "OSOITE",
    "BOPAL",
};
constexpr sv kPlaceOfBirth[] = {
    "LUGAR DE NACIMIENTO", "PLACE OF BIRTH",      "LIEU DE NAISSANCE", "LUOGO DI NASCITA",
    "GEBURTSORT",          "LOCAL DE NASCIMENTO", "NATURALIDADE",      "MIEJSCE URODZENIA",
    "GEBOORTEPLAATS",      "LOC NASTERE",         "MISTO NAROZENI",
};
constexpr sv kParents[] = {
    "HIJO/A DE", "HIJO / A DE", "HIJO DE", "HIJA DE", "FILIACION", "FILIACAO", "PADRES",
};
constexpr sv kSurname[] = {
    "PRIMER APELLIDO", "APELLIDOS",    "APELLIDO", "SURNAME", "FAMILY NAME", "NOM DE FAMILLE", "COGNOME",
    "NACHNAME",        "FAMILIENNAME", "APELIDOS", "APELIDO", "NAZWISKO",    "ACHTERNAAM",     "NOM",
};
constexpr sv kGivenNames[] = {
    "NOMBRES",  "NOMBRE",  "GIVEN NAMES", "GIVEN NAME", "FORENAMES", "FIRST NAME", "PRENOMS",   "PRENOM",
    "VORNAMEN", "VORNAME", "NOME",        "NOMES",      "IMIONA",    "IMIE",       "VOORNAMEN",
};
constexpr sv kBirthDate[] = {
    "FECHA DE NACIMIENTO", "FECHA NACIMIENTO",   "DATE OF BIRTH",  "DATE DE NAISSANCE", "DATA DI NASCITA",
    "GEBURTSDATUM",        "DATA DE NASCIMENTO", "DATA URODZENIA", "GEBOORTEDATUM",
};
constexpr sv kExpiryDate[] = {
    "VALIDO HASTA",     "FECHA DE CADUCIDAD", "FECHA DE VENCIMIENTO",
    "VALIDEZ",          "DATE OF EXPIRY",     "EXPIRY DATE",
    "EXPIRY",           "VALID UNTIL",        "DATE D EXPIRATION",
    "VALABLE JUSQU AU", "SCADENZA",           "GULTIG BIS",
    "VALIDADE",         "TERMIN WAZNOSCI",    "DATA WAZNOSCI",
};
constexpr sv kIssueDate[] = {
    "FECHA DE EXPEDICION", "FECHA DE EMISION",  "DATE OF ISSUE",   "DATE DE DELIVRANCE", "DATA DI EMISSIONE",
    "DATA DI RILASCIO",    "AUSSTELLUNGSDATUM", "DATA DE EMISSAO", "DATA WYDANIA",
};
constexpr sv kNationality[] = {
    "NACIONALIDAD",        "NATIONALITY",   "NATIONALITE",  "CITTADINANZA",
    "STAATSANGEHORIGKEIT", "NACIONALIDADE", "OBYWATELSTWO", "NATIONALITEIT",
};
constexpr sv kSex[] = {"SEXO", "SEX", "SEXE", "SESSO", "GESCHLECHT", "PLEC", "GESLACHT"};
constexpr sv kPersonalNumber[] = {
    "DNI NUM",
    "DNI",
    "NIE",
    "PERSONAL NO",
    "PERSONAL NUMBER",
    "NUMERO PERSONAL",
    "NUMERO DE IDENTIFICACION",
    "PERSONENKENNZIFFER",
};
constexpr sv kDocumentNumber[] = {
    "NUM SOPORTE", "NUMERO DE SOPORTE", "NUMERO DE DOCUMENTO", "NO DE DOCUMENTO",
    "DOCUMENT NO", "DOCUMENT NUMBER",   "PASSPORT NO",         "PASSPORT NUMBER",
    "CARD NO",     "N DU DOCUMENT",     "NUMERO DOCUMENTO",    "DOKUMENTNUMMER",
};

} // namespace

constexpr std::array<LabelGroup, 12> LABELS = {{
    {"address", kAddress},
    {"place_of_birth", kPlaceOfBirth},
    {"parents", kParents},
    {"surname", kSurname},
    {"given_names", kGivenNames},
    {"birth_date", kBirthDate},
    {"expiry_date", kExpiryDate},
    {"issue_date", kIssueDate},
    {"nationality", kNationality},
    {"sex", kSex},
    {"personal_number", kPersonalNumber},
    {"document_number", kDocumentNumber},
}};

namespace {

constexpr std::array<LabelEntry, 139> build_all() {
    std::array<LabelEntry, 139> out{};
    size_t n = 0;
    for (const auto& group : LABELS)
        for (sv label : group.labels)
            out[n++] = {label, group.key};
    // Insertion sort is stable: labels of equal length keep table order.
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && out[j].label.size() > out[j - 1].label.size(); --j)
            std::swap(out[j], out[j - 1]);
    return out;
}

constexpr size_t label_count() {
    size_t n = 0;
    for (const auto& group : LABELS)
        n += group.labels.size();
    return n;
}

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

} // namespace

constexpr std::array<LabelEntry, 139> _ALL = build_all();

namespace {

static_assert(label_count() == _ALL.size());
static_assert(std::all_of(_ALL.begin(), _ALL.end(),
                          [](const LabelEntry& e) { return in_normal_form(e.label); }),
              "labels are compared in normal form, so they must be stored in it");
static_assert(
    [] {
        for (size_t i = 0; i < _ALL.size(); ++i)
            for (size_t j = 0; j < _ALL.size(); ++j) {
                if (i != j && _ALL[i].label == _ALL[j].label)
                    return false;
                // A label that starts another one followed by a blank or "/" must name the same field,
                // or the longer label would change the key of a text the shorter one already matches.
                const sv a = _ALL[i].label, b = _ALL[j].label;
                if (b.size() > a.size() && b.substr(0, a.size()) == a &&
                    (b[a.size()] == ' ' || b[a.size()] == '/') && _ALL[i].key != _ALL[j].key)
                    return false;
            }
        return true;
    }(),
    "labels are unique, and a label extended by a blank or \"/\" keeps its field");

constexpr size_t kLongestLabel = _ALL.front().label.size();

// Builds the normal form one folded character at a time. Any character other than A-Z, 0-9 and "/"
// is a gap; gaps become one blank between kept characters and vanish at both ends. Because the
// output only grows as input is fed, the normal form of every prefix of a text is at hand on the way.
class NormBuilder {
public:
    void feed(char32_t c) {
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'/';
        if (!kept) {
            gap_ = true;
            return;
        }
        if (gap_ && !out_.empty())
            out_.push_back(' ');
        out_.push_back(static_cast<char>(c));
        gap_ = false;
    }
    const std::string& out() const { return out_; }

private:
    std::string out_;
    bool gap_ = false;
};

// Upper case, compatibility decomposition and the dropping of combining marks all work character by
// character, so folding each character alone gives what folding the whole text gives.
template <class Emit> void fold(char32_t c, Emit&& sink) {
    if (c < 0x80) {
        sink(c >= U'a' && c <= U'z' ? c - 32 : c);
        return;
    }
    for (char32_t d : text::to_u32(text::fold_marks(text::upper(text::from_u32({&c, 1})))))
        sink(d);
}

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
        for (const LabelEntry& next : _ALL)
            if (next.key == e.key && next.label[0] == rest[0])
                if (const size_t k = spelled_end(rest, next, glued - 1); k != npos)
                    return j + skip + k;
    }
    return npos;
}

constexpr size_t letter_count(sv label) {
    return label.size() - static_cast<size_t>(std::count(label.begin(), label.end(), ' '));
}

// A box cut at the end of its label may lose the label's last letter ("Nationality/ Nationalit").
// Such a label is read only at the very end of a text, and only where at least this many letters
// are left, so that what remains still names that label alone.
constexpr size_t kMinClippedLetters = 5;

sv without_last_letter(sv label) { return label.substr(0, label.size() - 1); }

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

struct NearSpelling {
    int cost;   // letters changed, lost or added
    size_t end; // where the label ends in n
};

// The closest reading of `label` at the start of n within `allowed` misread letters (a letter read
// as another, lost, or added), ending before a blank, a "/" or the end of the text (`complete`: n is
// the normal form of the whole text, not of its start). The label's last letter must stand as
// printed, so that a longer word is never read as a label it begins with ("RESIDENCIAL" is no
// "RESIDENCIA"); a word of one or two letters loses none of them ("N DE DOCUMENTO" is no "NO DE
// DOCUMENTO"); and a blank of n must fall between two of the label's words. The least cost wins; on
// equal cost, the shorter reading.
// Letters and digits, each in its own slot.
constexpr size_t kSlots = 36;
constexpr int slot(char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' : c >= '0' && c <= '9' ? 26 + c - '0' : -1;
}

// How often each letter and digit occurs in the first k characters of a text, for every k up to the
// longest reading of a label (its characters and three letters added).
using PrefixCounts = std::array<std::array<int, kSlots>, kLongestLabel + 4>;

void count_prefixes(sv n, PrefixCounts& counts) {
    counts[0].fill(0);
    for (size_t k = 1; k < counts.size(); ++k) {
        counts[k] = counts[k - 1];
        if (k <= n.size())
            if (const int c = slot(n[k - 1]); c >= 0)
                ++counts[k][static_cast<size_t>(c)];
    }
}

// A label's letters without its blanks, with where its words begin and which letters may be lost.
struct Spelling {
    std::array<int, kSlots> count{}; // how often each letter occurs
    std::array<char, kLongestLabel> letters{};
    std::array<bool, kLongestLabel> word_start{}; // a blank of the label comes before letter i
    std::array<bool, kLongestLabel> losable{};    // letter i may be lost: its word has three letters or more
    size_t size = 0;
};

constexpr Spelling spelling_of(sv label) {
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

std::optional<NearSpelling> near_spelling(sv n, bool complete, const LabelEntry& entry, int allowed,
                                          const PrefixCounts& counts) {
    static constexpr std::array<Spelling, _ALL.size()> kSpellings = [] {
        std::array<Spelling, _ALL.size()> out{};
        for (size_t e = 0; e < _ALL.size(); ++e)
            out[e] = spelling_of(_ALL[e].label);
        return out;
    }();
    const Spelling& sp = kSpellings[static_cast<size_t>(&entry - _ALL.data())];
    const size_t L = sp.size;
    // Each letter of n is one of the label's, a blank of the label's or one of the letters added.
    const size_t m = std::min(n.size(), entry.label.size() + static_cast<size_t>(allowed));
    static_assert(std::tuple_size_v<PrefixCounts> > kLongestLabel + kMostMisreadings);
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

struct FoundLabel {
    const LabelEntry* entry = nullptr;
    std::string spelled; // the characters of the text's normal form that stand for the label, no blanks
};

// Only this many characters of a text's normal form can decide its label: a few labels glued together.
constexpr size_t kDecidingChars = 3 * kLongestLabel + 3;

// The label that the normal form of s[r] begins with, followed by a blank, "/" or the end: the first
// entry of _ALL that fits, blanks lost or not (or glued to its own translation); failing that, the
// first that fits the whole text with its last letter clipped; failing that, the closest within the
// misreadings its length allows (the first of equal cost), a little more for the labels of field
// `translating` (the text follows one of its labels and a "/").
FoundLabel find_label(const std::u32string& s, Range r, sv translating = {}) {
    NormBuilder nb;
    size_t i = r.b;
    for (; i < r.e && nb.out().size() <= kDecidingChars; ++i)
        fold(s[i], [&](char32_t c) { nb.feed(c); });
    const bool complete = i == r.e;
    const sv n = nb.out();
    if (n.empty())
        return {};
    // Labels never begin with a blank, so their first letter rules out most of them at once.
    for (const LabelEntry& entry : _ALL) {
        if (entry.label[0] != n[0])
            continue;
        if (const size_t j = spelled_end(n, entry, 2); j != npos)
            return {&entry, without_blanks(n.substr(0, j))};
    }
    if (complete && n.size() <= kLongestLabel)
        for (const LabelEntry& entry : _ALL)
            if (entry.label[0] == n[0] && n.size() < entry.label.size() &&
                letter_count(entry.label) > kMinClippedLetters &&
                spelled_length(n, without_last_letter(entry.label)) == n.size())
                return {&entry, without_blanks(n)};
    FoundLabel found;
    int best = 0;
    const size_t n_letters = letter_count(n);
    PrefixCounts counts;
    count_prefixes(n, counts);
    for (const LabelEntry& entry : _ALL) {
        const size_t letters = letter_count(entry.label);
        const int allowed = allowed_misreadings(letters, entry.key == translating);
        if (allowed == 0 || n_letters + static_cast<size_t>(allowed) < letters)
            continue;
        const int within = found.entry ? std::min(allowed, best - 1) : allowed;
        if (within < 1)
            continue;
        if (const auto near = near_spelling(n, complete, entry, within, counts)) {
            found = {&entry, without_blanks(n.substr(0, near->end))};
            best = near->cost;
        }
    }
    return found;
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
Range translation_after_words(const std::u32string& s, Range r, sv key) {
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
Range label_after_misread_slash(const std::u32string& s, Range r, sv key) {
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
Range strip_after_label(const std::u32string& s, Range r, sv key, const std::string& spelled) {
    bool slash = false;
    r = cut_label(s, r, spelled, &slash);
    while (!r.empty()) {
        FoundLabel next = find_label(s, r, slash ? key : sv());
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

QString norm(QStringView text) {
    NormBuilder nb;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (QChar c : text)
            fold(c.unicode(), [&](char32_t d) { nb.feed(d); });
    } else {
        for (char32_t c : text::to_u32(text::fold_marks(text::upper(text))))
            nb.feed(c);
    }
    return text::latin1(nb.out());
}

std::optional<LabelMatch> match_label(QStringView text) { return _match_translation(text, {}); }

std::optional<LabelMatch> _match_translation(QStringView text, QStringView key) {
    const std::u32string s = text::to_u32(text);
    const Range all{0, s.size()};
    const std::string k = key.toLatin1().toStdString();
    const FoundLabel found = find_label(s, all, k);
    if (!found.entry)
        return std::nullopt;
    return LabelMatch{text::latin1(found.entry->key),
                      from_range(s, strip_after_label(s, all, found.entry->key, found.spelled))};
}

QString _strip_after_label(QStringView text, QStringView lbl) {
    const std::u32string s = text::to_u32(text);
    const std::string label = lbl.toLatin1().toStdString();
    const auto entry =
        std::find_if(_ALL.begin(), _ALL.end(), [&](const LabelEntry& e) { return e.label == label; });
    return from_range(s, strip_after_label(s, {0, s.size()}, entry == _ALL.end() ? sv() : entry->key,
                                           without_blanks(label)));
}

int max_lines(QStringView key) {
    for (const auto& [k, n] : MAX_LINES)
        if (key == text::latin1(k))
            return n;
    return 1;
}

} // namespace docuvio::visual
