#pragma once
// The arithmetic of our dnn layers (layers.h), apart from OpenCV: dense and depthwise convolutions with
// their activation and a per-channel affine step folded into the write of each output value. Each
// exists once per instruction set (AVX2 with FMA, the baseline); the widest that the processor runs is
// chosen once, at first use.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace docuvio::ocr::kernels {

enum class Activation { None, Relu, HardSwish, Sigmoid, Swish };

// What happens to each output value v of channel c after the sum: v + bias[c], the activation, then
// v * scale[c] + shift[c]. Absent arrays mean 0 (bias, shift) and 1 (scale).
struct Epilogue {
    const float* bias = nullptr;
    Activation act = Activation::None;
    const float* scale = nullptr;
    const float* shift = nullptr;
};

// One image of a convolution with zero padding: c planes of h x w in, out_h x out_w per output plane.
struct ConvGeometry {
    int c = 1, h = 1, w = 1;
    int kh = 1, kw = 1;
    int stride_h = 1, stride_w = 1;
    int pad_top = 0, pad_left = 0;
    int out_h = 1, out_w = 1;
};

// Output channels [m0, m1) and output pixels [n0, n1) of a dense
// convolution of one image: `out` is the image's whole output (m planes of out_h * out_w values).
// `scratch` holds dense_conv_scratch(..., n1 - n0) floats.
struct DenseConvArgs {
    const ConvGeometry* geometry;
    const float* weights; // m x (c * kh * kw)
    const Epilogue* epilogue;
    const float* in;
    float* out;
    int m0, m1, n0, n1;
    float* scratch;
};

// One plane of a depthwise convolution: `in` is h x w, `out` is out_h() x out_w(), both packed; the
// kernel is kh x kw, packed; `pad` zero values surround the input on every side.
struct DepthwiseGeometry {
    int h = 0, w = 0;
    int kh = 1, kw = 1;
    int stride_h = 1, stride_w = 1;
    int pad = 0;
    int out_h() const { return (h + 2 * pad - kh) / stride_h + 1; }
    int out_w() const { return (w + 2 * pad - kw) / stride_w + 1; }
};
inline constexpr int kMaxKernelSide = 16;

struct DepthwiseArgs {
    const DepthwiseGeometry* geometry;
    const float* kernel;
    int channel; // of the epilogue's arrays
    const Epilogue* epilogue;
    const float* in;
    float* out;
    float* scratch; // depthwise_scratch(geometry) floats
};

// Attention of one head over `tokens` positions: q, k and v hold `dim` rows of `tokens` values (one row
// per feature), and so does `out`. Queries [q0, q1) get softmax over the keys of their products with
// them (any scale already in q) times the values. `scratch` holds attention_scratch(tokens) floats.
struct AttentionArgs {
    const float* q;
    const float* k;
    const float* v;
    float* out;
    int tokens, dim, q0, q1;
    float* scratch;
};
// Floats beyond the keys that the weights of one query take when rounded up to whole vectors: at most a
// vector less one, and 64 is more than the widest vector of floats an instruction set holds (AVX-512:
// 16), so a wider set needs no change here.
inline constexpr std::size_t kAttentionPadding = 64;
// The weights of one query over every key, rounded up to whole vectors.
inline std::size_t attention_scratch(int tokens) {
    return static_cast<std::size_t>(tokens) + kAttentionPadding;
}

// The functions of one instruction set.
struct Kernels {
    int mr, nr; // the tile of the matrix product: output channels x output pixels
    void (*dense_conv)(const DenseConvArgs& args);
    void (*depthwise)(const DepthwiseArgs& args);
    std::size_t (*depthwise_scratch)(const DepthwiseGeometry& g);
    void (*attention)(const AttentionArgs& args);
};

// The widest set this processor runs.
const Kernels& best();
// Every set this processor runs, widest first (the tests compare them).
std::vector<const Kernels*> available();
// The name of a set, for messages and benchmarks.
const char* name(const Kernels& k);

// The sums of a dense convolution run over blocks of about this many products (whole input channels),
// so that the operands of one block stay in the first-level cache.
inline constexpr int kDenseBlockK = 256;

// Scratch floats of dense_conv for a run of `pixels` output pixels: its slivers of at most nr pixels,
// which (unless the convolution is pointwise) also break at the end of each output row, for one block.
inline std::size_t dense_conv_scratch(const Kernels& kernels, const ConvGeometry& g, int pixels) {
    const int area = g.kh * g.kw;
    const int channels = std::min(g.c, std::max(1, kDenseBlockK / area));
    const int slivers = (pixels + kernels.nr - 1) / kernels.nr + pixels / g.out_w + 1;
    return static_cast<std::size_t>(slivers) * kernels.nr * channels * area;
}

} // namespace docuvio::ocr::kernels
