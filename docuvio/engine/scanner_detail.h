#pragma once
// The scanner's private steps that tests look at directly: picking MRZ rows out of OCR boxes,
// re-reading a weak zone, and how the pipeline scales images and ranks orientations.
#include "docuvio/engine/scanner.h"
#include "docuvio/engine/scanner_ocr_detail.h"
#include "docuvio/readers/fieldmap.h"
#include "docuvio/readers/mrz.h"
#include "docuvio/readers/textbox.h"

#include <opencv2/core/mat.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace docuvio::scanner {

using MaybeMrz = std::optional<mrz::MRZResult>;

// The rows of boxes that look like MRZ lines, top to bottom, in the pixels of the boxes' image; the
// texts of one row joined without separator.
std::vector<TextBox> _mrz_rows(const std::vector<TextBox>& boxes);

// The MRZ found among the MRZ rows of `boxes`, and those rows.
std::pair<MaybeMrz, std::vector<TextBox>> _mrz_from_boxes(const std::vector<TextBox>& boxes);

// Whether reading `a` replaces `b`: any reading beats none, a valid one beats an invalid one, else
// only strictly more passed checks win.
bool _better(const MaybeMrz& a, const MaybeMrz& b);

// The MRZ re-read line by line from `work` (full resolution): strips at the centres of `rows` (found
// in `work` scaled by `scale`) and one and two line pitches above and below them, read by recognition
// alone. Absent when no strip gives text, or without rows (the engine is not called then).
MaybeMrz _strip_pass(const cv::Mat& work, const std::vector<TextBox>& rows, double scale);

// The rows' enclosing rectangle and the tallest row's height, divided by `scale`: where rows found in
// a downscaled copy lie in the full-resolution image. `rows` must not be empty.
struct RowsExtent {
    double left, top, right, bottom, line;
};
RowsExtent _rows_extent(const std::vector<TextBox>& rows, double scale);

// The median of `v` (not empty); of an even count, the mean of the two middle values.
double _median(std::vector<double> v);

// The slope of the text among `regions`, in degrees, positive when lines fall to the right: the median
// slope of the top edges of the regions at least three times as long as they are high (a short word or a
// single character has no reliable direction) that slope by 45 degrees or less (steeper ones run
// across the image); 0 without such regions.
double _text_tilt(const std::vector<Region>& regions);

// `img` turned about its centre so that text of slope `degrees` lies level, on a canvas grown to hold
// the whole image (its new corners filled from the nearest edge pixels), and the 2x3 affine map from
// pixels of `img` to pixels of the result.
std::pair<cv::Mat, cv::Mat> _level(const cv::Mat& img, double degrees);

// The boxes of `regions`, found in a copy of an image scaled by `scale`, carried by `map` (from
// _level of that image): each the upright rectangle enclosing the region's corners in the levelled
// image, still scaled by `scale`.
std::vector<TextBox> _levelled_boxes(const std::vector<Region>& regions, const cv::Mat& map, double scale);

// A contrast-equalised (CLAHE) copy of a BGR or grey image, as three-channel BGR of the same size.
cv::Mat _enhance(const cv::Mat& img);

// `img` enlarged so that its longer side reaches 960 pixels, by at most 4, when it is shorter, and the
// factor applied; the image itself and 1.0 otherwise, and when its shorter side is under 8 pixels.
// Linear interpolation: a sharper one rings around characters a few pixels high, which the recogniser
// then reads worse.
std::pair<cv::Mat, double> _enlarge_small(const cv::Mat& img);

// `img`, when its longer side is under 960 pixels (and its shorter one 8 or more), with a margin of a
// 32nd of its longer side (8 pixels or more) on every side, of the mean colour of its edge pixels; the
// image itself otherwise.
cv::Mat _pad_small(const cv::Mat& img);

// `img` brought down by area averaging so its longer side is at most `max_side`, and the factor
// applied; the image itself and 1.0 when it is small enough already, or when shrinking it would leave
// no row or column (a very thin image is read as it is).
std::pair<cv::Mat, double> _resize_max(const cv::Mat& img, int max_side);

// What orientations compete on: 1000 for a valid MRZ, else 10 per passed check plus one per printed
// field.
double _read_score(const MaybeMrz& mrz, const FieldMap& visual);

// How two readings of one frame compare: a valid one (MRZ or parsed barcode) first, else as
// orientations compare.
double _reading_rank(const ScanResult& r);

} // namespace docuvio::scanner
