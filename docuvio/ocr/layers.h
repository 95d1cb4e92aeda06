#pragma once
// Layers of our own for OpenCV's dnn module. The prepared OCR models (tools/ocr_models.py) name them
// where OpenCV 4.6's built-in layers are slow on these networks:
//   - its depthwise convolution is fast only for 3x3 kernels: a 5x5 one ran about 45 times slower;
//   - its hard-swish, fused into a convolution, costs about 9 ns per value, more than the
//     convolution itself on most layers of these networks;
//   - its nearest upsampling and its per-channel product with a [N, C, 1, 1] tensor (the
//     squeeze-and-excitation step) run on one thread.
// Together they took half the time of a recognised line.
#include <cstddef>

namespace docuvio::ocr {

inline constexpr const char* kDepthwiseConvLayer = "DocuvioDepthwiseConv";
inline constexpr const char* kHardSwishLayer = "DocuvioHardSwish";
inline constexpr const char* kUpsampleNearestLayer = "DocuvioUpsampleNearest";
inline constexpr const char* kChannelScaleLayer = "DocuvioChannelScale";

// Makes the layers above known to cv::dnn. Call before loading a prepared model; calling again does
// nothing, from any thread.
void register_layers();

// One plane of a depthwise convolution: `in` is h x w, `out` is out_h x out_w, both packed; the
// kernel is kh x kw, packed; `pad` zero values surround the input on every side.
struct DepthwiseGeometry {
    int h = 0, w = 0;
    int kh = 1, kw = 1;
    int stride_h = 1, stride_w = 1;
    int pad = 0;
    int out_h() const { return (h + 2 * pad - kh) / stride_h + 1; }
    int out_w() const { return (w + 2 * pad - kw) / stride_w + 1; }
};
void depthwise_conv_plane(const float* in, const float* kernel, float bias, const DepthwiseGeometry& g,
                          float* out);

// x * clamp(x + 3, 0, 6) / 6 over n values; `src` may be `dst`.
void hard_swish(const float* src, float* dst, std::size_t n);

} // namespace docuvio::ocr
