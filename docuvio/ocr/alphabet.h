#pragma once
// The recogniser's classes as one alphabet sees them: which classes a line may be read as, and the
// text each stands for. The recogniser was trained mostly on Chinese: most of its classes are
// characters that no Latin-script document prints, and some are compatibility forms (full-width
// letters, the ideographic space) of characters that documents do print.
#include "docuvio/ocr/engine.h"

#include <QString>

#include <functional>
#include <vector>

namespace docuvio::ocr {

class AlphabetClasses {
public:
    // `charset`: the classes of the recogniser (load_charset: class 0 is the CTC blank).
    AlphabetClasses(const std::vector<QString>& charset, Alphabet alphabet);
    // The classes for which `fold` gives a text, standing for that text: for measurements of other
    // alphabets (the identity keeps every class as the recogniser was trained).
    AlphabetClasses(const std::vector<QString>& charset, const std::function<QString(const QString&)>& fold);

    // The classes the alphabet keeps, ascending, the CTC blank (class 0) first.
    const std::vector<int>& classes() const { return classes_; }
    // The symbol a kept class stands for: classes whose texts fold to one text ("O" and the full-width
    // "Ｏ") share a symbol, so that a character read once is never doubled. Symbol 0 is the CTC blank;
    // -1 for a class the alphabet leaves out.
    int symbol(int cls) const {
        return cls >= 0 && cls < static_cast<int>(symbol_of_.size()) ? symbol_of_[cls] : -1;
    }
    const QString& text(int symbol) const { return texts_[symbol]; }
    // The symbol of the blank between words; -1 when the alphabet has none.
    int space() const { return space_; }

private:
    std::vector<int> classes_;
    std::vector<int> symbol_of_;
    std::vector<QString> texts_;
    int space_ = -1;
};

// The text a class stands for in `alphabet`, or "" when the alphabet leaves it out: compatibility forms
// (NFKC) give their plain forms, and the angle brackets that the recogniser gives for MRZ fillers give
// fillers.
QString fold_class(const QString& text, Alphabet alphabet);

} // namespace docuvio::ocr
