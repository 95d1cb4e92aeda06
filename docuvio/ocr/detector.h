#pragma once
// Text detection: the DB detector of PP-OCR on cv::dnn, and its post-processing from probability
// map to text-region outlines.
#include "docuvio/ocr/config.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include <array>
#include <vector>

namespace docuvio::ocr {

// Corners of a text region: top-left, top-right, bottom-right, bottom-left (in reading direction).
using TextQuad = std::array<cv::Point2f, 4>;

// The upright rectangle enclosing a quad.
cv::Rect2f quad_bounds(const TextQuad& q);

struct DbParams {
    double thresh = 0.3;
    double box_thresh = 0.6;
    double unclip_ratio = 1.5;
    double min_size = 3;
    int max_candidates = 1000;
};

// Regions of a probability map (CV_32F, values 0..1), scaled by `scale_x`/`scale_y` into the pixels
// of the image read and clipped to `image_size`; ordered top to bottom, then left to right.
std::vector<TextQuad> db_regions(const cv::Mat& prob, const DbParams& params, double scale_x, double scale_y,
                                 cv::Size image_size);

// The detector's input size for an image: the longest side limited to `limit_side`, both sides
// rounded to multiples of 32 (at least 32).
cv::Size det_input_size(cv::Size image, int limit_side);

// The detector's input for an 8-bit BGR image: resized to det_input_size, normalised, 1 x 3 x H x W.
cv::Mat det_input_blob(const cv::Mat& bgr, int limit_side);

class Detector {
public:
    Detector(const Config& config, cv::dnn::Net net);
    // Text regions of an 8-bit BGR image, in its pixels.
    std::vector<TextQuad> detect(const cv::Mat& bgr);
    // Lets go of the tensors of the last detection (see Recognizer::release_tensors).
    void release_tensors();

private:
    cv::dnn::Net net_;
    bool holding_ = false;
    int limit_side_;
    DbParams params_;
};

} // namespace docuvio::ocr
