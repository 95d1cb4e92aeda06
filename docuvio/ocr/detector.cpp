/*
 * Finds the text regions of an image as four-cornered quads in image pixels, listed in reading
 * order. detect scales and normalises the image into a blob, runs the net, and hands the resulting
 * probability map to db_regions, which thresholds it, boxes each contour, drops weak or tiny
 * boxes, grows the rest and maps them back to the image. The box limits apply to map pixels before
 * that mapping, the last side check to image pixels after it. A run leaves the net holding tensors
 * sized for that image until release_tensors shrinks them.
 */
#include "docuvio/ocr/detector.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace docuvio::ocr {
namespace {

// The detector was trained on ImageNet-normalised input, channel by channel in the order the image
// is held (BGR), as PP-OCR feeds it.
constexpr double kMean[3] = {0.485, 0.456, 0.406};
constexpr double kStd[3] = {0.229, 0.224, 0.225};

// Nearest multiple of 32, never below 32. Halves go to the even multiple under the default
// rounding mode: 80 / 32 = 2.5 gives 64, while 112 / 32 = 3.5 gives 128.
int round32(double v) { return std::max(32, static_cast<int>(std::nearbyint(v / 32.0)) * 32); }

// Corners of a rotated rectangle as top-left, top-right, bottom-right, bottom-left: the two
// leftmost corners (by x) give the left side, each side ordered by y.
TextQuad ordered_corners(const cv::RotatedRect& r) {
    std::array<cv::Point2f, 4> p;
    r.points(p.data());
    // After the sort p[0] and p[1] are the left side, p[2] and p[3] the right; stability keeps the
    // result repeatable when corners share an x.
    std::stable_sort(p.begin(), p.end(),
                     [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    const auto [tl, bl] = p[0].y <= p[1].y ? std::pair{p[0], p[1]} : std::pair{p[1], p[0]};
    const auto [tr, br] = p[2].y <= p[3].y ? std::pair{p[2], p[3]} : std::pair{p[3], p[2]};
    return {tl, tr, br, bl};
}

// Mean probability inside the quad, over the bounding box of the quad clipped to the map.
double quad_score(const cv::Mat& prob, const TextQuad& q) {
    const cv::Rect2f b = quad_bounds(q);
    const int xmin = std::clamp(static_cast<int>(std::floor(b.x)), 0, prob.cols - 1);
    const int xmax = std::clamp(static_cast<int>(std::ceil(b.x + b.width)), 0, prob.cols - 1);
    const int ymin = std::clamp(static_cast<int>(std::floor(b.y)), 0, prob.rows - 1);
    const int ymax = std::clamp(static_cast<int>(std::ceil(b.y + b.height)), 0, prob.rows - 1);
    // The maxima are inclusive, hence the + 1; after the clamping the mask has at least one pixel
    // and lies inside the map.
    cv::Mat mask = cv::Mat::zeros(ymax - ymin + 1, xmax - xmin + 1, CV_8U);
    std::vector<cv::Point> poly;
    for (const auto& p : q)
        poly.emplace_back(static_cast<int>(p.x) - xmin, static_cast<int>(p.y) - ymin);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(1));
    return cv::mean(prob(cv::Rect(xmin, ymin, mask.cols, mask.rows)), mask)[0];
}

} // namespace

cv::Rect2f quad_bounds(const TextQuad& q) {
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const auto& p : q) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Shrinks to the limit but never enlarges, apart from the rounding. With a limit of 960, 1920x1080
// has ratio 0.5 and gives 960x540, rounded to 960x544. The sides round separately, so the
// proportions may shift a little and callers need one scale per axis.
cv::Size det_input_size(cv::Size image, int limit_side) {
    const int longest = std::max(image.width, image.height);
    const double ratio = longest > limit_side ? static_cast<double>(limit_side) / longest : 1.0;
    return {round32(image.width * ratio), round32(image.height * ratio)};
}

std::vector<TextQuad> db_regions(const cv::Mat& prob, const DbParams& params, double scale_x, double scale_y,
                                 cv::Size image_size) {
    CV_Assert(prob.type() == CV_32F);
    cv::Mat bitmap = prob > params.thresh;
    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST also returns the outlines of holes, so these become candidates and have to pass
    // the same tests.
    cv::findContours(bitmap, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    // The cap cuts in the order findContours returns, not by size or score.
    const size_t candidates = std::min(contours.size(), static_cast<size_t>(params.max_candidates));

    std::vector<TextQuad> out;
    for (size_t i = 0; i < candidates; ++i) {
        const cv::RotatedRect r = cv::minAreaRect(contours[i]);
        if (std::min(r.size.width, r.size.height) < params.min_size)
            continue;
        if (quad_score(prob, ordered_corners(r)) < params.box_thresh)
            continue;
        // Detected regions are shrunk text kernels: grow the rectangle back by area x ratio / perimeter
        // on every side (what offsetting the polygon by that distance and boxing it again gives).
        const double w = r.size.width, h = r.size.height;
        // A 100x20 kernel with ratio 1.5 gives d = 2000 x 1.5 / 240 = 12.5, so it grows to 125x45
        // about the same centre and angle.
        const double d = w * h * params.unclip_ratio / (2.0 * (w + h));
        const cv::RotatedRect grown(
            r.center, cv::Size2f(static_cast<float>(w + 2 * d), static_cast<float>(h + 2 * d)), r.angle);
        if (std::min(grown.size.width, grown.size.height) < params.min_size + 2)
            continue;
        TextQuad q = ordered_corners(grown);
        for (auto& p : q) {
            // Clamping to the last pixel keeps the corners valid as image coordinates, though a
            // region at the border may lose its rectangular shape.
            p.x = std::clamp(static_cast<float>(std::nearbyint(p.x * scale_x)), 0.0f,
                             static_cast<float>(image_size.width - 1));
            p.y = std::clamp(static_cast<float>(std::nearbyint(p.y * scale_y)), 0.0f,
                             static_cast<float>(image_size.height - 1));
        }
        // Top and left sides, measured in image pixels: scaling and clamping can flatten a box
        // that passed the checks on the map.
        if (cv::norm(q[0] - q[1]) <= 3 || cv::norm(q[0] - q[3]) <= 3)
            continue;
        out.push_back(q);
    }

    // Reading order: by top edge, then left to right among regions whose tops lie within 10 pixels.
    std::stable_sort(out.begin(), out.end(), [](const TextQuad& a, const TextQuad& b) {
        // Compares tops exactly; a 10-pixel tolerance here would not be transitive, which
        // std::stable_sort requires. The tolerance is applied in the pass below.
        return a[0].y != b[0].y ? a[0].y < b[0].y : a[0].x < b[0].x;
    });
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        // Moves region i + 1 leftwards past neighbours on its row. With tops 100 and 104 and left
        // edges 300 and 50, the second goes first; with tops 100 and 110 the order stands. The
        // first neighbour that does not swap ends the walk.
        for (size_t j = i + 1; j-- > 0;) {
            if (std::abs(out[j + 1][0].y - out[j][0].y) < 10 && out[j + 1][0].x < out[j][0].x)
                std::swap(out[j], out[j + 1]);
            else
                break;
        }
    }
    return out;
}

// params_ is filled by position, so these values must stay in the order DbParams expects.
Detector::Detector(const Config& config, cv::dnn::Net net)
    : net_(std::move(net)),
      limit_side_(config.det_limit_side), params_{config.det_thresh, config.det_box_thresh,
                                                  config.det_unclip_ratio, config.det_min_size,
                                                  config.det_max_candidates} {}

cv::Mat det_input_blob(const cv::Mat& bgr, int limit_side) {
    CV_Assert(bgr.type() == CV_8UC3);
    const cv::Size in = det_input_size(bgr.size(), limit_side);
    cv::Mat resized;
    cv::resize(bgr, resized, in, 0, 0, cv::INTER_LINEAR);
    cv::Mat blob = cv::dnn::blobFromImage(resized); // 1x3xHxW float, channels as held
    for (int c = 0; c < 3; ++c) {
        // A header over the blob's own memory. As size and type stay the same, convertTo writes in
        // place and the blob itself is normalised.
        cv::Mat plane(in.height, in.width, CV_32F, blob.ptr<float>(0, c));
        // (v / 255 - mean) / std written as one scale and one offset: in channel 0, a value of 0
        // becomes about -2.12 and 255 about 2.25.
        plane.convertTo(plane, CV_32F, 1.0 / (255.0 * kStd[c]), -kMean[c] / kStd[c]);
    }
    return blob;
}

std::vector<TextQuad> Detector::detect(const cv::Mat& bgr) {
    if (bgr.empty())
        return {};
    const cv::Mat blob = det_input_blob(bgr, limit_side_);
    net_.setInput(blob);
    const cv::Mat out = net_.forward();
    holding_ = true;
    // Wraps the first channel of the output without copying, so `out` must outlive `prob`.
    const cv::Mat prob(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>()));
    // The scales come from the blob's size, not the map's, which relies on the net giving a map of
    // the same resolution as its input.
    return db_regions(prob, params_, static_cast<double>(bgr.cols) / blob.size[3],
                      static_cast<double>(bgr.rows) / blob.size[2], bgr.size());
}

// Runs a blank input of the smallest size round32 allows, so that the net's tensors are resized to
// it, and discards the result. Without a detect since the last release it returns at once, sparing
// the extra forward pass.
void Detector::release_tensors() {
    if (!holding_)
        return;
    const int smallest[] = {1, 3, 32, 32};
    net_.setInput(cv::Mat(4, smallest, CV_32F, cv::Scalar(0)));
    net_.forward();
    holding_ = false;
}

} // namespace docuvio::ocr
