#pragma once
// Layers of our own for OpenCV's dnn module. The prepared OCR models (tools/ocr_models.py) name them
// where OpenCV 4.6's built-in layers are slow on these networks:
//   - its convolutions reach about half the speed of the processor on these shapes (a 3x3 one with
//     few outputs a quarter), its depthwise convolution is fast only for 3x3 kernels with stride 1
//     (a 5x5 one ran about 45 times slower), and its transposed 2x2 convolution is slower still;
//   - its hard-swish, fused into a convolution, costs about 9 ns per value, more than the
//     convolution itself on most layers of these networks;
//   - its nearest upsampling and its per-channel product with a [N, C, 1, 1] tensor (the
//     squeeze-and-excitation step) run on one thread.
// Our convolutions take in the activation and the per-channel affine step after them, so that each
// output value is written once. The arithmetic lives in kernels.h.
namespace docuvio::ocr {

// A convolution of any kernel, stride and padding, without groups. Blobs: weights [M, C, KH, KW],
// bias [M], and optionally the affine step's scale [M] and shift [M]; "activation" is "relu",
// "hard_swish", "sigmoid", "swish" (x times its sigmoid) or absent.
inline constexpr const char* kConvLayer = "DocuvioConv";
// The same with one kernel per channel: weights [C, 1, KH, KW].
inline constexpr const char* kDepthwiseConvLayer = "DocuvioDepthwiseConv";
// Nearest upsampling by whole "factors" (rows, columns): every value becomes a block. A second input of
// the output's shape is added to it.
inline constexpr const char* kUpsampleNearestLayer = "DocuvioUpsampleNearest";
// [N, C, H, W] times [N, C, 1, 1] plus "offset" times the first: x * (s + offset).
inline constexpr const char* kChannelScaleLayer = "DocuvioChannelScale";
// [N, C * B * B, H, W] to [N, C, H * B, W * B], B = "blocksize": channel c * B * B + dy * B + dx becomes
// the value at (y * B + dy, x * B + dx) of channel c.
inline constexpr const char* kDepthToSpaceLayer = "DocuvioDepthToSpace";

// Multi-head attention over the positions of an [N, 3C, 1, T] tensor that holds the queries, keys and
// values (C channels each, "heads" heads of C / heads features, any scale already in the queries):
// [N, C, 1, T], each head's features in its place.
inline constexpr const char* kAttentionLayer = "DocuvioAttention";

// Makes the layers above known to cv::dnn. Call before loading a prepared model; calling again does
// nothing, from any thread.
void register_layers();

} // namespace docuvio::ocr
