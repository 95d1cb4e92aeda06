// Our dnn layers inside real cv::dnn nets, against OpenCV's own layers and plain formulas: the
// parameters as a net hands them over, batches, and the tasks the layers split their work into. The
// arithmetic itself is checked per instruction set in kernels_test.cpp.
#include "docuvio/ocr/layers.h"

#include "attention_reference.h"

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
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

cv::dnn::DictValue int_array(std::vector<int> v) {
    return cv::dnn::DictValue::arrayInt(v.data(), static_cast<int>(v.size()));
}

// A convolution of `out` x `in` channels; `pads` in the order of the ONNX attribute: top, left,
// bottom, right. OpenCV's own layer takes the same padding as (rows, columns) pairs.
struct ConvCase {
    const char* name;
    int n, in, h, w, out, kh, kw, stride_h, stride_w;
    std::vector<int> pads;
    bool depthwise;
};

cv::dnn::LayerParams conv_params(const ConvCase& t, bool ours, uint64_t seed) {
    cv::dnn::LayerParams p;
    p.set("kernel_size", int_array({t.kh, t.kw}));
    p.set("stride", int_array({t.stride_h, t.stride_w}));
    if (ours) {
        p.set("pad", int_array(t.pads));
    } else {
        p.set("pad_t", t.pads[0]);
        p.set("pad_l", t.pads[1]);
        p.set("pad_b", t.pads[2]);
        p.set("pad_r", t.pads[3]);
    }
    p.set("group", t.depthwise ? t.in : 1);
    p.set("num_output", t.out);
    p.set("bias_term", true);
    const cv::Mat bias = random_tensor({t.out}, seed + 1);
    p.blobs = {random_tensor({t.out, t.depthwise ? 1 : t.in, t.kh, t.kw}, seed),
               ours ? bias : bias.reshape(1, 1)};
    return p;
}

class ConvLayers : public ::testing::TestWithParam<ConvCase> {
protected:
    void SetUp() override { register_layers(); }
};

TEST_P(ConvLayers, MatchOpenCvsConvolution) {
    const ConvCase t = GetParam();
    const cv::Mat input = random_tensor({t.n, t.in, t.h, t.w}, 7, -2.0f, 2.0f);
    const char* type = t.depthwise ? kDepthwiseConvLayer : kConvLayer;
    cv::dnn::Net ours, reference;
    add(ours, "conv", type, conv_params(t, true, 11));
    add(reference, "conv", "Convolution", conv_params(t, false, 11));
    EXPECT_LT(max_diff(forward(ours, input), forward(reference, input)), 1e-4);
}

// The activation and the affine step a convolution of ours takes in, against OpenCV's layers after it.
TEST_P(ConvLayers, TakeInTheActivationAndTheAffineStep) {
    const ConvCase t = GetParam();
    const cv::Mat input = random_tensor({t.n, t.in, t.h, t.w}, 13, -2.0f, 2.0f);
    const cv::Mat scale = random_tensor({t.out}, 14), shift = random_tensor({t.out}, 15);
    cv::dnn::LayerParams fused = conv_params(t, true, 17);
    fused.set("activation", "relu");
    fused.blobs.push_back(scale);
    fused.blobs.push_back(shift);
    cv::dnn::Net ours, reference;
    add(ours, "conv", t.depthwise ? kDepthwiseConvLayer : kConvLayer, fused);
    add(reference, "conv", "Convolution", conv_params(t, false, 17));
    add(reference, "relu", "ReLU");
    cv::dnn::LayerParams affine;
    affine.set("bias_term", true);
    affine.blobs = {scale, shift};
    add(reference, "affine", "Scale", affine);
    EXPECT_LT(max_diff(forward(ours, input), forward(reference, input)), 1e-4);
}

// name, images, channels in, height, width, channels out, kernel, stride, padding, depthwise
INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvLayers,
    ::testing::Values(ConvCase{"PointwiseBatchOfTwo", 2, 40, 6, 70, 30, 1, 1, 1, 1, {0, 0, 0, 0}, false},
                      ConvCase{"DetectorsThreeByThree", 1, 9, 13, 29, 24, 3, 3, 1, 1, {1, 1, 1, 1}, false},
                      ConvCase{"FirstLayer", 1, 3, 17, 30, 16, 3, 3, 2, 2, {1, 1, 1, 1}, false},
                      ConvCase{"OneByThreeSidePadding", 2, 6, 1, 40, 5, 1, 3, 1, 1, {0, 1, 0, 1}, false},
                      ConvCase{"FewerPixelsThanATask", 1, 3, 4, 5, 7, 1, 1, 1, 1, {0, 0, 0, 0}, false},
                      ConvCase{"DepthwiseHalvingRows", 2, 5, 9, 33, 5, 5, 5, 2, 1, {2, 2, 2, 2}, true},
                      ConvCase{"DepthwiseHalvingColumns", 1, 4, 6, 23, 4, 3, 3, 1, 2, {1, 1, 1, 1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvLayer, RefusesWhatItCannotCompute) {
    register_layers();
    const ConvCase dense{"dense", 1, 2, 4, 4, 3, 3, 3, 1, 1, {1, 1, 1, 1}, false};
    const ConvCase depthwise{"depthwise", 1, 2, 4, 4, 2, 3, 3, 1, 1, {1, 1, 1, 1}, true};
    auto make = [&](const ConvCase& t, const std::function<void(cv::dnn::LayerParams&)>& change) {
        cv::dnn::LayerParams p = conv_params(t, true, 1);
        change(p);
        return cv::dnn::LayerFactory::createLayerInstance(t.depthwise ? kDepthwiseConvLayer : kConvLayer, p);
    };
    for (const ConvCase& t : {dense, depthwise}) {
        SCOPED_TRACE(t.name);
        EXPECT_NO_THROW(make(t, [](cv::dnn::LayerParams&) {}));
        EXPECT_THROW(make(t, [](cv::dnn::LayerParams& p) { p.set("dilation", 2); }), cv::Exception);
        EXPECT_THROW(make(t, [](cv::dnn::LayerParams& p) { p.set("activation", "gelu"); }), cv::Exception);
        EXPECT_THROW(make(t, [](cv::dnn::LayerParams& p) { p.blobs.pop_back(); }), cv::Exception);
        EXPECT_THROW(make(t, [](cv::dnn::LayerParams& p) { p.blobs.push_back(p.blobs[1]); }), cv::Exception);
        EXPECT_THROW(make(t,
                          [](cv::dnn::LayerParams& p) {
                              p.set("pad", int_array({1, 1, 1}));
                          }),
                     cv::Exception);
    }
    // A depthwise kernel pads every side alike and takes one channel per kernel.
    EXPECT_THROW(make(depthwise,
                      [](cv::dnn::LayerParams& p) {
                          p.set("pad", int_array({1, 0, 1, 0}));
                      }),
                 cv::Exception);
    EXPECT_THROW(make(depthwise, [](cv::dnn::LayerParams& p) { p.set("group", 1); }), cv::Exception);
    EXPECT_THROW(make(dense, [](cv::dnn::LayerParams& p) { p.set("group", 2); }), cv::Exception);

    // An input smaller than the kernel (without padding) has no output, nor one of other channels.
    cv::dnn::Net net;
    add(net, "conv", kConvLayer,
        conv_params({"small", 1, 2, 2, 2, 3, 5, 5, 1, 1, {0, 0, 0, 0}, false}, true, 1));
    EXPECT_THROW(forward(net, random_tensor({1, 2, 2, 2}, 1)), cv::Exception);
    EXPECT_THROW(forward(net, random_tensor({1, 3, 9, 9}, 1)), cv::Exception);
}

TEST(UpsampleNearestLayer, EveryValueBecomesABlockPlusWhatIsAdded) {
    register_layers();
    for (const auto& [fh, fw] : {std::pair{2, 2}, std::pair{8, 8}, std::pair{1, 3}}) {
        for (const bool adds : {false, true}) {
            SCOPED_TRACE(std::to_string(fh) + "x" + std::to_string(fw) + (adds ? " adding" : ""));
            const cv::Mat input = random_tensor({2, 3, 5, 7}, 9);
            const cv::Mat added = random_tensor({2, 3, 5 * fh, 7 * fw}, 10);
            cv::dnn::LayerParams p;
            p.set("factors", int_array({fh, fw}));
            cv::dnn::Net net;
            net.setInputsNames(adds ? std::vector<cv::String>{"x", "added"} : std::vector<cv::String>{"x"});
            const int id = net.addLayer("up", kUpsampleNearestLayer, p);
            net.connect(0, 0, id, 0);
            net.setInput(input, "x");
            if (adds) {
                net.connect(0, 1, id, 1);
                net.setInput(added, "added");
            }
            const cv::Mat got = net.forward();
            ASSERT_EQ(got.size[2], 5 * fh);
            ASSERT_EQ(got.size[3], 7 * fw);
            for (int n = 0; n < 2; ++n)
                for (int c = 0; c < 3; ++c)
                    for (int y = 0; y < 5 * fh; ++y)
                        for (int x = 0; x < 7 * fw; ++x)
                            ASSERT_EQ(at(got, n, c, y, x), at(input, n, c, y / fh, x / fw) +
                                                               (adds ? at(added, n, c, y, x) : 0.0f));
        }
    }
}

TEST(DepthToSpaceLayer, EachGroupOfChannelsBecomesTheBlocksOfOneChannel) {
    register_layers();
    for (const int b : {2, 3}) {
        SCOPED_TRACE(b);
        const cv::Mat input = random_tensor({2, 2 * b * b, 3, 5}, 23);
        cv::dnn::LayerParams p;
        p.set("blocksize", b);
        cv::dnn::Net net;
        add(net, "d2s", kDepthToSpaceLayer, p);
        const cv::Mat got = forward(net, input);
        ASSERT_EQ(got.size[1], 2);
        ASSERT_EQ(got.size[2], 3 * b);
        ASSERT_EQ(got.size[3], 5 * b);
        for (int n = 0; n < 2; ++n)
            for (int c = 0; c < 2; ++c)
                for (int y = 0; y < 3 * b; ++y)
                    for (int x = 0; x < 5 * b; ++x)
                        ASSERT_EQ(at(got, n, c, y, x),
                                  at(input, n, c * b * b + y % b * b + x % b, y / b, x / b));
    }
}

TEST(ChannelScaleLayer, ScalesEachPlaneOfEachSampleByItsOwnFactorPlusTheOffset) {
    register_layers();
    const cv::Mat x = random_tensor({2, 3, 4, 5}, 21);
    const cv::Mat s = random_tensor({2, 3, 1, 1}, 22);
    for (const float offset : {0.0f, 1.0f}) {
        SCOPED_TRACE(offset);
        cv::dnn::Net net;
        net.setInputsNames({"x", "s"});
        cv::dnn::LayerParams p;
        if (offset != 0.0f)
            p.set("offset", offset);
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
                        ASSERT_EQ(at(got, n, c, y, i), at(x, n, c, y, i) * (at(s, n, c, 0, 0) + offset));
    }
}

// The heads, images and runs of queries the layer splits its work into, each in its place: the softmax
// itself is checked in kernels_test.cpp, so the reference here is plain and in double precision.
TEST(AttentionLayer, EachHeadOfEachImageAttendsOverItsOwnFeatures) {
    register_layers();
    const int images = 2, heads = 3, dim = 4, c = heads * dim, tokens = 37;
    const cv::Mat qkv = random_tensor({images, 3 * c, 1, tokens}, 31);
    cv::dnn::LayerParams p;
    p.set("heads", heads);
    cv::dnn::Net net;
    add(net, "attention", kAttentionLayer, p);
    const cv::Mat got = forward(net, qkv);
    ASSERT_EQ(got.size[1], c);
    ASSERT_EQ(got.size[3], tokens);
    double worst = 0;
    for (int n = 0; n < images; ++n) {
        for (int h = 0; h < heads; ++h) {
            auto part = [&](int j) {
                return [&, j](int i, int t) { return at(qkv, n, j * c + h * dim + i, 0, t); };
            };
            const std::vector<double> want =
                testing::attention_reference(tokens, dim, part(0), part(1), part(2));
            for (int i = 0; i < dim; ++i) {
                for (int t = 0; t < tokens; ++t)
                    worst = std::max(worst, std::abs(want[i * tokens + t] - at(got, n, h * dim + i, 0, t)));
            }
        }
    }
    EXPECT_LT(worst, 1e-5);
}

} // namespace
} // namespace docuvio::ocr
