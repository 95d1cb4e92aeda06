#include "docuvio/engine/scanner_detail.h"
#include "docuvio/ocr/statistics.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace docuvio::scanner {

namespace {

// A region whose top edge is shorter than this many times its side tells no direction.
constexpr double TILT_ASPECT_MIN = 3.0;
constexpr double SLOPE_MAX = 45.0;

double length(cv::Point2f v) { return std::hypot(double(v.x), double(v.y)); }

} // namespace

double _text_tilt(const std::vector<Region>& regions) {
    std::vector<double> slopes;
    for (const Region& r : regions) {
        if (r.corners.size() != 4)
            continue;
        const cv::Point2f top = r.corners[1] - r.corners[0];
        const double side = length(r.corners[3] - r.corners[0]);
        if (side <= 0 || length(top) < TILT_ASPECT_MIN * side)
            continue;
        // A line running more steeply than this reads across the image, not along it: the scan's
        // quarter turns are there for it, and its words were not read the right way up.
        const double slope = std::atan2(double(top.y), double(top.x)) * 180.0 / CV_PI;
        if (std::abs(slope) <= SLOPE_MAX)
            slopes.push_back(slope);
    }
    return slopes.empty() ? 0.0 : ocr::median(std::move(slopes));
}

std::pair<cv::Mat, cv::Mat> _level(const cv::Mat& img, double degrees) {
    // Turning counter-clockwise by the slope brings lines that fall to the right level.
    cv::Mat map =
        cv::getRotationMatrix2D(cv::Point2f(float(img.cols) / 2, float(img.rows) / 2), degrees, 1.0);
    const double a = degrees * CV_PI / 180.0;
    const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    const int w = static_cast<int>(std::ceil(img.cols * c + img.rows * s));
    const int h = static_cast<int>(std::ceil(img.cols * s + img.rows * c));
    map.at<double>(0, 2) += (w - img.cols) / 2.0;
    map.at<double>(1, 2) += (h - img.rows) / 2.0;
    cv::Mat out;
    cv::warpAffine(img, out, map, cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return {out, map};
}

std::vector<TextBox> _levelled_boxes(const std::vector<Region>& regions, const cv::Mat& map, double scale) {
    const cv::Matx23d m = map;
    std::vector<TextBox> out;
    out.reserve(regions.size());
    for (const Region& r : regions) {
        TextBox b = r.box;
        bool first = true;
        for (const cv::Point2f& p : r.corners) {
            // Back to the full image's pixels, through the map, and scaled again.
            const double fx = p.x / scale, fy = p.y / scale;
            const double x = (m(0, 0) * fx + m(0, 1) * fy + m(0, 2)) * scale;
            const double y = (m(1, 0) * fx + m(1, 1) * fy + m(1, 2)) * scale;
            b.x0 = first ? x : std::min(b.x0, x);
            b.y0 = first ? y : std::min(b.y0, y);
            b.x1 = first ? x : std::max(b.x1, x);
            b.y1 = first ? y : std::max(b.y1, y);
            first = false;
        }
        out.push_back(std::move(b));
    }
    return out;
}

} // namespace docuvio::scanner
