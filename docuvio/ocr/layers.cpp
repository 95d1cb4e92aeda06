#include "docuvio/ocr/layers.h"

#include <opencv2/core/hal/intrin.hpp>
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

// Convolution of rows: `src` holds the (already padded) input with `pitch` values per row. KH and KW
// fix the kernel size at compile time for the sizes these models use; 0 takes it from `g`.
template <int KH, int KW>
void conv_rows(const float* src, std::size_t pitch, const float* k, float bias, const DepthwiseGeometry& g,
               float* out) {
    const int kh = KH ? KH : g.kh, kw = KW ? KW : g.kw;
    const int oh = g.out_h(), ow = g.out_w();
    for (int oy = 0; oy < oh; ++oy) {
        const float* top = src + static_cast<std::size_t>(oy) * g.stride_h * pitch;
        float* o = out + static_cast<std::size_t>(oy) * ow;
        int ox = 0;
#if CV_SIMD
        if (g.stride_w == 1) {
            constexpr int L = cv::v_float32::nlanes;
            for (; ox + 2 * L <= ow; ox += 2 * L) {
                cv::v_float32 a0 = cv::vx_setall_f32(bias), a1 = a0;
                for (int ky = 0; ky < kh; ++ky) {
                    const float* r = top + ky * pitch + ox;
                    for (int kx = 0; kx < kw; ++kx) {
                        const cv::v_float32 wv = cv::vx_setall_f32(k[ky * kw + kx]);
                        a0 = cv::v_fma(cv::vx_load(r + kx), wv, a0);
                        a1 = cv::v_fma(cv::vx_load(r + kx + L), wv, a1);
                    }
                }
                cv::v_store(o + ox, a0);
                cv::v_store(o + ox + L, a1);
            }
        }
#endif
        for (; ox < ow; ++ox) {
            const float* r = top + static_cast<std::size_t>(ox) * g.stride_w;
            float acc = bias;
            for (int ky = 0; ky < kh; ++ky) {
                for (int kx = 0; kx < kw; ++kx)
                    acc += k[ky * kw + kx] * r[ky * pitch + kx];
            }
            o[ox] = acc;
        }
    }
}

void conv_padded(const float* src, std::size_t pitch, const float* k, float bias, const DepthwiseGeometry& g,
                 float* out) {
    if (g.kh == 5 && g.kw == 5)
        conv_rows<5, 5>(src, pitch, k, bias, g, out);
    else if (g.kh == 3 && g.kw == 3)
        conv_rows<3, 3>(src, pitch, k, bias, g, out);
    else
        conv_rows<0, 0>(src, pitch, k, bias, g, out);
}

// ------------------------------------------------------------------------------------------------
// Layer helpers.

std::vector<int> ints(const cv::dnn::LayerParams& params, const char* name, std::vector<int> fallback) {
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
    CV_CheckEQ(static_cast<int>(v.size()), 2, "two values expected");
    return {v[0], v[1]};
}

std::vector<cv::Mat> mats(cv::InputArrayOfArrays arrays) {
    std::vector<cv::Mat> out;
    arrays.getMatVector(out);
    return out;
}

// Runs `body(i)` for i in [0, count), spread over OpenCV's threads: i is a plane of an
// [N, C, ...] tensor, or a chunk of one.
template <typename Body> void parallel_each(int count, const Body& body) {
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            body(i);
    });
}

class HardSwishLayer final : public cv::dnn::ActivationLayer {
public:
    explicit HardSwishLayer(const cv::dnn::LayerParams& params) { setParamsFrom(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "hard-swish takes one input");
        outputs.assign(1, inputs[0]);
        return true; // may run in place
    }

    // What a convolution that took this layer in calls on stripes of its output: `len` values of
    // planes cn0..cn1-1. OpenCV passes an empty or negative length for stripes with nothing to do.
    void forwardSlice(const float* src, float* dst, int len, std::size_t plane, int cn0,
                      int cn1) const override {
        if (len <= 0)
            return;
        for (int c = cn0; c < cn1; ++c, src += plane, dst += plane)
            hard_swish(src, dst, static_cast<std::size_t>(len));
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        CV_Assert(x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() && y.isContinuous() &&
                  x.total() == y.total());
        constexpr std::size_t kChunk = 1 << 14;
        const std::size_t n = x.total();
        const int chunks = static_cast<int>((n + kChunk - 1) / kChunk);
        parallel_each(chunks, [&](int i) {
            const std::size_t begin = static_cast<std::size_t>(i) * kChunk;
            hard_swish(x.ptr<float>() + begin, y.ptr<float>() + begin, std::min(kChunk, n - begin));
        });
    }
};

class DepthwiseConvLayer final : public cv::dnn::Layer {
public:
    explicit DepthwiseConvLayer(const cv::dnn::LayerParams& params) {
        setParamsFrom(params);
        CV_Assert(!blobs.empty() && blobs[0].dims == 4 && blobs[0].type() == CV_32F && blobs[0].size[1] == 1);
        channels_ = blobs[0].size[0];
        geometry_.kh = blobs[0].size[2];
        geometry_.kw = blobs[0].size[3];
        const auto [kh, kw] = pair_of(params, "kernel_size", geometry_.kh);
        CV_Assert(kh == geometry_.kh && kw == geometry_.kw);
        std::tie(geometry_.stride_h, geometry_.stride_w) = pair_of(params, "stride", 1);
        CV_Assert(geometry_.stride_h >= 1 && geometry_.stride_w >= 1);
        const std::vector<int> pads = ints(params, "pad", {0});
        CV_Assert(!pads.empty() &&
                  std::all_of(pads.begin(), pads.end(), [&](int p) { return p == pads[0]; }) && pads[0] >= 0);
        geometry_.pad = pads[0];
        const std::vector<int> dilations = ints(params, "dilation", {1});
        CV_Assert(std::all_of(dilations.begin(), dilations.end(), [](int d) { return d == 1; }));
        CV_Assert(ints(params, "group", {channels_}) == std::vector<int>{channels_});
        bias_.assign(channels_, 0.0f);
        if (blobs.size() > 1) {
            CV_Assert(blobs[1].type() == CV_32F && static_cast<int>(blobs[1].total()) == channels_);
            std::copy_n(blobs[1].ptr<float>(), channels_, bias_.begin());
        }
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "a depthwise convolution takes one input");
        const cv::dnn::MatShape& in = inputs[0];
        CV_CheckEQ(static_cast<int>(in.size()), 4, "a depthwise convolution takes an NCHW tensor");
        CV_CheckEQ(in[1], channels_, "channels of the input and the kernel differ");
        DepthwiseGeometry g = geometry_;
        g.h = in[2];
        g.w = in[3];
        CV_Check(g.h, g.out_h() >= 1 && g.out_w() >= 1, "input smaller than the kernel");
        outputs.assign(1, cv::dnn::MatShape{in[0], in[1], g.out_h(), g.out_w()});
        return false;
    }

    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override {
        if (layer.empty()) {
            hard_swish_ = false;
            return false;
        }
        if (hard_swish_ || layer.dynamicCast<HardSwishLayer>().empty())
            return false;
        hard_swish_ = true;
        return true;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        CV_Assert(x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() && y.isContinuous());
        DepthwiseGeometry g = geometry_;
        g.h = x.size[2];
        g.w = x.size[3];
        CV_Assert(y.size[2] == g.out_h() && y.size[3] == g.out_w());
        const std::size_t in_plane = static_cast<std::size_t>(g.h) * g.w;
        const std::size_t out_plane = static_cast<std::size_t>(g.out_h()) * g.out_w();
        const float* kernels = blobs[0].ptr<float>();
        const int karea = g.kh * g.kw;
        parallel_each(x.size[0] * channels_, [&](int p) {
            const int c = p % channels_;
            float* o = y.ptr<float>() + p * out_plane;
            depthwise_conv_plane(x.ptr<float>() + p * in_plane, kernels + c * karea, bias_[c], g, o);
            if (hard_swish_)
                hard_swish(o, o, out_plane);
        });
    }

private:
    int channels_ = 0;
    DepthwiseGeometry geometry_;
    std::vector<float> bias_;
    bool hard_swish_ = false;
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
        CV_CheckEQ(static_cast<int>(inputs.size()), 1, "upsampling takes one input");
        CV_CheckEQ(static_cast<int>(inputs[0].size()), 4, "upsampling takes an NCHW tensor");
        cv::dnn::MatShape s = inputs[0];
        s[2] *= fh_;
        s[3] *= fw_;
        outputs.assign(1, s);
        return false;
    }

    void forward(cv::InputArrayOfArrays in, cv::OutputArrayOfArrays out, cv::OutputArrayOfArrays) override {
        const cv::Mat x = mats(in).at(0);
        cv::Mat y = mats(out).at(0);
        CV_Assert(x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() && y.isContinuous());
        const int h = x.size[2], w = x.size[3], ow = w * fw_;
        CV_Assert(y.size[2] == h * fh_ && y.size[3] == ow);
        parallel_each(x.size[0] * x.size[1], [&](int p) {
            const float* src = x.ptr<float>() + static_cast<std::size_t>(p) * h * w;
            float* dst = y.ptr<float>() + static_cast<std::size_t>(p) * h * w * fh_ * fw_;
            for (int r = 0; r < h; ++r, src += w) {
                float* first = dst;
                for (int c = 0; c < w; ++c)
                    std::fill_n(dst + c * fw_, fw_, src[c]);
                dst += ow;
                for (int k = 1; k < fh_; ++k, dst += ow)
                    std::memcpy(dst, first, ow * sizeof(float));
            }
        });
    }

private:
    int fh_ = 1, fw_ = 1;
};

// An [N, C, H, W] tensor times an [N, C, 1, 1] one, each plane by its own factor.
class ChannelScaleLayer final : public cv::dnn::Layer {
public:
    explicit ChannelScaleLayer(const cv::dnn::LayerParams& params) { setParamsFrom(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_CheckEQ(static_cast<int>(inputs.size()), 2, "a channel scale takes a tensor and its factors");
        const cv::dnn::MatShape &x = inputs[0], &s = inputs[1];
        CV_CheckEQ(static_cast<int>(x.size()), 4, "a channel scale takes an NCHW tensor");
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
            const float f = s.ptr<float>()[p];
            for (std::size_t i = 0; i < plane; ++i)
                dst[i] = src[i] * f;
        });
    }
};

template <typename L> cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<L>(params);
}

} // namespace

void depthwise_conv_plane(const float* in, const float* kernel, float bias, const DepthwiseGeometry& g,
                          float* out) {
    CV_Assert(g.h >= 1 && g.w >= 1 && g.kh >= 1 && g.kw >= 1 && g.stride_h >= 1 && g.stride_w >= 1 &&
              g.pad >= 0 && g.out_h() >= 1 && g.out_w() >= 1);
    if (g.kh == 1 && g.kw == 1 && g.pad == 0 && g.stride_h == 1 && g.stride_w == 1) {
        // A per-channel scale and shift: the whole plane is one row.
        DepthwiseGeometry row = g;
        row.h = 1;
        row.w = g.h * g.w;
        conv_rows<1, 1>(in, 0, kernel, bias, row, out);
        return;
    }
    if (g.pad == 0) {
        conv_padded(in, static_cast<std::size_t>(g.w), kernel, bias, g, out);
        return;
    }
    // The input inside a border of zeros, so that the rows need no bounds checks.
    thread_local std::vector<float> padded;
    const std::size_t pitch = static_cast<std::size_t>(g.w) + 2 * g.pad;
    const std::size_t rows = static_cast<std::size_t>(g.h) + 2 * g.pad;
    padded.assign(pitch * rows, 0.0f);
    for (int r = 0; r < g.h; ++r)
        std::memcpy(padded.data() + (r + g.pad) * pitch + g.pad, in + static_cast<std::size_t>(r) * g.w,
                    g.w * sizeof(float));
    conv_padded(padded.data(), pitch, kernel, bias, g, out);
}

void hard_swish(const float* src, float* dst, std::size_t n) {
    std::size_t i = 0;
#if CV_SIMD
    constexpr int L = cv::v_float32::nlanes;
    const cv::v_float32 three = cv::vx_setall_f32(3.0f), six = cv::vx_setall_f32(6.0f),
                        zero = cv::vx_setzero_f32(), sixth = cv::vx_setall_f32(1.0f / 6.0f);
    for (; i + L <= n; i += L) {
        const cv::v_float32 x = cv::vx_load(src + i);
        cv::v_store(dst + i, x * cv::v_min(cv::v_max(x + three, zero), six) * sixth);
    }
#endif
    for (; i < n; ++i)
        dst[i] = src[i] * std::clamp(src[i] + 3.0f, 0.0f, 6.0f) * (1.0f / 6.0f);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DOCUVIO_THREAD_SANITIZER 1
#endif
#elif defined(__SANITIZE_THREAD__)
#define DOCUVIO_THREAD_SANITIZER 1
#endif

void register_layers() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef DOCUVIO_THREAD_SANITIZER
        // OpenCV hands the stripes of its parallel loops to TBB's workers through synchronisation
        // that ThreadSanitizer cannot see, so the layers below would be reported as racing with their
        // caller. In such a build the loops run on the calling thread; our own threads are still
        // judged.
        cv::setNumThreads(1);
#endif
        cv::dnn::LayerFactory::registerLayer(kDepthwiseConvLayer, create<DepthwiseConvLayer>);
        cv::dnn::LayerFactory::registerLayer(kHardSwishLayer, create<HardSwishLayer>);
        cv::dnn::LayerFactory::registerLayer(kUpsampleNearestLayer, create<UpsampleNearestLayer>);
        cv::dnn::LayerFactory::registerLayer(kChannelScaleLayer, create<ChannelScaleLayer>);
    });
}

} // namespace docuvio::ocr
