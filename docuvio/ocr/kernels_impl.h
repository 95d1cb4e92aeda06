#pragma once
// The arithmetic of our dnn layers, written once over a vector type and compiled once per instruction
// set (kernels_avx2.cpp, kernels_base.cpp). Include it only there, after defining DOCUVIO_KERNELS_AVX2
// or nothing (the baseline). Everything here has internal linkage and uses no library templates: code
// built for a wider instruction set must never be picked by the linker for a caller that runs
// without it.
#include "docuvio/ocr/kernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(DOCUVIO_KERNELS_AVX2) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace docuvio::ocr::kernels {
namespace {

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// ------------------------------------------------------------------------------------------------
// Vector types. MR x NR is the tile of output values (channels x pixels) that the matrix product keeps
// in registers: as large as the register file allows with room for the operands.

#if defined(DOCUVIO_KERNELS_AVX2)
struct Simd {
    using V = __m256;
    static constexpr int L = 8;
    static constexpr int MR = 6; // 6 x 2 accumulators, 2 operands, 1 broadcast: 15 of 16 registers
    static V zero() { return _mm256_setzero_ps(); }
    static V set1(float v) { return _mm256_set1_ps(v); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V round(V x) { return _mm256_cvtepi32_ps(_mm256_cvtps_epi32(x)); }
    // 2^n for whole n in [-126, 127].
    static V pow2(V n) {
        return _mm256_castsi256_ps(
            _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23));
    }
};
#elif defined(__SSE2__)
struct Simd {
    using V = __m128;
    static constexpr int L = 4;
    static constexpr int MR = 6;
    static V zero() { return _mm_setzero_ps(); }
    static V set1(float v) { return _mm_set1_ps(v); }
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V round(V x) { return _mm_cvtepi32_ps(_mm_cvtps_epi32(x)); }
    static V pow2(V n) {
        return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
    }
};
#else
// Any other processor: four plain floats, which compilers vectorise as they can.
struct Simd {
    struct V {
        float v[4];
    };
    static constexpr int L = 4;
    static constexpr int MR = 6;
    template <class F> static V map(V a, V b, F f) {
        V r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = f(a.v[i], b.v[i]);
        return r;
    }
    static V zero() { return set1(0.0f); }
    static V set1(float x) { return V{{x, x, x, x}}; }
    static V load(const float* p) {
        V r;
        std::memcpy(r.v, p, sizeof r.v);
        return r;
    }
    static void store(float* p, V a) { std::memcpy(p, a.v, sizeof a.v); }
    static V fma(V a, V b, V c) { return add(mul(a, b), c); }
    static V add(V a, V b) {
        return map(a, b, [](float x, float y) { return x + y; });
    }
    static V mul(V a, V b) {
        return map(a, b, [](float x, float y) { return x * y; });
    }
    static V div(V a, V b) {
        return map(a, b, [](float x, float y) { return x / y; });
    }
    static V min(V a, V b) {
        return map(a, b, [](float x, float y) { return x < y ? x : y; });
    }
    static V max(V a, V b) {
        return map(a, b, [](float x, float y) { return x > y ? x : y; });
    }
    static V round(V a) {
        return map(a, a, [](float x, float) { return std::nearbyint(x); });
    }
    static V pow2(V n) {
        return map(n, n, [](float x, float) { return std::ldexp(1.0f, static_cast<int>(x)); });
    }
};
#endif

using V = Simd::V;
constexpr int L = Simd::L;
constexpr int MR = Simd::MR;
constexpr int NR = 2 * L;

float hsum(V x) {
    float v[L];
    Simd::store(v, x);
    float s = 0;
    for (float f : v)
        s += f;
    return s;
}

float hmax(V x) {
    float v[L];
    Simd::store(v, x);
    float m = v[0];
    for (float f : v)
        m = f > m ? f : m;
    return m;
}

// The constants of the single-precision exp() of Stephen Moshier's Cephes Math Library (expf.c), the
// ones ncnn's avx_mathfun.h and Julien Pommier's sse_mathfun.h take as well: log2 e; ln 2 split into a
// part of few bits (C1), whose product with any whole n up to 127 is exact, and the rest (C2); and the
// coefficients of the polynomial for e^r on [-ln 2 / 2, ln 2 / 2], highest power first.
namespace cephes {
constexpr float LOG2EF = 1.44269504f;
constexpr float EXP_C1 = 0.693359375f;
constexpr float EXP_C2 = -2.12194440e-4f;
constexpr float EXP_P[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                           4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
} // namespace cephes

// The range exp() takes x in: below EXP_MIN_X, e^x is no longer a normal float (the smallest is
// e^-87.34); above EXP_MAX_X, 2^n would need a float's exponent beyond 127.
constexpr float EXP_MIN_X = -87.3f;
constexpr float EXP_MAX_X = 88.0f;

// e^x with a relative error below 2e-7 for x in [-87, 88]; smaller x give about 1e-38.
V exp(V x) {
    x = Simd::min(Simd::max(x, Simd::set1(EXP_MIN_X)), Simd::set1(EXP_MAX_X));
    const V n = Simd::round(Simd::mul(x, Simd::set1(cephes::LOG2EF)));
    // x - n ln 2 in two steps, the second taking the bits of ln 2 that the first leaves out.
    V r = Simd::fma(n, Simd::set1(-cephes::EXP_C1), x);
    r = Simd::fma(n, Simd::set1(-cephes::EXP_C2), r);
    V p = Simd::set1(cephes::EXP_P[0]);
    p = Simd::fma(p, r, Simd::set1(cephes::EXP_P[1]));
    p = Simd::fma(p, r, Simd::set1(cephes::EXP_P[2]));
    p = Simd::fma(p, r, Simd::set1(cephes::EXP_P[3]));
    p = Simd::fma(p, r, Simd::set1(cephes::EXP_P[4]));
    p = Simd::fma(p, r, Simd::set1(cephes::EXP_P[5]));
    p = Simd::fma(p, Simd::mul(r, r), Simd::add(r, Simd::set1(1.0f)));
    return Simd::mul(p, Simd::pow2(n));
}

// 1 / (1 + e^-x); a very negative x gives 1 / (1 + 3e38), about 3e-39, and a very positive one 1.
V sigmoid(V x) {
    const V one = Simd::set1(1.0f);
    return Simd::div(one, Simd::add(one, exp(Simd::mul(x, Simd::set1(-1.0f)))));
}

// ------------------------------------------------------------------------------------------------
// Activation and the per-channel affine step after it, on one vector of one channel.

struct ChannelEpilogue {
    V bias, scale, shift;
    Activation act;
    bool affine;

    ChannelEpilogue(const Epilogue& e, int channel)
        : bias(Simd::set1(e.bias ? e.bias[channel] : 0.0f)),
          scale(Simd::set1(e.scale ? e.scale[channel] : 1.0f)),
          shift(Simd::set1(e.shift ? e.shift[channel] : 0.0f)), act(e.act), affine(e.scale || e.shift) {}

    V operator()(V x) const {
        x = Simd::add(x, bias);
        switch (act) {
        case Activation::None:
            break;
        case Activation::Relu:
            x = Simd::max(x, Simd::zero());
            break;
        case Activation::HardSwish:
            x = Simd::mul(Simd::mul(x, Simd::min(Simd::max(Simd::add(x, Simd::set1(3.0f)), Simd::zero()),
                                                 Simd::set1(6.0f))),
                          Simd::set1(1.0f / 6.0f));
            break;
        case Activation::Sigmoid:
            x = sigmoid(x);
            break;
        case Activation::Swish:
            x = Simd::mul(x, sigmoid(x));
            break;
        }
        return affine ? Simd::fma(x, scale, shift) : x;
    }
};

// ------------------------------------------------------------------------------------------------
// Dense convolution as a matrix product of the weights (m x k, k = c * kh * kw, as they lie) and the
// patches of the input, which are packed k-major for NR output pixels at a time, so that the inner
// loop reads them in order. (Packing the weights as well gained nothing measurable.)

bool is_pointwise(const ConvGeometry& g) {
    return g.kh == 1 && g.kw == 1 && g.stride_h == 1 && g.stride_w == 1 && g.pad_top == 0 &&
           g.pad_left == 0 && g.out_w == g.w && g.out_h == g.h;
}

void copy_sliver(const float* src, float* dst) {
#pragma GCC unroll 4
    for (int j = 0; j < NR; j += L)
        Simd::store(dst + j, Simd::load(src + j));
}

// The input channels [c0, c1) of the patches of output pixels [n, n + count), k-major, NR values per
// k (k running over channel, kernel row, kernel column); values outside the input are zero. Values past
// `count` are whatever lies there: the tile that reads them drops their sums.
void pack_patches(const ConvGeometry& g, const float* in, int c0, int c1, int n, int count, float* out) {
    const std::size_t plane = static_cast<std::size_t>(g.h) * g.w;
    if (is_pointwise(g)) {
        // Each input plane as it lies.
        for (int c = c0; c < c1; ++c, out += NR) {
            const float* src = in + c * plane + n;
            if (count == NR) {
                copy_sliver(src, out);
            } else {
                std::memcpy(out, src, count * sizeof(float));
                std::memset(out + count, 0, (NR - count) * sizeof(float));
            }
        }
        return;
    }
    // The pixels lie on one output row.
    const int oy = n / g.out_w, ox = n % g.out_w;
    const int lead = ox * g.stride_w - g.pad_left; // input column of the first pixel at kx = 0
    for (int c = c0; c < c1; ++c) {
        const float* src = in + c * plane;
        for (int ky = 0; ky < g.kh; ++ky) {
            const int iy = oy * g.stride_h - g.pad_top + ky;
            if (iy < 0 || iy >= g.h) {
                std::memset(out, 0, static_cast<std::size_t>(g.kw) * NR * sizeof(float));
                out += g.kw * NR;
                continue;
            }
            const float* row = src + static_cast<std::size_t>(iy) * g.w;
            for (int kx = 0; kx < g.kw; ++kx, out += NR) {
                const int first = lead + kx;
                if (g.stride_w == 1 && first >= 0 && first + NR <= g.w) {
                    copy_sliver(row + first, out);
                    continue;
                }
                for (int j = 0; j < NR; ++j) {
                    const int ix = first + j * g.stride_w;
                    out[j] = j < count && ix >= 0 && ix < g.w ? row[ix] : 0.0f;
                }
            }
        }
    }
}

// One MR x NR tile: output channels [m0, m0 + rows) from the weight rows at `a` (lda apart), `cols`
// pixels into `out`. The sums over this block of k start from the values already in `out` unless
// `first`; the epilogue follows the `last`.
void gemm_tile(int k, const float* a, std::size_t lda, const float* b, const Epilogue& e, int m0, int rows,
               float* out, std::size_t ldo, int cols, bool first, bool last) {
    // Rows past the last compute a copy of it, which is not stored.
    const float* ar[MR];
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i)
        ar[i] = a + static_cast<std::size_t>(imin(i, rows - 1)) * lda;
    V acc0[MR], acc1[MR];
    if (first) {
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i)
            acc0[i] = acc1[i] = Simd::zero();
    } else {
        float tmp[NR] = {};
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const float* o = out + static_cast<std::size_t>(imin(i, rows - 1)) * ldo;
            if (cols == NR) {
                acc0[i] = Simd::load(o);
                acc1[i] = Simd::load(o + L);
            } else {
                std::memcpy(tmp, o, cols * sizeof(float));
                acc0[i] = Simd::load(tmp);
                acc1[i] = Simd::load(tmp + L);
            }
        }
    }
    for (int kk = 0; kk < k; ++kk, b += NR) {
        const V b0 = Simd::load(b), b1 = Simd::load(b + L);
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i) {
            const V ai = Simd::set1(ar[i][kk]);
            acc0[i] = Simd::fma(ai, b0, acc0[i]);
            acc1[i] = Simd::fma(ai, b1, acc1[i]);
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < MR; ++i) {
        if (i >= rows)
            break;
        V v0 = acc0[i], v1 = acc1[i];
        if (last) {
            const ChannelEpilogue ep(e, m0 + i);
            v0 = ep(v0);
            v1 = ep(v1);
        }
        float* o = out + static_cast<std::size_t>(i) * ldo;
        if (cols == NR) {
            Simd::store(o, v0);
            Simd::store(o + L, v1);
        } else {
            float tmp[NR];
            Simd::store(tmp, v0);
            Simd::store(tmp + L, v1);
            std::memcpy(o, tmp, cols * sizeof(float));
        }
    }
}

// The task's pixels in slivers of at most NR, each within one output row unless the convolution is
// pointwise: calls f(index, first pixel, count) for each.
template <class F> void for_each_sliver(const ConvGeometry& g, int n0, int n1, F f) {
    const bool pointwise = is_pointwise(g);
    for (int n = n0, i = 0; n < n1; ++i) {
        int len = imin(NR, n1 - n);
        if (!pointwise)
            len = imin(len, g.out_w - n % g.out_w);
        f(i, n, len);
        n += len;
    }
}

// Input channels per block of the sum: the packed patches of a sliver and the weights of a tile for one
// block stay in the first-level cache while the tile runs over them.
int channels_per_block(const ConvGeometry& g) { return imax(1, kDenseBlockK / (g.kh * g.kw)); }

void dense_conv_impl(const DenseConvArgs& t) {
    const ConvGeometry& g = *t.geometry;
    const int area = g.kh * g.kw;
    const int k = g.c * area;
    const std::size_t ldo = static_cast<std::size_t>(g.out_h) * g.out_w;
    const int cb = channels_per_block(g);
    for (int c0 = 0; c0 < g.c; c0 += cb) {
        const int c1 = imin(g.c, c0 + cb);
        const int kb = (c1 - c0) * area;
        // Every sliver is packed first, then read once per tile of output channels.
        auto sliver = [&](int i) { return t.scratch + static_cast<std::size_t>(i) * kb * NR; };
        for_each_sliver(g, t.n0, t.n1,
                        [&](int i, int n, int len) { pack_patches(g, t.in, c0, c1, n, len, sliver(i)); });
        for (int m = t.m0; m < t.m1; m += MR) {
            const float* a = t.weights + static_cast<std::size_t>(m) * k + c0 * area;
            const int rows = imin(MR, t.m1 - m);
            for_each_sliver(g, t.n0, t.n1, [&](int i, int n, int len) {
                gemm_tile(kb, a, k, sliver(i), *t.epilogue, m, rows,
                          t.out + static_cast<std::size_t>(m) * ldo + n, ldo, len, c0 == 0, c1 == g.c);
            });
        }
    }
}

// ------------------------------------------------------------------------------------------------
// Depthwise convolution of one plane. The input is first copied inside a border of zeros (and, for a
// horizontal stride of 2, split into its even and odd columns), so that the inner loop needs no bounds
// checks and always reads consecutive values.

// Output values per step of the depthwise loop: enough independent sums to hide the latency of the
// multiply-add.
constexpr int kDepthwiseVectors = 4;
constexpr int DW = kDepthwiseVectors * L;

template <int KH, int KW>
void depthwise_rows(const DepthwiseArgs& t, const float* src, std::size_t pitch, int phase_w) {
    const DepthwiseGeometry& g = *t.geometry;
    const int kh = KH ? KH : g.kh, kw = KW ? KW : g.kw;
    const int oh = g.out_h(), ow = g.out_w();
    const ChannelEpilogue ep(*t.epilogue, t.channel);
    // Where kernel column kx reads: phase kx % stride at offset kx / stride.
    int column[kMaxKernelSide];
    for (int kx = 0; kx < kw; ++kx)
        column[kx] = (kx % g.stride_w) * phase_w + kx / g.stride_w;
    for (int oy = 0; oy < oh; ++oy) {
        float* o = t.out + static_cast<std::size_t>(oy) * ow;
        const float* top = src + static_cast<std::size_t>(oy) * g.stride_h * pitch;
        // The last step of a row runs past its end into the padding; the values beyond are dropped.
        for (int ox = 0; ox < ow; ox += DW) {
            V acc[kDepthwiseVectors];
#pragma GCC unroll 8
            for (int v = 0; v < kDepthwiseVectors; ++v)
                acc[v] = Simd::zero();
#pragma GCC unroll 8
            for (int ky = 0; ky < kh; ++ky) {
                const float* r = top + ky * pitch + ox;
#pragma GCC unroll 8
                for (int kx = 0; kx < kw; ++kx) {
                    const V wk = Simd::set1(t.kernel[ky * kw + kx]);
                    const float* rk = r + column[kx];
#pragma GCC unroll 8
                    for (int v = 0; v < kDepthwiseVectors; ++v)
                        acc[v] = Simd::fma(Simd::load(rk + v * L), wk, acc[v]);
                }
            }
            if (ox + DW <= ow) {
#pragma GCC unroll 8
                for (int v = 0; v < kDepthwiseVectors; ++v)
                    Simd::store(o + ox + v * L, ep(acc[v]));
            } else {
                float tmp[DW];
#pragma GCC unroll 8
                for (int v = 0; v < kDepthwiseVectors; ++v)
                    Simd::store(tmp + v * L, ep(acc[v]));
                std::memcpy(o + ox, tmp, (ow - ox) * sizeof(float));
            }
        }
    }
}

void depthwise_impl(const DepthwiseArgs& t) {
    const DepthwiseGeometry& g = *t.geometry;
    const int sw = g.stride_w;
    // Each phase row holds the columns x with x % sw == phase of the padded row, plus room for the
    // vector that covers the end of an output row.
    const int padded_w = g.w + 2 * g.pad;
    const int phase_w = (padded_w + sw - 1) / sw + DW;
    const std::size_t pitch = static_cast<std::size_t>(phase_w) * sw;
    float* buf = t.scratch;
    // Zeros where the padding is, the input everywhere else: each value is written once.
    std::memset(buf, 0, pitch * g.pad * sizeof(float));
    std::memset(buf + (g.h + g.pad) * pitch, 0, pitch * g.pad * sizeof(float));
    for (int y = 0; y < g.h; ++y) {
        const float* in = t.in + static_cast<std::size_t>(y) * g.w;
        float* row = buf + (y + g.pad) * pitch;
        if (sw == 1) {
            std::memset(row, 0, g.pad * sizeof(float));
            std::memcpy(row + g.pad, in, g.w * sizeof(float));
            std::memset(row + g.pad + g.w, 0, (pitch - g.pad - g.w) * sizeof(float));
        } else {
            // Column px of the padded row goes to phase px % sw, place px / sw.
            std::memset(row, 0, pitch * sizeof(float));
            for (int phase = 0; phase < sw; ++phase) {
                float* dst = row + phase * phase_w;
                int x = (phase - g.pad) % sw;
                if (x < 0)
                    x += sw;
                for (int i = (x + g.pad) / sw; x < g.w; x += sw, ++i)
                    dst[i] = in[x];
            }
        }
    }
    if (g.kh == 3 && g.kw == 3)
        depthwise_rows<3, 3>(t, buf, pitch, phase_w);
    else if (g.kh == 5 && g.kw == 5)
        depthwise_rows<5, 5>(t, buf, pitch, phase_w);
    else if (g.kh == 1 && g.kw == 1)
        depthwise_rows<1, 1>(t, buf, pitch, phase_w);
    else
        depthwise_rows<0, 0>(t, buf, pitch, phase_w);
}

std::size_t depthwise_scratch_impl(const DepthwiseGeometry& g) {
    const int padded_w = g.w + 2 * g.pad;
    const int phase_w = (padded_w + g.stride_w - 1) / g.stride_w + DW;
    return static_cast<std::size_t>(phase_w) * g.stride_w * (g.h + 2 * g.pad);
}

// ------------------------------------------------------------------------------------------------
// Attention of one head: for each query t, the weights softmax_s(q_t . k_s) over the keys s, then the
// weighted sum of the values. Rows of q, k, v and the output are features, each `tokens` long.

void attention_impl(const AttentionArgs& t) {
    const int n = t.tokens, d = t.dim;
    const int full = n / L * L, padded = (n + L - 1) / L * L;
    float* w = t.scratch; // the weights of one query over every key, padded with zeros to whole vectors
    for (int q = t.q0; q < t.q1; ++q) {
        V top = Simd::set1(-3.0e38f);
        for (int s = 0; s < full; s += L) {
            V acc = Simd::zero();
            for (int i = 0; i < d; ++i)
                acc = Simd::fma(Simd::set1(t.q[i * n + q]), Simd::load(t.k + i * n + s), acc);
            Simd::store(w + s, acc);
            top = Simd::max(top, acc);
        }
        float m = hmax(top);
        for (int s = full; s < n; ++s) {
            float a = 0;
            for (int i = 0; i < d; ++i)
                a += t.q[i * n + q] * t.k[i * n + s];
            w[s] = a;
            m = a > m ? a : m;
        }
        const V shift = Simd::set1(-m);
        V sum = Simd::zero();
        for (int s = 0; s < padded; s += L) {
            V e = exp(Simd::add(Simd::load(w + s), shift));
            Simd::store(w + s, e);
            if (s + L > n) {
                std::memset(w + n, 0, (s + L - n) * sizeof(float));
                e = Simd::load(w + s);
            }
            sum = Simd::add(sum, e);
        }
        const float inv = 1.0f / hsum(sum);
        for (int i = 0; i < d; ++i) {
            const float* v = t.v + i * n;
            V acc = Simd::zero();
            for (int s = 0; s < full; s += L)
                acc = Simd::fma(Simd::load(w + s), Simd::load(v + s), acc);
            float o = hsum(acc);
            for (int s = full; s < n; ++s)
                o += w[s] * v[s];
            t.out[i * n + q] = o * inv;
        }
    }
}

constexpr Kernels kTable{MR, NR, dense_conv_impl, depthwise_impl, depthwise_scratch_impl, attention_impl};

} // namespace
} // namespace docuvio::ocr::kernels
