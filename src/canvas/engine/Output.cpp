#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

#include "canvas/engine/RenderTarget.h"
#include "canvas/engine/simd/ComposeEight.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/EncodeRgb32.h"
#include "canvas/engine/simd/SrgbCurves.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"

namespace quelm {

namespace {

// sRGB transfer functions, extended to all reals by odd symmetry.
double decodeExact(double v) {
    const double a = std::abs(v);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return v < 0 ? -l : l;
}

double encodeExact(double l) {
    const double a = std::abs(l);
    const double v = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return l < 0 ? -v : v;
}

// A transfer curve: the polynomial over 0..1 (SrgbCurves.h), the exact function outside it.
class Curve {
public:
    Curve(float (*inRange)(float), double (*exact)(double)) : inRange_(inRange), exact_(exact) {}
    float operator()(float v) const {
        if (!(v >= 0 && v <= 1)) return std::isfinite(v) ? float(exact_(v)) : 0.f;
        return inRange_(v);
    }

private:
    float (*inRange_)(float);
    double (*exact_)(double);
};

struct Transfer {
    Curve decode{detail::srgb::decode, decodeExact};
    Curve encode{detail::srgb::encode, encodeExact};
    static const Transfer& get() {
        static const Transfer t;
        return t;
    }
};

// Each pixel costs a few to a few tens of nanoseconds; fewer than this per chunk are not worth a
// hand-off to another thread.
constexpr long long kMinChunkPixels = 16 * 1024;

// The background in premultiplied linear light, and what a pixel the scene left clear becomes over it.
struct Backdrop {
    float linear[3];
    float alpha;
    float clearPixel[4];
};

// Back to straight colour, into linear light, over the background, and back again. Any pixel;
// d may be s.
void composeExact(const float* s, float* d, const Backdrop& b, const Transfer& tf) {
    const float a = s[3];
    const float inv = a > 0 ? 1 / a : 0;
    const float oa = a + b.alpha * (1 - a);
    const float oinv = oa > 0 ? 1 / oa : 0;
    for (int c = 0; c < 3; ++c) {
        const float lin = a > 0 ? tf.decode(s[c] * inv) * a : 0;
        const float mixed = lin + b.linear[c] * (1 - a);
        d[c] = tf.encode(mixed * oinv) * oa;
    }
    d[3] = oa;
}

Backdrop makeBackdrop(Color background, const Transfer& tf) {
    Backdrop b{};
    b.alpha = std::clamp(background.a, 0.f, 1.f);
    const float straight[3] = {background.r, background.g, background.b};
    for (int c = 0; c < 3; ++c) b.linear[c] = tf.decode(straight[c]) * b.alpha;
    const float clear[4] = {0, 0, 0, 0};
    composeExact(clear, b.clearPixel, b, tf);
    return b;
}

void composePixel(const float* s, float* d, const Backdrop& b, const Transfer& tf) {
    const float a = s[3];
    if (a == 1) {  // opaque: the background is hidden and the colour comes back as it went
        if (d != s) std::memcpy(d, s, 4 * sizeof(float));
    } else if (a == 0) {  // nothing drawn: the background, whatever the colour channels hold
        std::memcpy(d, b.clearPixel, 4 * sizeof(float));
    } else {
        composeExact(s, d, b, tf);
    }
}

#if defined(__SSE2__)

bool allInUnitRange(__m128 r, __m128 g, __m128 b) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    auto inRange = [&](__m128 v) { return _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(v, one)); };
    return _mm_movemask_ps(_mm_and_ps(_mm_and_ps(inRange(r), inRange(g)), inRange(b))) == 15;
}

// Four values within 0..1 through the curves, as SrgbCurves.h takes them one at a time.
__m128 decode4(__m128 v) {
    using namespace detail::srgb;
    auto k = [](float c) { return _mm_set1_ps(c); };
    auto pair = [&](int i, __m128 u) { return _mm_add_ps(_mm_mul_ps(k(kDecode[i + 1]), u), k(kDecode[i])); };
    const __m128 u = _mm_add_ps(_mm_mul_ps(v, k(kDecodeScale)), k(kDecodeOffset));
    const __m128 u2 = _mm_mul_ps(u, u), u4 = _mm_mul_ps(u2, u2);
    const __m128 lo = _mm_add_ps(pair(0, u), _mm_mul_ps(u2, pair(2, u)));
    const __m128 hi = _mm_add_ps(pair(4, u), _mm_mul_ps(u2, k(kDecode[6])));
    const __m128 knee = _mm_cmple_ps(v, k(kDecodeKnee));
    return _mm_or_ps(_mm_and_ps(knee, _mm_mul_ps(v, k(kDecodeSlope))),
                     _mm_andnot_ps(knee, _mm_add_ps(lo, _mm_mul_ps(u4, hi))));
}

__m128 encode4(__m128 l) {
    using namespace detail::srgb;
    auto k = [](float c) { return _mm_set1_ps(c); };
    auto pair = [&](int i, __m128 u) { return _mm_add_ps(_mm_mul_ps(k(kEncode[i + 1]), u), k(kEncode[i])); };
    const __m128 u = _mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(l)), k(kEncodeScale)), k(kEncodeOffset));
    const __m128 u2 = _mm_mul_ps(u, u), u4 = _mm_mul_ps(u2, u2);
    const __m128 lo = _mm_add_ps(pair(0, u), _mm_mul_ps(u2, pair(2, u)));
    const __m128 knee = _mm_cmple_ps(l, k(kEncodeKnee));
    return _mm_or_ps(_mm_and_ps(knee, _mm_mul_ps(l, k(kEncodeSlope))),
                     _mm_andnot_ps(knee, _mm_add_ps(lo, _mm_mul_ps(u4, pair(4, u)))));
}

// composeExact for four partly covered pixels (0 < a, a != 1) whose colours stay within the
// curves' range: the same float operations, a pixel per lane. False (nothing written) for any other four.
bool composeFour(const float* s, float* d, const Backdrop& b) {
    __m128 r = _mm_loadu_ps(s), g = _mm_loadu_ps(s + 4), bl = _mm_loadu_ps(s + 8), a = _mm_loadu_ps(s + 12);
    _MM_TRANSPOSE4_PS(r, g, bl, a);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_cmpneq_ps(a, one))) != 15) return false;
    const __m128 inv = _mm_div_ps(one, a);
    r = _mm_mul_ps(r, inv);
    g = _mm_mul_ps(g, inv);
    bl = _mm_mul_ps(bl, inv);
    if (!allInUnitRange(r, g, bl)) return false;
    const __m128 hidden = _mm_sub_ps(one, a);
    const __m128 oa = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(b.alpha), hidden));
    const __m128 oinv = _mm_and_ps(_mm_cmpgt_ps(oa, zero), _mm_div_ps(one, oa));
    auto mix = [&](__m128 v, int c) {
        const __m128 lin = _mm_mul_ps(decode4(v), a);
        return _mm_mul_ps(_mm_add_ps(lin, _mm_mul_ps(_mm_set1_ps(b.linear[c]), hidden)), oinv);
    };
    r = mix(r, 0);
    g = mix(g, 1);
    bl = mix(bl, 2);
    if (!allInUnitRange(r, g, bl)) return false;
    r = _mm_mul_ps(encode4(r), oa);
    g = _mm_mul_ps(encode4(g), oa);
    bl = _mm_mul_ps(encode4(bl), oa);
    __m128 outA = oa;
    _MM_TRANSPOSE4_PS(r, g, bl, outA);
    _mm_storeu_ps(d, r);
    _mm_storeu_ps(d + 4, g);
    _mm_storeu_ps(d + 8, bl);
    _mm_storeu_ps(d + 12, outA);
    return true;
}

#endif

void composeRow(const float* s, float* d, std::size_t pixels, const Backdrop& b, const Transfer& tf) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 clear = _mm_loadu_ps(b.clearPixel);
    const bool eight = detail::simd::useAvx2(), sixteen = eight && detail::simd::useAvx512();
    const detail::ComposeBackground background{b.alpha, {b.linear[0], b.linear[1], b.linear[2]}};
    for (; i + 4 <= pixels; i += 4) {
        // Whole runs of four opaque or four untouched pixels are most of a frame: as composePixel
        // treats each, without a call a pixel.
        const float* q = s + i * 4;
        if (sixteen) {
            if (const std::size_t n = detail::opaqueRunAvx512(q, pixels - i)) {
                if (d != s) std::memcpy(d + i * 4, q, n * 4 * sizeof(float));
                i += n - 4;  // and four more with the loop's own step
                continue;
            }
        }
        const __m128 a = _mm_setr_ps(q[3], q[7], q[11], q[15]);
        const int opaque = _mm_movemask_ps(_mm_cmpeq_ps(a, _mm_set1_ps(1)));
        if (opaque == 15) {
            if (d != s) std::memcpy(d + i * 4, q, 16 * sizeof(float));
            continue;
        }
        if (opaque == 0 && _mm_movemask_ps(_mm_cmpeq_ps(a, _mm_setzero_ps())) == 15) {
            for (int k = 0; k < 4; ++k) _mm_storeu_ps(d + (i + std::size_t(k)) * 4, clear);
            continue;
        }
        if (eight) {
            // Sixteen at a time while they can, then eight: each composes partly covered pixels only.
            std::size_t n = sixteen ? detail::composeRunAvx512(q, d + i * 4, pixels - i, background) : 0;
            n += detail::composeRunAvx2(q + n * 4, d + (i + n) * 4, pixels - i - n, background);
            if (n > 0) {
                i += n - 4;  // and four more with the loop's own step
                continue;
            }
        }
        if (composeFour(q, d + i * 4, b)) continue;
        for (std::size_t k = i; k < i + 4; ++k) composePixel(s + k * 4, d + k * 4, b, tf);
    }
#endif
    for (; i < pixels; ++i) composePixel(s + i * 4, d + i * 4, b, tf);
}

// An 8 x 8 ordered dither of under half a step: smooth dark gradients (glows, skies) would
// otherwise show their 8-bit steps as faint contour lines.
constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

float ditherAt(int x, int y) { return (float(kBayer[y & 7][x & 7]) + 0.5f) / 64.f; }  // 0..1: rounds by it

#if defined(__SSE2__)

// Straight, clamped and dithered bytes of one pixel. NaN comes out as 0.
void encodePixel(const float* p, float dither, std::uint8_t* out) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1);
    const __m128 px = _mm_loadu_ps(p);
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(px, px, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
    const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_div_ps(one, a));
    const __m128 straight = _mm_min_ps(_mm_max_ps(_mm_mul_ps(px, inv), zero), one);
    const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    const __m128 unit = _mm_or_ps(_mm_and_ps(alphaLane, a), _mm_andnot_ps(alphaLane, straight));
    const __m128 v = _mm_add_ps(_mm_mul_ps(unit, _mm_set1_ps(255)), _mm_setr_ps(dither, dither, dither, 0.5f));
    const __m128i i = _mm_cvttps_epi32(_mm_min_ps(v, _mm_set1_ps(255)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    const int packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &packed, 4);
}

#else

void encodePixel(const float* p, float dither, std::uint8_t* out) {
    const float a = p[3] > 0 ? std::min(p[3], 1.f) : 0;
    const float inv = a > 0 ? 1 / a : 0;
    for (int c = 0; c < 3; ++c) {
        const float straight = p[c] * inv;
        const float v = (straight > 0 ? std::min(straight, 1.f) : 0) * 255 + dither;
        out[c] = std::uint8_t(std::min(v, 255.f));
    }
    out[3] = std::uint8_t(a * 255 + 0.5f);
}

#endif

}  // namespace

void composeOverBackground(const Surface& canvas, Color background, Surface& out) {
    if (out.width() != canvas.width() || out.height() != canvas.height() || out.scale() != canvas.scale())
        out.resize(canvas.width(), canvas.height(), canvas.scale());
    const Transfer& tf = Transfer::get();
    const Backdrop backdrop = makeBackdrop(background, tf);
    if (&out == &canvas) {
        // In place: each band is composed right after it is drawn, while it is in cache.
        const std::size_t w = std::size_t(out.width());
        out.finishInBands(
            [&](int y0, int y1, float* pixels) { composeRow(pixels, pixels, std::size_t(y1 - y0) * w, backdrop, tf); });
        return;
    }
    const float* src = canvas.pixels();
    float* dst = out.pixels();
    const std::size_t w = std::size_t(canvas.width());
    canvas.pool().parallelForRows(
        canvas.height(), w,
        [&](int r0, int r1) { composeRow(src + r0 * w * 4, dst + r0 * w * 4, (r1 - r0) * w, backdrop, tf); },
        kMinChunkPixels);
}

namespace {

// encodeOverBlackRgb32 with or without a shade: the widest vectors the processor has, then four
// pixels at a time, then one; every path does the same float operations in the same order.
void encodeRgb32(const float* p, const float* over, std::size_t count, std::uint32_t* out) {
    // Premultiplied colour over opaque black is the premultiplied colour itself; a shade goes over
    // it first as the painter lays a source: o + p (1 - o.a).
    std::size_t i = detail::simd::useAvx512() ? detail::encodeRgb32Avx512(p, over, count, out) : 0;
    if (detail::simd::useAvx2())
        i += detail::encodeRgb32Avx2(p + i * 4, over ? over + i * 4 : nullptr, count - i, out + i);
#if defined(__SSE2__)
    // Rounded exactly as the scalar tail: min/max clamp, then truncation.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), k = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    auto bgr = [&](std::size_t n) {
        __m128 v = _mm_loadu_ps(p + n * 4);
        if (over) {
            const __m128 o = _mm_loadu_ps(over + n * 4);
            v = _mm_add_ps(o, _mm_mul_ps(v, _mm_sub_ps(one, _mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 3, 3, 3)))));
        }
        v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));  // b g r a: the bytes of 0xAARRGGBB in memory
        v = _mm_min_ps(_mm_max_ps(v, zero), one);           // NaN to 0
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k), half));
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i lo = _mm_packs_epi32(bgr(i), bgr(i + 1));
        const __m128i hi = _mm_packs_epi32(bgr(i + 2), bgr(i + 3));
        const __m128i bytes = _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
#endif
    auto channel = [](float v) { return std::uint32_t((v > 0 ? std::min(v, 1.0f) : 0.0f) * 255.0f + 0.5f); };  // NaN to 0
    for (; i < count; ++i) {
        float q[4] = {p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]};
        if (over) {
            const float* o = over + i * 4;
            const float keep = 1 - o[3];
            for (int c = 0; c < 4; ++c) q[c] = o[c] + q[c] * keep;
        }
        out[i] = 0xff000000u | channel(q[0]) << 16 | channel(q[1]) << 8 | channel(q[2]);
    }
}

}  // namespace

void encodeOverBlackRgb32(const float* p, std::size_t count, std::uint32_t* out) {
    encodeRgb32(p, nullptr, count, out);
}

void encodeScaledOverBlackRgb32(const float* p, const float* keep, std::size_t count, std::uint32_t* out) {
    // A black shade of alpha a laid over p is p (1 - a) + 0: the keep times the colour.
    std::size_t i = detail::simd::useAvx512() ? detail::encodeScaledRgb32Avx512(p, keep, count, out) : 0;
    if (detail::simd::useAvx2()) i += detail::encodeScaledRgb32Avx2(p + i * 4, keep + i, count - i, out + i);
    constexpr std::size_t kChunk = 64;
    float scaled[kChunk * 4];
    for (; i < count; i += kChunk) {
        const std::size_t n = std::min(kChunk, count - i);
        for (std::size_t j = 0; j < n; ++j)
            for (int c = 0; c < 4; ++c) scaled[j * 4 + c] = p[(i + j) * 4 + std::size_t(c)] * keep[i + j];
        encodeRgb32(scaled, nullptr, n, out + i);
    }
}

void encodeOverBlackRgb32(const float* p, const float* over, std::size_t count, std::uint32_t* out) {
    encodeRgb32(p, over, count, out);
}

std::vector<std::uint8_t> encodeSrgb8(const Surface& s) {
    const int w = s.width(), h = s.height();
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    const float* src = s.pixels();
    s.pool().parallelForRows(
        h, w,
        [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                const std::size_t row = std::size_t(y) * w;
                for (int x = 0; x < w; ++x)
                    encodePixel(src + (row + x) * 4, ditherAt(x, y), out.data() + (row + x) * 4);
            }
        },
        kMinChunkPixels);
    return out;
}

bool writePng(const Surface& s, std::FILE* file) {
    if (s.width() <= 0 || s.height() <= 0) return false;
    const std::vector<std::uint8_t> rgba = encodeSrgb8(s);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s.width());
    image.height = png_uint_32(s.height());
    image.format = PNG_FORMAT_RGBA;
    const int ok = png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok != 0 && std::ferror(file) == 0;
}

}  // namespace quelm
