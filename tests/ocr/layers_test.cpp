// Our dnn layers against OpenCV's own layers and plain formulas, inside real cv::dnn nets, so that
// the shapes, the layer fusion and the stripes OpenCV hands to a fused activation are all exercised.
#include "docuvio/ocr/layers.h"

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <functional>
#include <string>

namespace docuvio::ocr {
namespace {

cv::Mat random_tensor(std::vector<int> shape, uint64_t seed, float lo = -1.0f, float hi = 1.0f) {
    cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

// Adds a layer after the last one; cv::dnn wants its parameters as a modifiable lvalue.
void add(cv::dnn::Net& net, const char* name, const char* type, cv::dnn::LayerParams params = {}) {
    net.addLayerToPrev(name, type, params);
}

float at(const cv::Mat& m, int n, int c, int y, int x) {
    const int idx[] = {n, c, y, x};
    return m.at<float>(idx);
}

float hard_swish_reference(float x) { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) / 6.0f; }

cv::Mat forward(cv::dnn::Net& net, const cv::Mat& input) {
    net.setInput(input);
    return net.forward().clone();
}

double max_diff(const cv::Mat& a, const cv::Mat& b) {
    EXPECT_EQ(a.dims, b.dims);
    for (int i = 0; i < std::min(a.dims, b.dims); ++i)
        EXPECT_EQ(a.size[i], b.size[i]) << "axis " << i;
    if (a.total() != b.total())
        return 1e9;
    return cv::norm(a.reshape(1, 1), b.reshape(1, 1), cv::NORM_INF);
}

struct DepthwiseCase {
    int n, c, h, w, k, stride_h, stride_w, pad;
};

cv::dnn::LayerParams depthwise_params(const DepthwiseCase& t, const char* type, uint64_t seed) {
    cv::dnn::LayerParams p;
    p.name = "dw";
    p.type = type;
    p.set("kernel_size", cv::dnn::DictValue::arrayInt(std::vector<int>{t.k, t.k}.data(), 2));
    p.set("stride", cv::dnn::DictValue::arrayInt(std::vector<int>{t.stride_h, t.stride_w}.data(), 2));
    p.set("pad", cv::dnn::DictValue::arrayInt(std::vector<int>(4, t.pad).data(), 4));
    p.set("group", t.c);
    p.set("num_output", t.c);
    p.set("bias_term", true);
    p.blobs = {random_tensor({t.c, 1, t.k, t.k}, seed), random_tensor({t.c}, seed + 1)};
    return p;
}

class DepthwiseConv : public ::testing::TestWithParam<DepthwiseCase> {
protected:
    void SetUp() override { register_layers(); }
};

// Widths around the vector lengths (4 and 8 lanes, two registers at a time) and odd strides leave
// every tail of the row loop to check.
TEST_P(DepthwiseConv, MatchesOpenCvsGroupedConvolution) {
    const DepthwiseCase t = GetParam();
    const cv::Mat input = random_tensor({t.n, t.c, t.h, t.w}, 7);

    cv::dnn::Net ours, reference;
    add(ours, "dw", kDepthwiseConvLayer, depthwise_params(t, kDepthwiseConvLayer, 11));
    cv::dnn::LayerParams rp = depthwise_params(t, "Convolution", 11);
    rp.blobs[1] = rp.blobs[1].reshape(1, 1);
    add(reference, "dw", "Convolution", rp);
    EXPECT_LT(max_diff(forward(ours, input), forward(reference, input)), 1e-5);
}

TEST_P(DepthwiseConv, TakesInTheHardSwishAfterIt) {
    const DepthwiseCase t = GetParam();
    const cv::Mat input = random_tensor({t.n, t.c, t.h, t.w}, 13, -4.0f, 4.0f);

    cv::dnn::Net ours, reference;
    add(ours, "dw", kDepthwiseConvLayer, depthwise_params(t, kDepthwiseConvLayer, 17));
    add(ours, "hs", kHardSwishLayer);
    cv::dnn::LayerParams rp = depthwise_params(t, "Convolution", 17);
    rp.blobs[1] = rp.blobs[1].reshape(1, 1);
    add(reference, "dw", "Convolution", rp);
    cv::Mat want = forward(reference, input);
    for (auto it = want.begin<float>(); it != want.end<float>(); ++it)
        *it = hard_swish_reference(*it);
    EXPECT_LT(max_diff(forward(ours, input), want), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DepthwiseConv,
                         ::testing::Values(DepthwiseCase{1, 3, 12, 37, 5, 1, 1, 2}, // the recogniser's 5x5
                                           DepthwiseCase{2, 5, 9, 33, 5, 2, 1, 2},  // halving the height
                                           DepthwiseCase{1, 4, 7, 17, 1, 1, 1, 0},  // scale and shift
                                           DepthwiseCase{1, 2, 6, 23, 3, 1, 2, 1},  // halving the width
                                           DepthwiseCase{1, 2, 5, 8, 3, 2, 2, 2},   // padding beyond 1
                                           DepthwiseCase{1, 3, 4, 40, 7, 1, 1, 3},  // larger kernel
                                           DepthwiseCase{1, 2, 5, 5, 5, 1, 1, 0},   // one output value
                                           DepthwiseCase{1, 1, 1, 1, 3, 1, 1, 1}));

TEST(DepthwiseConvLayer, RefusesWhatItCannotCompute) {
    register_layers();
    const DepthwiseCase t{1, 2, 4, 4, 3, 1, 1, 1};
    auto make = [&](const std::function<void(cv::dnn::LayerParams&)>& change) {
        cv::dnn::LayerParams p = depthwise_params(t, kDepthwiseConvLayer, 1);
        change(p);
        return cv::dnn::LayerFactory::createLayerInstance(kDepthwiseConvLayer, p);
    };
    EXPECT_NO_THROW(make([](cv::dnn::LayerParams&) {}));
    EXPECT_THROW(make([](cv::dnn::LayerParams& p) {
                     p.set("pad", cv::dnn::DictValue::arrayInt(std::vector<int>{1, 0, 1, 0}.data(), 4));
                 }),
                 cv::Exception);
    EXPECT_THROW(make([](cv::dnn::LayerParams& p) { p.set("dilation", 2); }), cv::Exception);
    EXPECT_THROW(make([](cv::dnn::LayerParams& p) { p.set("group", 1); }), cv::Exception);
    EXPECT_THROW(make([](cv::dnn::LayerParams& p) {
                     p.blobs[0] = random_tensor({2, 2, 3, 3}, 1);
                 }),
                 cv::Exception);

    // An input smaller than the kernel (without padding) has no output.
    cv::dnn::Net net;
    add(net, "dw", kDepthwiseConvLayer, depthwise_params({1, 2, 2, 2, 5, 1, 1, 0}, kDepthwiseConvLayer, 1));
    EXPECT_THROW(forward(net, random_tensor({1, 2, 2, 2}, 1)), cv::Exception);
}

// OpenCV's convolutions call a fused activation on stripes of their output, some of them empty.
TEST(HardSwishLayer, FusedIntoOpenCvsConvolutionsAndAlone) {
    register_layers();
    for (const int k : {1, 3}) {
        SCOPED_TRACE("kernel " + std::to_string(k));
        const int c = 24;
        cv::dnn::LayerParams conv;
        conv.set("kernel_size", k);
        conv.set("pad", k / 2);
        conv.set("num_output", c);
        conv.set("bias_term", true);
        conv.blobs = {random_tensor({c, 16, k, k}, 3, -0.3f, 0.3f), random_tensor({1, c}, 4)};
        const cv::Mat input = random_tensor({2, 16, 11, 37}, 5, -2.0f, 2.0f);

        cv::dnn::Net plain, fused;
        add(plain, "conv", "Convolution", conv);
        cv::Mat want = forward(plain, input);
        for (auto it = want.begin<float>(); it != want.end<float>(); ++it)
            *it = hard_swish_reference(*it);
        add(fused, "conv", "Convolution", conv);
        add(fused, "hs", kHardSwishLayer);
        EXPECT_LT(max_diff(forward(fused, input), want), 1e-5);

        // The same layer on its own, where nothing takes it in.
        cv::dnn::Net alone;
        add(alone, "hs", kHardSwishLayer);
        cv::Mat raw = forward(plain, input);
        EXPECT_LT(max_diff(forward(alone, raw), want), 1e-6);
    }
}

TEST(HardSwish, EveryLengthAndTheCornersOfTheCurve) {
    std::vector<float> x;
    for (int i = 0; i < 41; ++i)
        x.push_back(-5.0f + 0.25f * static_cast<float>(i)); // -5 .. 5 through the kinks at -3 and 3
    for (size_t n = 0; n <= x.size(); ++n) {
        std::vector<float> y(n, 99.0f);
        hard_swish(x.data(), y.data(), n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], hard_swish_reference(x[i]), 1e-6) << "n=" << n << " i=" << i;
    }
    EXPECT_EQ(hard_swish_reference(-3.0f), 0.0f);
    EXPECT_EQ(hard_swish_reference(3.0f), 3.0f);
}

TEST(UpsampleNearestLayer, EveryValueBecomesABlock) {
    register_layers();
    for (const auto& [fh, fw] : {std::pair{2, 2}, std::pair{8, 8}, std::pair{1, 3}}) {
        SCOPED_TRACE(std::to_string(fh) + "x" + std::to_string(fw));
        const cv::Mat input = random_tensor({2, 3, 5, 7}, 9);
        cv::dnn::LayerParams p;
        p.set("factors", cv::dnn::DictValue::arrayInt(std::vector<int>{fh, fw}.data(), 2));
        cv::dnn::Net net;
        add(net, "up", kUpsampleNearestLayer, p);
        const cv::Mat got = forward(net, input);
        ASSERT_EQ(got.size[2], 5 * fh);
        ASSERT_EQ(got.size[3], 7 * fw);
        for (int n = 0; n < 2; ++n)
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < 5 * fh; ++y)
                    for (int x = 0; x < 7 * fw; ++x)
                        ASSERT_EQ(at(got, n, c, y, x), at(input, n, c, y / fh, x / fw));
    }
}

TEST(ChannelScaleLayer, ScalesEachPlaneOfEachSampleByItsOwnFactor) {
    register_layers();
    const cv::Mat x = random_tensor({2, 3, 4, 5}, 21);
    const cv::Mat s = random_tensor({2, 3, 1, 1}, 22);
    cv::dnn::Net net;
    net.setInputsNames({"x", "s"});
    cv::dnn::LayerParams p;
    const int id = net.addLayer("scale", kChannelScaleLayer, p);
    net.connect(0, 0, id, 0);
    net.connect(0, 1, id, 1);
    net.setInput(x, "x");
    net.setInput(s, "s");
    const cv::Mat got = net.forward();
    for (int n = 0; n < 2; ++n)
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 4; ++y)
                for (int i = 0; i < 5; ++i)
                    ASSERT_EQ(at(got, n, c, y, i), at(x, n, c, y, i) * at(s, n, c, 0, 0));
}

} // namespace
} // namespace docuvio::ocr
