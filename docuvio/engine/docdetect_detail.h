#pragma once
// The steps of document localisation that tests look at directly.
#include "docuvio/engine/quad.h"

#include <opencv2/core/mat.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace docuvio::docdetect {

// (w, h): mean length of the top and bottom edges, mean length of the left and right edges.
std::pair<double, double> _side_lengths(const Quad& q);

// An 8-bit grey image reduced to `size` (no larger than it) by area averaging, with the weights of
// OpenCV's INTER_AREA. Without IPP, OpenCV's own takes several times longer at fractional factors.
cv::Mat _area_reduce(const cv::Mat& src, cv::Size size);

// The corners (in the order of order_points) and score of one contour of a working image of `total`
// pixels, or absent when the contour is no plausible document outline: its area, proportions and
// shortest side must fit a document, and an outline with more than four corners must fill its
// minimum-area rectangle well. The score favours large, well-filled outlines.
std::optional<std::pair<Quad, double>> _candidate(const std::vector<cv::Point>& contour, double total);

// Whether the outline `quad` (pixels of `blur`, the blurred working image) lies on real edges: along
// each side the image must change across it for most of its length. A region that a threshold cut out
// of an even lighting gradient has no edge along its sides. A side that runs along the border of the
// image (a document reaching out of the picture) has nothing to show and is passed over, but at least
// two sides must show an edge.
bool _on_edges(const cv::Mat& blur, const Quad& quad);

// The three two-level maps of a grey image in which document outlines are looked for: closed Canny
// edges, the Otsu threshold and its inverse. Each map is computed only when asked for, so a consumer
// that stops early pays for nothing more.
class EdgeMaps {
public:
    explicit EdgeMaps(const cv::Mat& gray);
    // The next map, or absent once all three were given.
    std::optional<cv::Mat> next();
    // The blurred grey image the maps are taken from.
    const cv::Mat& blurred() const { return blur_; }

private:
    cv::Mat blur_;
    cv::Mat otsu_;
    int given_ = 0;
};

} // namespace docuvio::docdetect
