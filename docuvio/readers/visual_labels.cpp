// The label vocabulary, the normal form of printed text, and label matching.
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <QChar>

#include <algorithm>
#include <string>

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

constexpr size_t letter_count(sv label) {
    return label.size() - static_cast<size_t>(std::count(label.begin(), label.end(), ' '));
}

// A box cut at the end of its label may lose the label's last letter ("Nationality/ Nationalit").
// Such a label is read only at the very end of a text, and only where at least this many letters
// are left, so that what remains still names that label alone.
constexpr size_t kMinClippedLetters = 5;

sv without_last_letter(sv label) { return label.substr(0, label.size() - 1); }

struct FoundLabel {
    const LabelEntry* entry = nullptr;
    bool clipped = false; // read without its last letter
};

// The label that the normal form of s[r] begins with, followed by a blank, "/" or the end: the first
// entry of _ALL that fits, blanks lost or not; failing that, the first that fits the whole text with
// its last letter clipped. Only the first kLongestLabel + 1 characters of the normal form can decide,
// so folding stops there.
FoundLabel find_label(const std::u32string& s, Range r) {
    NormBuilder nb;
    for (size_t i = r.b; i < r.e && nb.out().size() <= kLongestLabel; ++i)
        fold(s[i], [&](char32_t c) { nb.feed(c); });
    const sv n = nb.out();
    if (n.empty())
        return {};
    // Labels never begin with a blank, so their first letter rules out most of them at once.
    for (const LabelEntry& entry : _ALL) {
        if (entry.label[0] != n[0])
            continue;
        const size_t j = spelled_length(n, entry.label);
        if (j != npos && (j == n.size() || n[j] == ' ' || n[j] == '/'))
            return {&entry, false};
    }
    if (n.size() > kLongestLabel)
        return {};
    for (const LabelEntry& entry : _ALL)
        if (entry.label[0] == n[0] && n.size() < entry.label.size() &&
            letter_count(entry.label) > kMinClippedLetters &&
            spelled_length(n, without_last_letter(entry.label)) == n.size())
            return {&entry, true};
    return {};
}

bool is_trimmed(char32_t c) {
    constexpr sv kTrim = " :/.-";
    return text::is_space(c) || (c < 0x80 && kTrim.find(static_cast<char>(c)) != sv::npos);
}

// The plural mark some labels carry ("Prénom(s)", "Apellido(s)") belongs to the label: its length,
// with any white space before it, at the start of s[r]; 0 when there is none.
size_t plural_mark(const std::u32string& s, Range r) {
    size_t i = r.b;
    while (i < r.e && text::is_space(s[i]))
        ++i;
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

// What follows label `lbl` at the start of s[r]: the label ends after the shortest prefix that spells
// it (blanks lost or not, its last letter clipped when `clipped`) and is not followed by a letter or
// number; then a plural mark, white space and " :/.-" are trimmed.
Range cut_label(const std::u32string& s, Range r, sv lbl, bool clipped) {
    while (r.b < r.e && text::is_space(s[r.b]))
        ++r.b;
    while (r.e > r.b && text::is_space(s[r.e - 1]))
        --r.e;
    std::string want;
    for (const char c : clipped ? without_last_letter(lbl) : lbl)
        if (c != ' ')
            want.push_back(c);
    NormBuilder nb;
    std::string got; // the normal form of the prefix without its blanks
    bool found = false;
    for (size_t i = r.b; i < r.e; ++i) {
        const size_t before = nb.out().size();
        fold(s[i], [&](char32_t c) { nb.feed(c); });
        for (size_t k = before; k < nb.out().size(); ++k)
            if (nb.out()[k] != ' ')
                got.push_back(nb.out()[k]);
        // The letters of a longer prefix extend these: once they leave `want`, they never come back.
        if (got.size() > want.size() || sv(want).substr(0, got.size()) != sv(got))
            break;
        if (got == want && (i + 1 == r.e || !text::is_alnum(s[i + 1]))) {
            r.b = i + 1;
            found = true;
            break;
        }
    }
    if (!found)
        return {r.e, r.e};
    r.b += plural_mark(s, r);
    while (r.b < r.e && is_trimmed(s[r.b]))
        ++r.b;
    while (r.e > r.b && is_trimmed(s[r.e - 1]))
        --r.e;
    return r;
}

// Cuts the label and then every further label the rest begins with ("APELLIDOS / SURNAME: GARCIA").
// A loop rather than mutual recursion, so a text of thousands of stacked labels cannot exhaust the stack.
Range strip_after_label(const std::u32string& s, Range r, sv lbl, bool clipped) {
    r = cut_label(s, r, lbl, clipped);
    while (!r.empty()) {
        const FoundLabel next = find_label(s, r);
        if (!next.entry)
            break;
        r = cut_label(s, r, next.entry->label, next.clipped);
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

std::optional<LabelMatch> match_label(QStringView text) {
    const std::u32string s = text::to_u32(text);
    const Range all{0, s.size()};
    const FoundLabel found = find_label(s, all);
    if (!found.entry)
        return std::nullopt;
    return LabelMatch{text::latin1(found.entry->key),
                      from_range(s, strip_after_label(s, all, found.entry->label, found.clipped))};
}

QString _strip_after_label(QStringView text, QStringView lbl) {
    const std::u32string s = text::to_u32(text);
    const std::string label = lbl.toLatin1().toStdString();
    return from_range(s, strip_after_label(s, {0, s.size()}, label, false));
}

int max_lines(QStringView key) {
    for (const auto& [k, n] : MAX_LINES)
        if (key == text::latin1(k))
            return n;
    return 1;
}

} // namespace docuvio::visual
