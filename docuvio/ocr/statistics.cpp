/*
 * Medians and quantiles, for lists of numbers and for 8-bit grey images. The list functions
 * reorder their own copy and need at least one value; the image ones walk 256 counts filled once
 * by the constructor, so no pixels are sorted.
 */
#include "docuvio/ocr/statistics.h"

#include <algorithm>

namespace docuvio::ocr {

double median(std::vector<double> values) {
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2)
        return upper;
    // nth_element leaves the values below the middle in front of it: the largest of them is the other
    // middle value.
    return (*std::max_element(values.begin(), values.begin() + mid) + upper) / 2.0;
}

// Interpolates between neighbours, for q from 0 to 1: 10, 20, 40 at 0.75 gives position 1.5, hence
// 30.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (at - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

GreyHistogram::GreyHistogram(const cv::Mat& grey) {
    CV_Assert(grey.empty() || grey.type() == CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            ++counts_[row[x]];
    }
    total_ = grey.total();
}

// k counts from 0: with two pixels of 10 and three of 20, nth(1) is 10 and nth(2) is 20.
int GreyHistogram::nth(std::size_t k) const {
    std::size_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += counts_[v];
        if (seen > k)
            return v;
    }
    return 255;
}

double GreyHistogram::median() const {
    if (total_ % 2 == 1)
        return nth(total_ / 2);
    return (nth(total_ / 2 - 1) + nth(total_ / 2)) / 2.0;
}

// The lowest level with at least a share q of the pixels at or below it.
int GreyHistogram::level(double q) const {
    const double want = q * static_cast<double>(total_);
    double seen = 0;
    for (int v = 0; v < 256; ++v)
        if ((seen += counts_[v]) >= want)
            return v;
    return 255;
}

} // namespace docuvio::ocr
