#include "docuvio/ocr/statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace docuvio::ocr {
namespace {

TEST(Statistics, MedianAndQuantilesOfAList) {
    struct Case {
        std::vector<double> values;
        double median, low; // low: the 0.3 quantile
    } cases[] = {
        {{7}, 7, 7},
        {{5, 1, 3}, 3, 2.2},
        // An even count: the mean of the two middle values, whatever order they come in.
        {{8, 2, 6, 4}, 5, 3.8},
        {{1, 1, 9, 9}, 5, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(median(c.values), c.median);
        EXPECT_NEAR(quantile(c.values, 0.3), c.low, 1e-12);
        EXPECT_EQ(quantile(c.values, 0.5), c.median);
    }
}

TEST(Statistics, MedianAndLevelsOfAnImage) {
    // Four pixels 10, 20, 200, 250: the median is the mean of the middle two, a level is the lowest
    // value that the share of pixels does not exceed.
    const cv::Mat four = (cv::Mat_<uchar>(2, 2) << 250, 10, 200, 20);
    const GreyHistogram h(four);
    EXPECT_EQ(h.median(), 110);
    EXPECT_EQ(h.level(0.5), 20);
    EXPECT_EQ(h.level(0.02), 10);
    EXPECT_EQ(h.level(0.98), 250);
    EXPECT_EQ(GreyHistogram(cv::Mat(3, 1, CV_8UC1, cv::Scalar(7))).median(), 7);
}

} // namespace
} // namespace docuvio::ocr
