/*
 * Maps a general recogniser's classes onto the zone's columns, then turns its raw scores into
 * posteriors over those columns alone. The vector from zone_classes is what zone_softmax takes as
 * `zone_class`, so both must follow the class order of the same recogniser. Classes marked -1 take
 * no part in the softmax.
 */
#include "docuvio/ocr/zone_classes.h"

#include "docuvio/ocr/alphabet.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace docuvio::ocr {

std::vector<int> zone_classes(const std::vector<QString>& charset) {
    std::vector<int> out(charset.size(), -1);
    if (charset.empty())
        return out;
    out[0] = 0;
    for (size_t cls = 1; cls < charset.size(); ++cls) {
        // A zone prints capitals only: a small letter read there is its capital ("c" for a "C" the
        // recogniser took for the small one).
        const QString& text = charset[cls];
        const bool small = text.size() == 1 && text[0] >= u'a' && text[0] <= u'z';
        QString folded = fold_class(small ? text.toUpper() : text, Alphabet::Mrz);
        if (charset[cls] == u"\u00AB" || charset[cls] == u"\u2039" || folded == u"<<")
            folded = QStringLiteral("<");
        if (folded.size() != 1)
            continue;
        // The blank holds column 0, so "A", at index 10, goes to column 11.
        const auto at = ZONE_SYMBOLS.find(folded[0].unicode());
        if (at != std::u16string_view::npos)
            out[cls] = static_cast<int>(at) + 1;
    }
    return out;
}

cv::Mat zone_softmax(const float* logits, int classes, int steps, int own, const std::vector<int>& zone_class,
                     float filler_weight) {
    // A step past `steps` would read into the next class's row.
    own = std::clamp(own, 0, steps);
    cv::Mat probs(own, ZONE_CLASSES, CV_32F, cv::Scalar(0));
    const int n = std::min(classes, static_cast<int>(zone_class.size()));
    std::vector<int> kept;
    for (int k = 0; k < n; ++k)
        if (zone_class[static_cast<size_t>(k)] >= 0)
            kept.push_back(k);
    // With no class kept the rows stay zero, and the division by `total` is never reached.
    if (kept.empty())
        return probs;
    for (int t = 0; t < own; ++t) {
        // Subtracting the largest kept score makes the largest exponential 1, so none overflows.
        float top = -std::numeric_limits<float>::infinity();
        for (int k : kept)
            top = std::max(top, logits[static_cast<size_t>(k) * steps + t]);
        float* row = probs.ptr<float>(t);
        double total = 0;
        for (int k : kept) {
            float e = std::exp(logits[static_cast<size_t>(k) * steps + t] - top);
            // At weight 3, a filler and a "C" with equal scores, alone, get 0.75 and 0.25.
            if (zone_class[static_cast<size_t>(k)] == ZONE_CLASSES - 1)
                e *= filler_weight;
            row[zone_class[static_cast<size_t>(k)]] += e;
            total += e;
        }
        const float scale = static_cast<float>(1.0 / total);
        for (int c = 0; c < ZONE_CLASSES; ++c)
            row[c] *= scale;
    }
    return probs;
}

} // namespace docuvio::ocr
