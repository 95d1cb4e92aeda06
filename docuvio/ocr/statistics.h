#pragma once
// The order statistics lines and pages are measured by: the median and quantiles of a list of
// measures, and those of an 8-bit image's values counted in a histogram (a picture's pixels are too
// many to sort).
#include <opencv2/core/mat.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace docuvio::ocr {

// The median of `values` (not empty): the middle value; of an even count, the mean of the two middle
// ones.
double median(std::vector<double> values);

// The value at fraction `q` (0 to 1) of the sorted `values` (not empty), between neighbours by linear
// interpolation.
double quantile(std::vector<double> values, double q);

// The values of an 8-bit, one-channel image, counted.
class GreyHistogram {
public:
    explicit GreyHistogram(const cv::Mat& grey);
    // The median value (the image not empty); of an even count of pixels, the mean of the two middle
    // ones.
    double median() const;
    // The lowest value that at least a fraction `q` of the pixels do not exceed.
    int level(double q) const;

private:
    // The `k`-th smallest value, from 0.
    int nth(std::size_t k) const;

    std::array<std::size_t, 256> counts_{};
    std::size_t total_ = 0;
};

} // namespace docuvio::ocr
