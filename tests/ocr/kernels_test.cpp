// The convolution kernels of every instruction set this processor runs, against a plain sum in double
// precision. Sizes around the tile and vector widths leave every tail and edge path to check.
#include "docuvio/ocr/kernels.h"

#include "attention_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace docuvio::ocr::kernels {
namespace {

std::vector<float> random_values(std::size_t n, unsigned seed, float lo = -1.0f, float hi = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(gen);
    return v;
}

double activate(double v, Activation act) {
    switch (act) {
    case Activation::None:
        return v;
    case Activation::Relu:
        return std::max(v, 0.0);
    case Activation::HardSwish:
        return v * std::clamp(v + 3.0, 0.0, 6.0) / 6.0;
    case Activation::Sigmoid:
        return 1 / (1 + std::exp(-v));
    case Activation::Swish:
        return v / (1 + std::exp(-v));
    }
    return v;
}

// The output value (o, oy, ox) of a convolution where every input channel (`groups` = 1) or only
// channel o (depthwise) takes part.
struct Reference {
    int c, h, w, kh, kw, sh, sw, pt, pl;
    const std::vector<float>& in;
    const std::vector<float>& weights;
    bool depthwise;

    double sum(int o, int oy, int ox) const {
        double s = 0;
        const int c0 = depthwise ? o : 0, c1 = depthwise ? o + 1 : c;
        for (int ci = c0; ci < c1; ++ci) {
            for (int ky = 0; ky < kh; ++ky) {
                for (int kx = 0; kx < kw; ++kx) {
                    const int iy = oy * sh - pt + ky, ix = ox * sw - pl + kx;
                    if (iy < 0 || iy >= h || ix < 0 || ix >= w)
                        continue;
                    const int wc = depthwise ? 0 : ci;
                    const int wchannels = depthwise ? 1 : c;
                    s += static_cast<double>(weights[((o * wchannels + wc) * kh + ky) * kw + kx]) *
                         in[(static_cast<std::size_t>(ci) * h + iy) * w + ix];
                }
            }
        }
        return s;
    }
};

struct Fused {
    Activation act;
    bool affine;
};

// Random inputs, weights and per-channel values of a convolution, with what follows its sums.
struct Operands {
    std::vector<float> in, weights, bias, scale, shift;
    Fused fused;
    Epilogue epilogue;

    Operands(std::size_t inputs, std::size_t weight_count, int channels, Fused f, unsigned seed)
        : in(random_values(inputs, seed)), weights(random_values(weight_count, seed + 1)),
          bias(random_values(channels, seed + 2)), scale(random_values(channels, seed + 3)),
          shift(random_values(channels, seed + 4)),
          fused(f), epilogue{bias.data(), f.act, f.affine ? scale.data() : nullptr,
                             f.affine ? shift.data() : nullptr} {}
    Operands(const Operands&) = delete;

    // What the epilogue makes of a sum for channel o.
    double finish(double sum, int o) const {
        const double v = activate(sum + bias[o], fused.act);
        return fused.affine ? v * scale[o] + shift[o] : v;
    }
};

struct DenseCase {
    const char* name;
    int m, c, h, w, kh, kw, sh, sw, pt, pl, pb, pr;
    Fused fused;
};

class DenseConv : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseConv, EveryInstructionSetMatchesThePlainSum) {
    const DenseCase t = GetParam();
    const ConvGeometry g{t.c,
                         t.h,
                         t.w,
                         t.kh,
                         t.kw,
                         t.sh,
                         t.sw,
                         t.pt,
                         t.pl,
                         (t.h + t.pt + t.pb - t.kh) / t.sh + 1,
                         (t.w + t.pl + t.pr - t.kw) / t.sw + 1};
    const int k = t.c * t.kh * t.kw;
    const int pixels = g.out_h * g.out_w;
    const Operands op(static_cast<std::size_t>(t.c) * t.h * t.w, static_cast<std::size_t>(t.m) * k, t.m,
                      t.fused, 1);
    const Reference ref{t.c, t.h, t.w, t.kh, t.kw, t.sh, t.sw, t.pt, t.pl, op.in, op.weights, false};

    for (const Kernels* kernels : available()) {
        SCOPED_TRACE(name(*kernels));
        std::vector<float> out(static_cast<std::size_t>(t.m) * pixels, 1e9f);
        // Three runs of pixels, cut off the tile grid, and two groups of channels, as the layer's tasks
        // cut them.
        const int cuts[] = {0, pixels / 3 + 1, 2 * pixels / 3 + 3, pixels};
        const int rows[] = {0, t.m / 2 + 1, t.m};
        for (int r = 0; r < 3; ++r) {
            const int n0 = std::min(cuts[r], pixels), n1 = std::min(cuts[r + 1], pixels);
            if (n0 >= n1)
                continue;
            std::vector<float> scratch(dense_conv_scratch(*kernels, g, n1 - n0));
            for (int q = 0; q < 2; ++q) {
                const int m0 = std::min(rows[q], t.m), m1 = std::min(rows[q + 1], t.m);
                if (m0 >= m1)
                    continue;
                kernels->dense_conv({&g, op.weights.data(), &op.epilogue, op.in.data(), out.data(), m0, m1,
                                     n0, n1, scratch.data()});
            }
        }
        double worst = 0;
        for (int o = 0; o < t.m; ++o) {
            for (int p = 0; p < pixels; ++p) {
                const double want = op.finish(ref.sum(o, p / g.out_w, p % g.out_w), o);
                worst = std::max(worst, std::abs(want - out[static_cast<std::size_t>(o) * pixels + p]));
            }
        }
        EXPECT_LT(worst, 1e-4);
    }
}

// name, m, c, h, w, kernel, stride, padding (top, left, bottom, right), what follows the sum
INSTANTIATE_TEST_SUITE_P(
    Shapes, DenseConv,
    ::testing::Values(
        DenseCase{"RowsOf19", 13, 5, 7, 19, 3, 3, 1, 1, 1, 1, 1, 1, {Activation::Sigmoid, false}},
        DenseCase{"FirstLayer", 7, 3, 9, 11, 3, 3, 2, 2, 1, 1, 1, 1, {Activation::HardSwish, true}},
        DenseCase{"PointwiseTwoBlocks", 9, 70, 5, 33, 1, 1, 1, 1, 0, 0, 0, 0, {Activation::Relu, false}},
        DenseCase{"OneByThree", 5, 4, 6, 10, 1, 3, 1, 1, 0, 1, 0, 1, {Activation::HardSwish, false}},
        DenseCase{"ChannelBlocks", 30, 40, 6, 40, 3, 3, 1, 1, 1, 1, 1, 1, {Activation::Relu, true}},
        DenseCase{"OnePixel", 3, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, {Activation::Swish, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DepthwiseCase {
    const char* name;
    int c, h, w, k, sh, sw, pad;
    Fused fused;
};

class Depthwise : public ::testing::TestWithParam<DepthwiseCase> {};

TEST_P(Depthwise, EveryInstructionSetMatchesThePlainSum) {
    const DepthwiseCase t = GetParam();
    DepthwiseGeometry g;
    g.h = t.h;
    g.w = t.w;
    g.kh = g.kw = t.k;
    g.stride_h = t.sh;
    g.stride_w = t.sw;
    g.pad = t.pad;
    const std::size_t plane = static_cast<std::size_t>(g.out_h()) * g.out_w();
    const Operands op(static_cast<std::size_t>(t.c) * t.h * t.w, static_cast<std::size_t>(t.c) * t.k * t.k,
                      t.c, t.fused, 6);
    const Reference ref{t.c, t.h, t.w, t.k, t.k, t.sh, t.sw, t.pad, t.pad, op.in, op.weights, true};

    for (const Kernels* kernels : available()) {
        SCOPED_TRACE(name(*kernels));
        std::vector<float> out(t.c * plane, 1e9f), scratch(kernels->depthwise_scratch(g));
        for (int c = 0; c < t.c; ++c) {
            kernels->depthwise({&g, op.weights.data() + c * t.k * t.k, c, &op.epilogue,
                                op.in.data() + static_cast<std::size_t>(c) * t.h * t.w,
                                out.data() + c * plane, scratch.data()});
        }
        double worst = 0;
        for (int c = 0; c < t.c; ++c) {
            for (std::size_t p = 0; p < plane; ++p) {
                const int oy = static_cast<int>(p) / g.out_w(), ox = static_cast<int>(p) % g.out_w();
                const double want = op.finish(ref.sum(c, oy, ox), c);
                worst = std::max(worst, std::abs(want - out[c * plane + p]));
            }
        }
        EXPECT_LT(worst, 1e-5);
    }
}

// name, c, h, w, kernel, stride (rows, columns), padding, what follows the sum
INSTANTIATE_TEST_SUITE_P(
    Shapes, Depthwise,
    ::testing::Values(DepthwiseCase{"FiveByFive", 3, 12, 37, 5, 1, 1, 2, {Activation::HardSwish, true}},
                      DepthwiseCase{"HalvingRows", 2, 9, 33, 5, 2, 1, 2, {Activation::None, false}},
                      DepthwiseCase{"HalvingColumns", 2, 6, 23, 3, 1, 2, 1, {Activation::Relu, false}},
                      DepthwiseCase{"PaddingBeyondOne", 2, 5, 8, 3, 2, 2, 2, {Activation::Swish, true}},
                      DepthwiseCase{"LargerKernel", 2, 4, 70, 7, 1, 1, 3, {Activation::HardSwish, false}},
                      DepthwiseCase{"ScaleAndShift", 2, 7, 17, 1, 1, 1, 0, {Activation::Sigmoid, true}},
                      DepthwiseCase{"OneOutputValue", 1, 5, 5, 5, 1, 1, 0, {Activation::None, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Token counts around the vector widths, so that full vectors, tails and lone tails all occur; large
// products check that the weights stay exact where the exponentials would overflow unshifted.
TEST(Attention, EveryInstructionSetMatchesThePlainSoftmax) {
    for (const int tokens : {1, 5, 8, 16, 37}) {
        for (const float spread : {1.0f, 30.0f}) {
            SCOPED_TRACE("tokens " + std::to_string(tokens) + " spread " + std::to_string(spread));
            const int dim = 15;
            const std::size_t size = static_cast<std::size_t>(dim) * tokens;
            const auto q = random_values(size, 11, -spread, spread), k = random_values(size, 12),
                       v = random_values(size, 13);
            auto row = [&](const std::vector<float>& m) {
                return [&m, tokens](int i, int t) { return m[i * tokens + t]; };
            };
            const std::vector<double> want =
                testing::attention_reference(tokens, dim, row(q), row(k), row(v));
            for (const Kernels* kernels : available()) {
                SCOPED_TRACE(name(*kernels));
                std::vector<float> out(size, 1e9f), scratch(attention_scratch(tokens));
                // Two runs of queries, as the layer's tasks cut them.
                const int cut = tokens / 2;
                for (const auto& [q0, q1] : {std::pair{0, cut}, std::pair{cut, tokens}})
                    kernels->attention(
                        {q.data(), k.data(), v.data(), out.data(), tokens, dim, q0, q1, scratch.data()});
                double worst = 0;
                for (std::size_t i = 0; i < size; ++i)
                    worst = std::max(worst, std::abs(want[i] - out[i]));
                EXPECT_LT(worst, 1e-5);
            }
        }
    }
}

} // namespace
} // namespace docuvio::ocr::kernels
