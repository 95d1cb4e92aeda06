/*
 * Measures a specimen line with the self-test's font settings and turns its drawing origin into a
 * box clipped to the image.
 */
#include "support/selftest_image.h"

#include <opencv2/imgproc.hpp>

namespace docuvio::fixtures {

cv::Rect selftest_line_rect(int i) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(kSpecimenTd3[i], cli::SELFTEST_FONT, cli::SELFTEST_FONT_SCALE,
                                          cli::SELFTEST_THICKNESS, &baseline);
    // The origin sits on the baseline: capitals rise above it, and `baseline` pixels hang below.
    const cv::Point o = cli::selftest_origin(i);
    const int margin = 8;
    return cv::Rect(o.x - margin, o.y - size.height - margin, size.width + 2 * margin,
                    size.height + baseline + 2 * margin) &
           cv::Rect(cv::Point(0, 0), cli::SELFTEST_SIZE);
}

} // namespace docuvio::fixtures
