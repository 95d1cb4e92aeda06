/*
 * Implements six custom layers for OpenCV's dnn module: dense and depthwise convolution,
 * nearest-neighbour upsampling, channel scaling, depth to space and attention. Once
 * register_layers has run, OpenCV can build them from a model by type name; each constructor
 * validates its parameters, getMemoryShapes checks the input shapes and gives the output shape,
 * and forward computes into the output OpenCV supplies. Each forward cuts its work into numbered
 * tasks for parallel_each, and a task derives its part of the tensors from its number alone. The
 * convolutions and attention pass raw pointers to the routines of kernels::best(), with scratch
 * memory owned by the running thread; the other three layers loop over the floats themselves.
 */
#include "docuvio/ocr/layers.h"

#include "docuvio/ocr/kernels.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace docuvio::ocr {
namespace {

// ------------------------------------------------------------------------------------------------
// Layer helpers.

std::vector<int> ints(const cv::dnn::LayerParams& params, const char* name, std::vector<int> fallback) {
    // The fallback stands in for a missing parameter only. A parameter that is present comes back
    // with whatever number of values it has, even none, so callers check the count themselves.
    if (!params.has(name))
        return fallback;
    const cv::dnn::DictValue& v = params.get(name);
    std::vector<int> out;
    for (int i = 0; i < v.size(); ++i)
        out.push_back(v.get<int>(i));
    return out;
}

// One value for both axes, or two (height, width).
std::pair<int, int> pair_of(const cv::dnn::LayerParams& params, const char* name, int fallback) {
    const std::vector<int> v = ints(params, name, {fallback});
    if (v.size() == 1)
        return {v[0], v[0]};
    // A list that is present but empty ends up here too, so v[0] and v[1] are not read unless both
    // exist.
    CV_CheckEQ(static_cast<int>(v.size()), 2, "two values expected");
    return {v[0], v[1]};
}

// The vector holds matrix headers, not copies of the numbers: writing through an element of
// mats(out) writes the layer's output. This is why forward can take y by value.
std::vector<cv::Mat> mats(cv::InputArrayOfArrays arrays) {
    std::vector<cv::Mat> out;
    arrays.getMatVector(out);
    return out;
}

// Runs `body(i)` for i in [0, count), spread over OpenCV's threads: i is a plane of an
// [N, C, ...] tensor, or a chunk of one.
template <typename Body> void parallel_each(int count, const Body& body) {
    // parallel_for_ returns when the whole range is done, so a body may capture the caller's
    // locals by reference. Bodies run at the same time in no fixed order, so two values of i must
    // not write the same floats.
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            body(i);
    });
}

// A layer split into tasks wants this many for each of OpenCV's threads: tasks take unequal time (the
// last run of pixels is short, a core is shared), and a thread done early takes another instead of
// waiting for the slowest.
constexpr int kTasksPerThread = 4;

// Scratch memory of the calling thread for the kernels. It is kept: the next layer, line or frame
// reuses it instead of touching fresh pages.
float* thread_scratch(std::size_t floats) {
    // The buffer grows to the largest request this thread has made and is not cleared between
    // uses, so a kernel finds old values in it. The pointer holds until the same thread asks for
    // more. Call this inside the task: a pointer fetched before the loop would be shared by all
    // the workers.
    thread_local std::vector<float> buffer;
    if (buffer.size() < floats)
        buffer.resize(floats);
    return buffer.data();
}

// Copies a blob of exactly count floats, one per channel in the uses below. The type and
// continuity checks come first because the copy walks the blob as one flat array.
std::vector<float> floats_of(const cv::Mat& blob, int count) {
    CV_Assert(blob.type() == CV_32F && blob.isContinuous() && static_cast<int>(blob.total()) == count);
    return std::vector<float>(blob.ptr<float>(), blob.ptr<float>() + count);
}

// What a convolution of ours does to each sum: blobs[1] is the bias, blobs[2] and blobs[3] (both or
// neither) the scale and shift of the affine step after the activation.
class FusedEpilogue {
public:
    FusedEpilogue(const cv::dnn::LayerParams& params, const std::vector<cv::Mat>& blobs, int channels) {
        // Checked before the reads of blobs[1] to blobs[3] below. Three blobs would mean a scale
        // without its shift, and that is refused.
        CV_Assert(blobs.size() == 2 || blobs.size() == 4);
        bias_ = floats_of(blobs[1], channels);
        if (blobs.size() == 4) {
            scale_ = floats_of(blobs[2], channels);
            shift_ = floats_of(blobs[3], channels);
        }
        // A layer without the parameter keeps Activation::None. A name not listed here fails
        // construction, so a new activation in a model cannot be dropped unnoticed.
        const std::string act = params.get<cv::String>("activation", "");
        if (act == "relu")
            act_ = kernels::Activation::Relu;
        else if (act == "hard_swish")
            act_ = kernels::Activation::HardSwish;
        else if (act == "sigmoid")
            act_ = kernels::Activation::Sigmoid;
        else if (act == "swish")
            act_ = kernels::Activation::Swish;
        else
            CV_Assert(act.empty());
    }

    // The result borrows the vectors of this object, so it must not outlive the layer. Null scale
    // and shift mean that there is no affine step; the constructor fills both or neither, so they
    // are null together.
    kernels::Epilogue get() const {
        return {bias_.data(), act_, scale_.empty() ? nullptr : scale_.data(),
                shift_.empty() ? nullptr : shift_.data()};
    }

private:
    kernels::Activation act_ = kernels::Activation::None;
    std::vector<float> bias_, scale_, shift_;
};

// The kernel window of a convolution: its size (from the weights), stride and zero padding. "pad" holds
// one value for every side, two (rows, columns), or four in the order of the ONNX attribute, which
// OpenCV's importer hands to layers of ours unchanged: top, left, bottom, right.
struct Window {
    int kh = 1, kw = 1, stride_h = 1, stride_w = 1;
    int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;

    Window(const cv::dnn::LayerParams& params, int kernel_h, int kernel_w) : kh(kernel_h), kw(kernel_w) {
        // The weights decide the size, and the parameter may only confirm it. The fallback is kh
        // for both axes, so a kernel that is not square has to state kernel_size: 3 x 5 weights
        // without it would compare 3 with 5 and fail. Weights that were not 4-dimensional arrive
        // as size 0 and stop at the kh >= 1 test.
        const auto [h, w] = pair_of(params, "kernel_size", kh);
        CV_Assert(h == kh && w == kw && kh >= 1 && kw >= 1);
        std::tie(stride_h, stride_w) = pair_of(params, "stride", 1);
        CV_Assert(stride_h >= 1 && stride_w >= 1);
        const std::vector<int> p = ints(params, "pad", {0});
        if (p.size() == 1)
            pad_top = pad_bottom = pad_left = pad_right = p[0];
        else if (p.size() == 2)
            std::tie(pad_top, pad_bottom, pad_left, pad_right) = std::tuple{p[0], p[0], p[1], p[1]};
        else if (p.size() == 4)
            std::tie(pad_top, pad_left, pad_bottom, pad_right) = std::tuple{p[0], p[1], p[2], p[3]};
        else
            CV_Error(cv::Error::StsBadArg, "one, two or four paddings expected");
        CV_Assert(std::min({pad_top, pad_bottom, pad_left, pad_right}) >= 0);
        // Dilated kernels are refused, since neither the size formulas below nor the geometry
        // given to the kernels has a place for a dilation.
        const std::vector<int> dilations = ints(params, "dilation", {1});
        CV_Assert(std::all_of(dilations.begin(), dilations.end(), [](int d) { return d == 1; }));
    }

    // The division rounds down, dropping a last step that does not fit. Height 32 with a kernel of
    // 3, padding 1 on both sides and stride 2 gives (32 + 2 - 3) / 2 + 1 = 15 + 1 = 16. The padded
    // input must be at least as large as the kernel, which output_shape checks first.
    int out_h(int h) const { return (h + pad_top + pad_bottom - kh) / stride_h + 1; }
    int out_w(int w) const { return (w + pad_left + pad_right - kw) / stride_w + 1; }

    cv::dnn::MatShape output_shape(const cv::dnn::MatShape& in, int channels) const {
        CV_CheckEQ(static_cast<int>(in.size()), 4, "a convolution takes an NCHW tensor");
        CV_Check(in[2], in[2] + pad_top + pad_bottom >= kh && in[3] + pad_left + pad_right >= kw,
                 "input smaller than the kernel");
        return {in[0], channels, out_h(in[2]), out_w(in[3])};
    }
};

// The forward methods address tensors as flat float arrays with offsets worked out from the sizes.
// A gap between rows or another element type would make those offsets point at the wrong values.
void check_tensors(const cv::Mat& x, const cv::Mat& y) {
    CV_Assert(x.dims == 4 && y.dims == 4 && x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() &&
              y.isContinuous());
}

// Ordinary convolution with a single group. Weights are laid out as [output channels, input
// channels, kernel height, kernel width].
class ConvLayer final : public cv::dnn::Layer {
public:
    // Delegates so that the weights have a name before the members are initialised. Without blobs
    // it passes an empty matrix, which the private constructor rejects, instead of indexing an
    // empty vector.
    explicit ConvLayer(const cv::dnn::LayerParams& params)
        : ConvLayer(params, params.blobs.empty() ? cv::Mat() : params.blobs[0]) {}

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "a convolution takes one input");
        CV_CheckEQ(static_cast<int>(inputs[0].size()), 4, "a convolution takes an NCHW tensor");
        CV_CheckEQ(inputs[0][1], c_, "channels of the input and the weights differ");
        outputs.assign(1, window_.output_shape(inputs[0], m_));
        // False tells OpenCV not to place the output in the input's memory. One task may still be
        // reading input pixels that another would already have overwritten.
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        check_tensors(x, y);
        // Bottom and right padding are not passed: they are already contained in the output size,
        // which OpenCV allocated from getMemoryShapes.
        const kernels::ConvGeometry g{c_,
                                      x.size[2],
                                      x.size[3],
                                      window_.kh,
                                      window_.kw,
                                      window_.stride_h,
                                      window_.stride_w,
                                      window_.pad_top,
                                      window_.pad_left,
                                      y.size[2],
                                      y.size[3]};
        const kernels::Kernels& k = kernels::best();
        const kernels::Epilogue epilogue = epilogue_.get();
        // Tasks: runs of output pixels of one image, and, when there are few of them, groups of
        // output channels, so that every thread has several to take.
        const int images = x.size[0];
        // Output pixels are numbered row after row, so a run may start in the middle of one row
        // and end in another.
        const int pixels = g.out_h * g.out_w;
        const int run = kPixelSlivers * k.nr;
        const int runs = (pixels + run - 1) / run;
        // A panel is mr output channels, the last one possibly partial. Tasks are cut at multiples
        // of mr and of nr, so that a cut does not split a tile of the kernels.
        const int panels = (m_ + k.mr - 1) / k.mr;
        const int wanted = kTasksPerThread * std::max(1, cv::getNumThreads());
        // Channels are split only as far as the pixel runs fall short of the wanted tasks, and
        // never finer than one panel. Say nr is 6, mr 16, with 8 threads, one 20 x 20 output and
        // 64 channels: run is 48, runs 9, panels 4 and wanted 32, so groups is (32 + 8) / 9 = 4
        // and there are 36 tasks.
        const int groups = std::clamp((wanted + images * runs - 1) / (images * runs), 1, panels);
        // Evaluated from left to right: panels per group rounded up, then turned into channels.
        // Multiplying first would give starts that are not multiples of mr.
        const int group_rows = (panels + groups - 1) / groups * k.mr;
        const std::size_t in_image = x.total() / images, out_image = y.total() / images;
        const std::size_t scratch = kernels::dense_conv_scratch(k, g, run);
        // The group varies fastest, then the run, then the image. With 9 runs of 48 pixels and 4
        // groups of 16 channels, task 30 is image 0, run 7, group 2: pixels 336 to 384 and
        // channels 32 to 48, ends excluded. The ranges of different tasks do not overlap, so no
        // lock is needed.
        parallel_each(images * runs * groups, [&](int task) {
            const int image = task / (runs * groups);
            const int r = task / groups % runs, group = task % groups;
            const kernels::DenseConvArgs args{&g,
                                              blobs[0].ptr<float>(),
                                              &epilogue,
                                              x.ptr<float>() + image * in_image,
                                              y.ptr<float>() + image * out_image,
                                              group * group_rows,
                                              std::min(m_, (group + 1) * group_rows),
                                              r * run,
                                              std::min(pixels, (r + 1) * run),
                                              thread_scratch(scratch)};
            k.dense_conv(args);
        });
    }

private:
    // Output pixels per task, in slivers of the kernels' tile.
    static constexpr int kPixelSlivers = 8;

    // The initialisers run before the assertions in the body, so they test w.dims themselves
    // before reading sizes. Bad weights become zeros, which Window refuses.
    ConvLayer(const cv::dnn::LayerParams& params, const cv::Mat& w)
        : window_(params, w.dims == 4 ? w.size[2] : 0, w.dims == 4 ? w.size[3] : 0),
          epilogue_(params, params.blobs, w.dims == 4 ? w.size[0] : 0) {
        // Copies the blobs into the base class; forward reads the weights from there, while the
        // epilogue keeps its own copies of the rest.
        setParamsFrom(params);
        CV_Assert(w.dims == 4 && w.type() == CV_32F && w.isContinuous());
        m_ = w.size[0];
        c_ = w.size[1];
        CV_Assert(ints(params, "group", {1}) == std::vector<int>{1});
    }

    Window window_;
    FusedEpilogue epilogue_;
    int m_ = 0, c_ = 0;
};

// Convolution in which each channel has its own one-channel kernel and yields one output channel.
// Planes do not depend on each other, so a task is one whole plane of one image.
class DepthwiseConvLayer final : public cv::dnn::Layer {
public:
    explicit DepthwiseConvLayer(const cv::dnn::LayerParams& params)
        : DepthwiseConvLayer(params, params.blobs.empty() ? cv::Mat() : params.blobs[0]) {}

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "a depthwise convolution takes one input");
        CV_CheckEQ(static_cast<int>(inputs[0].size()), 4, "a depthwise convolution takes an NCHW tensor");
        CV_CheckEQ(inputs[0][1], channels_, "channels of the input and the kernel differ");
        outputs.assign(1, window_.output_shape(inputs[0], channels_));
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        check_tensors(x, y);
        kernels::DepthwiseGeometry g;
        g.h = x.size[2];
        g.w = x.size[3];
        g.kh = window_.kh;
        g.kw = window_.kw;
        g.stride_h = window_.stride_h;
        g.stride_w = window_.stride_w;
        // One number is enough because the constructor has made sure that all four paddings are
        // equal.
        g.pad = window_.pad_top;
        // Window sized the output, but the kernels go by the geometry's own formula. If the two
        // disagreed, out_plane would be wrong and planes would be written over each other.
        CV_Assert(y.size[2] == g.out_h() && y.size[3] == g.out_w());
        const kernels::Kernels& k = kernels::best();
        const kernels::Epilogue epilogue = epilogue_.get();
        // Widened before multiplying, so that a large plane does not overflow int.
        const std::size_t in_plane = static_cast<std::size_t>(g.h) * g.w;
        const std::size_t out_plane = static_cast<std::size_t>(g.out_h()) * g.out_w();
        const std::size_t scratch = k.depthwise_scratch(g);
        const float* kernel = blobs[0].ptr<float>();
        // p counts planes through all images, while kernels repeat for each image. With 3
        // channels, p = 4 is image 1, channel 1. The channel goes along with the epilogue because
        // that holds the values of all the channels.
        parallel_each(x.size[0] * channels_, [&](int p) {
            const int c = p % channels_;
            const kernels::DepthwiseArgs args{&g,
                                              kernel + c * g.kh * g.kw,
                                              c,
                                              &epilogue,
                                              x.ptr<float>() + p * in_plane,
                                              y.ptr<float>() + p * out_plane,
                                              thread_scratch(scratch)};
            k.depthwise(args);
        });
    }

private:
    DepthwiseConvLayer(const cv::dnn::LayerParams& params, const cv::Mat& w)
        : window_(params, w.dims == 4 ? w.size[2] : 0, w.dims == 4 ? w.size[3] : 0),
          epilogue_(params, params.blobs, w.dims == 4 ? w.size[0] : 0) {
        setParamsFrom(params);
        CV_Assert(w.dims == 4 && w.type() == CV_32F && w.isContinuous() && w.size[1] == 1);
        channels_ = w.size[0];
        // The group parameter may be missing, but if given it must equal the number of channels.
        CV_Assert(ints(params, "group", {channels_}) == std::vector<int>{channels_});
        // The kernels pad every side alike.
        CV_Assert(window_.pad_bottom == window_.pad_top && window_.pad_left == window_.pad_top &&
                  window_.pad_right == window_.pad_top);
        CV_Assert(window_.kw <= kernels::kMaxKernelSide);
    }

    Window window_;
    FusedEpilogue epilogue_;
    int channels_ = 0;
};

// Nearest-neighbour upsampling by whole factors: every value becomes a factor_h x factor_w block.
class UpsampleNearestLayer final : public cv::dnn::Layer {
public:
    explicit UpsampleNearestLayer(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        std::tie(fh_, fw_) = pair_of(params, "factors", 1);
        CV_Assert(fh_ >= 1 && fw_ >= 1);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Check(static_cast<int>(inputs.size()), inputs.size() == 1 || inputs.size() == 2,
                 "upsampling takes one input and maybe a tensor to add");
        CV_CheckEQ(static_cast<int>(inputs[0].size()), 4, "upsampling takes an NCHW tensor");
        cv::dnn::MatShape s = inputs[0];
        s[2] *= fh_;
        s[3] *= fw_;
        // The tensor to add must already have the enlarged shape; nothing is broadcast.
        CV_Assert(inputs.size() == 1 || inputs[1] == s);
        outputs.assign(1, s);
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const std::vector<cv::Mat> inputs = mats(in);
        const cv::Mat& x = inputs.at(0);
        cv::Mat y = mats(out).at(0);
        check_tensors(x, y);
        const float* added = nullptr;
        if (inputs.size() == 2) {
            check_tensors(inputs[1], y);
            added = inputs[1].ptr<float>();
        }
        const int h = x.size[2], w = x.size[3], ow = w * fw_;
        CV_Assert(y.size[2] == h * fh_ && y.size[3] == ow);
        const std::size_t out_plane = static_cast<std::size_t>(h) * fh_ * ow;
        parallel_each(x.size[0] * x.size[1], [&](int p) {
            const float* src = x.ptr<float>() + static_cast<std::size_t>(p) * h * w;
            float* dst = y.ptr<float>() + p * out_plane;
            const float* add = added ? added + p * out_plane : nullptr;
            for (int r = 0; r < h * fh_; ++r, dst += ow) {
                // Without a tensor to add, only the first of each fh_ output rows is built and the
                // others are copied from the row above. With one, the row above already contains
                // its own addend, so each row is built afresh from the source.
                if (r % fh_ == 0 || add) {
                    const float* row = src + static_cast<std::size_t>(r / fh_) * w;
                    for (int c = 0; c < w; ++c)
                        std::fill_n(dst + c * fw_, fw_, row[c]);
                } else {
                    // Here r is not a multiple of fh_, so it is at least 1 and the row above lies
                    // in the same plane. It is finished, because one task writes a plane from top
                    // to bottom.
                    std::memcpy(dst, dst - ow, ow * sizeof(float));
                }
                if (add) {
                    for (int c = 0; c < ow; ++c)
                        dst[c] += add[c];
                    add += ow;
                }
            }
        });
    }

private:
    int fh_ = 1, fw_ = 1;
};

// An [N, C, H, W] tensor times an [N, C, 1, 1] one, each plane by its own factor plus the offset.
class ChannelScaleLayer final : public cv::dnn::Layer {
public:
    // The offset lets a scale and a skip connection share one pass: with offset 1 the result is x
    // * s + x.
    explicit ChannelScaleLayer(const cv::dnn::LayerParams& params)
        : offset_(params.get<float>("offset", 0.0f)) {
        setParamsFrom(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 2, "a channel scale takes a tensor and its factors");
        const cv::dnn::MatShape &x = inputs[0], &s = inputs[1];
        CV_CheckEQ(static_cast<int>(x.size()), 4, "a channel scale takes an NCHW tensor");
        // One factor for each plane of each image. forward relies on this order when it reads
        // factor p for plane p.
        CV_Assert(s.size() == 4 && s[0] == x[0] && s[1] == x[1] && s[2] == 1 && s[3] == 1);
        outputs.assign(1, x);
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const std::vector<cv::Mat> inputs = mats(in);
        cv::Mat y = mats(out).at(0);
        const cv::Mat &x = inputs.at(0), &s = inputs.at(1);
        CV_Assert(x.type() == CV_32F && s.type() == CV_32F && y.type() == CV_32F && x.isContinuous() &&
                  s.isContinuous() && y.isContinuous());
        const int planes = x.size[0] * x.size[1];
        CV_Assert(static_cast<int>(s.total()) == planes);
        const std::size_t plane = x.total() / planes;
        parallel_each(planes, [&](int p) {
            const float* src = x.ptr<float>() + p * plane;
            float* dst = y.ptr<float>() + p * plane;
            const float f = s.ptr<float>()[p] + offset_;
            for (std::size_t i = 0; i < plane; ++i)
                dst[i] = src[i] * f;
        });
    }

private:
    float offset_;
};

// Turns groups of b * b channels into b x b blocks of pixels. The block's channels lie next to
// each other, row by row, which is the CRD order of the ONNX operator.
class DepthToSpaceLayer final : public cv::dnn::Layer {
public:
    // The default of 0 fails the assertion below, which makes blocksize a required parameter.
    explicit DepthToSpaceLayer(const cv::dnn::LayerParams& params) : block_(params.get<int>("blocksize", 0)) {
        setParamsFrom(params);
        CV_Assert(block_ >= 1);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "depth to space takes one input");
        const cv::dnn::MatShape& x = inputs[0];
        CV_CheckEQ(static_cast<int>(x.size()), 4, "depth to space takes an NCHW tensor");
        CV_CheckEQ(x[1] % (block_ * block_), 0, "channels not a multiple of the block's area");
        // With a block of 2, [1, 12, 5, 7] becomes [1, 3, 10, 14]; the number of values stays the
        // same.
        outputs.assign(1, cv::dnn::MatShape{x[0], x[1] / (block_ * block_), x[2] * block_, x[3] * block_});
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        check_tensors(x, y);
        const int b = block_, h = x.size[2], w = x.size[3], ow = w * b;
        const std::size_t plane = static_cast<std::size_t>(h) * w;
        // One output row at a time: b input rows interleaved.
        parallel_each(y.size[0] * y.size[1] * y.size[2], [&](int row) {
            // Rows are numbered through all planes of all images, which works because each output
            // plane uses exactly b * b consecutive input planes. With b = 2 and h = 5, row 23 is
            // row 3 of plane 2, so y0 = 1 and dy = 1: it takes row 1 of input planes 2 * 4 + 1 * 2
            // = 10 and 11.
            const int oy = row % (h * b), plane_out = row / (h * b);
            const int y0 = oy / b, dy = oy % b;
            float* dst = y.ptr<float>() + static_cast<std::size_t>(row) * ow;
            const float* src = x.ptr<float>() +
                               (static_cast<std::size_t>(plane_out) * b * b + dy * b) * plane +
                               static_cast<std::size_t>(y0) * w;
            // Each step moves to the same row of the next input plane, which fills every b-th
            // output column starting at dx. After b steps the row has no gaps.
            for (int dx = 0; dx < b; ++dx, src += plane) {
                for (int i = 0; i < w; ++i)
                    dst[i * b + dx] = src[i];
            }
        });
    }

private:
    int block_;
};

// Multi-head attention over T tokens. The input stacks three tensors of C channels along the
// channel axis, and the output has the shape of one of them. The layer has no weights of its own.
class AttentionLayer final : public cv::dnn::Layer {
public:
    explicit AttentionLayer(const cv::dnn::LayerParams& params) : heads_(params.get<int>("heads", 0)) {
        setParamsFrom(params);
        CV_Assert(heads_ >= 1);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "attention takes one input");
        const cv::dnn::MatShape& x = inputs[0];
        CV_CheckEQ(static_cast<int>(x.size()), 4, "attention takes an [N, 3C, 1, T] tensor");
        CV_CheckEQ(x[2], 1, "attention takes an [N, 3C, 1, T] tensor");
        // Makes both divisions in forward exact. With 8 heads, 360 channels give C = 120 and 15
        // channels per head.
        CV_CheckEQ(x[1] % (3 * heads_), 0, "channels not three times a multiple of the heads");
        outputs.assign(1, cv::dnn::MatShape{x[0], x[1] / 3, 1, x[3]});
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        check_tensors(x, y);
        const kernels::Kernels& k = kernels::best();
        const int images = x.size[0], c = x.size[1] / 3, tokens = x.size[3], dim = c / heads_;
        // The height is 1, so a channel is a single row of T floats, and this is the distance from
        // one channel to the next.
        const std::size_t feature = static_cast<std::size_t>(tokens);
        // Tasks: runs of queries of one head of one image.
        constexpr int kQueries = 16;
        // 40 tokens make 3 runs: 0 to 16, 16 to 32 and 32 to 40, ends excluded.
        const int runs = (tokens + kQueries - 1) / kQueries;
        parallel_each(images * heads_ * runs, [&](int task) {
            const int image = task / (heads_ * runs), head = task / runs % heads_, r = task % runs;
            const float* qkv = x.ptr<float>() + static_cast<std::size_t>(image) * 3 * c * feature;
            // Heads own consecutive blocks of dim channels, so the same offset finds a head in
            // each third of the input and in the output. All runs of a head get the same pointers
            // and differ only in their range of queries.
            const std::size_t first = static_cast<std::size_t>(head) * dim * feature;
            const kernels::AttentionArgs args{qkv + first,
                                              qkv + c * feature + first,
                                              qkv + 2 * c * feature + first,
                                              y.ptr<float>() + static_cast<std::size_t>(image) * c * feature +
                                                  first,
                                              tokens,
                                              dim,
                                              r * kQueries,
                                              std::min(tokens, (r + 1) * kQueries),
                                              thread_scratch(kernels::attention_scratch(tokens))};
            k.attention(args);
        });
    }

private:
    int heads_;
};

// Has the signature LayerFactory expects of a constructor function, so each instantiation can be
// registered as a plain function pointer.
template <typename L> cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<L>(params);
}

} // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The test is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() check in the same condition.
#define DOCUVIO_THREAD_SANITIZER 1
#endif
#elif defined(__SANITIZE_THREAD__)
// This branch serves compilers without __has_feature; GCC defines __SANITIZE_THREAD__ under its
// thread sanitizer.
#define DOCUVIO_THREAD_SANITIZER 1
#endif

// Has to run before OpenCV creates a layer of one of these types. It may be called repeatedly and
// from several threads: the first call registers, and calls arriving meanwhile wait until it is
// done.
void register_layers() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef DOCUVIO_THREAD_SANITIZER
        // OpenCV hands the stripes of its parallel loops to TBB's workers through synchronisation
        // that ThreadSanitizer cannot see, so the layers below would be reported as racing with their
        // caller. In such a build the loops run on the calling thread; our own threads are still
        // judged. It is set here, where every program built with the sanitizer passes before its
        // first layer runs, rather than in each test program; other builds never compile it.
        cv::setNumThreads(1);
#endif
        // The constant is the type name that a model must use, and the template argument is the
        // class built for it. A new layer needs its own line here.
        cv::dnn::LayerFactory::registerLayer(kConvLayer, create<ConvLayer>);
        cv::dnn::LayerFactory::registerLayer(kDepthwiseConvLayer, create<DepthwiseConvLayer>);
        cv::dnn::LayerFactory::registerLayer(kUpsampleNearestLayer, create<UpsampleNearestLayer>);
        cv::dnn::LayerFactory::registerLayer(kChannelScaleLayer, create<ChannelScaleLayer>);
        cv::dnn::LayerFactory::registerLayer(kDepthToSpaceLayer, create<DepthToSpaceLayer>);
        cv::dnn::LayerFactory::registerLayer(kAttentionLayer, create<AttentionLayer>);
    });
}

} // namespace docuvio::ocr
