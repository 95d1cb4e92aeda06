#include "docuvio/ocr/alphabet.h"

#include "docuvio/readers/text.h"

#include <QChar>
#include <QHash>

namespace docuvio::ocr {
namespace {

// Besides the blank: what names ("O'NEILL", "MÜLLER-LÜDENSCHEIDT"), dates ("12.03.1985", "12/03/85"),
// numbers and addresses ("C/ MAYOR 5, 2° B", "(BO)", "#12", "S & B") are printed with, and the MRZ
// filler, which the whole-image reading meets in the MRZ.
constexpr char32_t kLatinPunctuation[] = U".,-/:;'()#&<\u00B0";

// Typographic forms of those characters that NFKC keeps apart, and the angle brackets the recogniser
// gives for MRZ fillers, as the MRZ reader itself reads them.
struct Fold {
    QChar from;
    const char* to;
};
constexpr Fold kFolds[] = {
    {QChar(0x2018), "'"}, {QChar(0x2019), "'"},  // ‘ ’
    {QChar(0x2013), "-"}, {QChar(0x2014), "-"},  // – —
    {QChar(0x3008), "<"}, {QChar(0x300A), "<<"}, // 〈 《
};

bool latin_letter(char32_t c) {
    // Letters of the Latin script, but not the phonetic ones ("ɡ", "ɔ"), which no document prints and
    // which would stand in for plain letters.
    const bool phonetic = (c >= 0x0250 && c <= 0x02AF) || (c >= 0x1D00 && c <= 0x1DBF);
    return QChar::isLetter(c) && QChar::script(c) == QChar::Script_Latin &&
           QChar::category(c) != QChar::Letter_Modifier && !phonetic;
}

bool latin_char(char32_t c) {
    if (c == U' ' || (c >= U'0' && c <= U'9') || latin_letter(c))
        return true;
    for (char32_t p : kLatinPunctuation) {
        if (p == c)
            return true;
    }
    return false;
}

bool mrz_char(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'<'; }

} // namespace

QString fold_class(const QString& text, Alphabet alphabet) {
    QString folded = text.normalized(QString::NormalizationForm_KC);
    for (const Fold& f : kFolds)
        folded.replace(f.from, QLatin1String(f.to));
    if (folded.isEmpty())
        return {};
    for (char32_t c : text::to_u32(folded)) {
        if (!(alphabet == Alphabet::Mrz ? mrz_char(c) : latin_char(c)))
            return {};
    }
    return folded;
}

AlphabetClasses::AlphabetClasses(const std::vector<QString>& charset, Alphabet alphabet)
    : AlphabetClasses(charset, [alphabet](const QString& t) { return fold_class(t, alphabet); }) {}

AlphabetClasses::AlphabetClasses(const std::vector<QString>& charset,
                                 const std::function<QString(const QString&)>& fold)
    : symbol_of_(charset.size(), -1), texts_{QString()} {
    QHash<QString, int> ids;
    if (!charset.empty()) {
        classes_.push_back(0);
        symbol_of_[0] = 0;
    }
    for (size_t cls = 1; cls < charset.size(); ++cls) {
        const QString t = fold(charset[cls]);
        if (t.isEmpty())
            continue;
        auto it = ids.find(t);
        if (it == ids.end()) {
            it = ids.insert(t, static_cast<int>(texts_.size()));
            texts_.push_back(t);
        }
        symbol_of_[cls] = *it;
        classes_.push_back(static_cast<int>(cls));
        if (t == QLatin1String(" "))
            space_ = *it;
    }
}

} // namespace docuvio::ocr
