// The normal form of printed text, in which OCR text is compared with the labels.
#include "docuvio/readers/text.h"
#include "docuvio/readers/visual_detail.h"

#include <algorithm>

namespace docuvio::visual {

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

} // namespace docuvio::visual
