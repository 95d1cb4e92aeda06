#include "support/selftest_image.h"

#include <opencv2/imgproc.hpp>

namespace docuvio::fixtures {
namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kScale = 1.25;
constexpr int kThickness = 3;

// The self-test draws line i with its baseline origin here.
cv::Point origin(int i) { return {20, 110 + 80 * i}; }

} // namespace

cv::Rect selftest_line_rect(int i) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(kSpecimenTd3[i], kFont, kScale, kThickness, &baseline);
    const cv::Point o = origin(i);
    const int margin = 8;
    return cv::Rect(o.x - margin, o.y - size.height - margin, size.width + 2 * margin,
                    size.height + baseline + 2 * margin) &
           cv::Rect(0, 0, 1500, 260);
}

} // namespace docuvio::fixtures
