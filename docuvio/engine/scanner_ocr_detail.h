#pragma once
// The scanner's OCR calls: one engine pass as text boxes, one pre-cut line read without detection,
// and boxes joined into printed rows. Every other part of the scanner reaches the engine through these.
#include "docuvio/engine/scanner_ocr.h"
#include "docuvio/readers/textbox.h"

#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <utility>
#include <vector>

namespace docuvio::scanner {

// One printed line: its text and its box (whose text is the same).
using Row = std::pair<QString, TextBox>;

// One detected text region: its box (the upright rectangle enclosing its corners) and the corners as
// the engine gave them, the top edge first in reading direction, in pixels of the image read.
struct Region {
    TextBox box;
    std::vector<cv::Point2f> corners;
};

// One region per detected text region of `img` (8-bit BGR), in the engine's order.
std::vector<Region> _read_regions(const cv::Mat& img);

// The boxes of _read_regions: one per detected region, the upright rectangle enclosing its corners.
std::vector<TextBox> _run_ocr(const cv::Mat& img);

// The text of a one-line strip of an MRZ read by recognition alone, over the MRZ alphabet; "" for an
// image without pixels (the engine is not called) or when the text has 3 characters or fewer.
QString _recognize_strip(const cv::Mat& img);

// Boxes joined into rows, top to bottom: a box joins the last row when its centre lies within half
// the larger of its height and the row's tallest height from the row's mean centre. Within a row
// boxes go left to right, their texts joined by `joiner`; the row's score is its lowest.
std::vector<Row> _rows(const std::vector<TextBox>& boxes, const QString& joiner = QString());

} // namespace docuvio::scanner
