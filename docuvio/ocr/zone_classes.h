#pragma once
// A general recogniser read as a zone reader: which of its classes stand for which zone character,
// and its output turned into ZonePosteriors over those characters alone.
#include "docuvio/ocr/zone.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <vector>

namespace docuvio::ocr {

// For each class of a recogniser (`charset`: class 0 is the CTC blank), its column in ZonePosteriors:
// 0 for the blank, 1..37 for the class that stands for that zone character (compatibility forms such
// as the full-width "Ｏ" and the small "o" included), -1 for a class that stands for none. The angle brackets
// a recogniser gives for fillers stand for the filler; those that stand for two fillers ("«", "《") too, the
// second filler being left to the zone's decoding, which knows the line's length.
std::vector<int> zone_classes(const std::vector<QString>& charset);

// A general recogniser learnt from text where "<" is rare, and under blur it gives a filler of a zone
// less weight than the "C", "E" or "4" it resembles, though a zone line is a third fillers. Its filler
// classes count this many times over (measured on drawn zone lines read by PP-OCRv4: at 1 a third of
// the characters of lines blurred by 3 pixels at 700 wide were wrong, at 3 one in thirty, sharp lines
// unchanged; at 10 sharp lines lost characters).
inline constexpr float FILLER_WEIGHT = 3.0f;

// The first `own` steps of a line's output (`logits`: `classes` rows of `steps` values, class-major)
// as posteriors over the blank and the zone's characters: a softmax over the classes that
// `zone_class` keeps, each column gathering the classes folded into it, the fillers' weighted by
// `filler_weight`. `own` x ZONE_CLASSES, CV_32F.
cv::Mat zone_softmax(const float* logits, int classes, int steps, int own, const std::vector<int>& zone_class,
                     float filler_weight = 1.0f);

} // namespace docuvio::ocr
