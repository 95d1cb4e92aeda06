#pragma once
// The zone's own decoding of a strip: the most probable CTC path through a zone reader's posteriors
// that spells exactly as many characters as the line holds, each position one of the characters its
// place allows, and the name field shaped as names are. A general decoding of the same strip drops or
// doubles characters freely (a run of fillers collapsed, a filler read as K), which moves every field
// after it out of place; here the length is found by the alignment itself.
#include "docuvio/ocr/zone.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace docuvio::ocr {

// The set of zone characters in `chars` (others are left out): bit i stands for ZONE_SYMBOLS[i].
uint64_t zone_mask(std::u16string_view chars);

// What one line of a zone may spell.
struct ZoneLineShape {
    // For each position, the zone characters it may hold (zone_mask); the line's length is its size.
    std::vector<uint64_t> allowed;
    // The name field, positions [names_begin, names_end): names made of letters, one filler between
    // the names of one identifier, two between the primary and the secondary identifier, then fillers
    // to the end, so a lone letter among the closing fillers is read as a filler. Empty when equal.
    int names_begin = 0;
    int names_end = 0;
};

struct ZoneDecoding {
    QString text;           // exactly as many characters as the shape's positions; empty when none fits
    double log_prob = 0;    // of the path: the sum of the natural logarithms of its steps' probabilities
    std::vector<int> first; // per position, the first and last step of its character on the path
    std::vector<int> last;
    // Per position, each zone character's highest probability over the steps of the position's
    // character and the blanks just beside them: what the strip supports there (positions x 37, CV_32F).
    cv::Mat support;
    bool empty() const { return text.isEmpty(); }
};

// The best path through `posteriors` that spells a line of `shape`. Empty when the strip has too few
// steps for the line (each character needs one, and one more between equal neighbours).
ZoneDecoding decode_zone_line(const ZonePosteriors& posteriors, const ZoneLineShape& shape);

// The unconstrained reading: each step's most probable class, repeats merged and blanks dropped; its
// log_prob is that of the best path of all, which no constrained path exceeds. No support.
ZoneDecoding greedy_zone_line(const ZonePosteriors& posteriors);

} // namespace docuvio::ocr
