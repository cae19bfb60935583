/*
 * Turns a finished float surface into output: it composites it over a background colour in linear
 * light, quantises it to dithered 8-bit straight RGBA, and writes that as a PNG through libpng's
 * simplified API. One shared Transfer table speeds up the sRGB decode and encode used by the
 * compositing. forEachRow spreads per-row work over the surface's thread pool when the image is
 * large enough. writePng calls encodeSrgb8, so both read the same layout: four premultiplied
 * floats per pixel, rows top to bottom.
 */
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas/RenderTarget.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"

namespace quelm {

namespace {

// sRGB transfer functions, extended to all reals by odd symmetry.
double decodeExact(double v) {
    // By odd symmetry decodeExact(-0.5) is -decodeExact(0.5), so values below 0 keep their sign
    // instead of being clamped.
    const double a = std::abs(v);
    const double l = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return v < 0 ? -l : l;
}

double encodeExact(double l) {
    const double a = std::abs(l);
    const double v = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return l < 0 ? -v : v;
}

// Tables over 0..1 with linear interpolation; values outside take the exact path.
class Transfer {
public:
    static constexpr int kSize = 4096;
    Transfer() {
        for (int i = 0; i <= kSize; ++i) {
            decode_[i] = float(decodeExact(double(i) / kSize));
            encode_[i] = float(encodeExact(double(i) / kSize));
        }
        // The extra entry repeats the last one, so a lookup at v = 1 (f = 4096, i = 4096, w = 0)
        // still reads a valid table[i + 1].
        decode_[kSize + 1] = decode_[kSize];
        encode_[kSize + 1] = encode_[kSize];
    }
    float decode(float v) const { return lookup(decode_, v, decodeExact); }
    float encode(float v) const { return lookup(encode_, v, encodeExact); }
    static const Transfer& get() {
        // Built once on first use; C++ makes function-local static initialisation thread-safe, so
        // pool threads may call get together.
        static const Transfer t;
        return t;
    }

private:
    static float lookup(const std::array<float, kSize + 2>& table, float v, double (*exact)(double)) {
        // NaN fails both comparisons and, like the infinities, maps to 0; other values outside
        // 0..1 take the exact function.
        if (!(v >= 0 && v <= 1)) return std::isfinite(v) ? float(exact(v)) : 0.f;
        const float f = v * kSize;
        const int i = int(f);
        const float w = f - float(i);
        return table[i] + (table[i + 1] - table[i]) * w;
    }
    std::array<float, kSize + 2> decode_{};
    std::array<float, kSize + 2> encode_{};
};

void forEachRow(ThreadPool& pool, int rows, int width, const std::function<void(int, int)>& body) {
    // Below 65536 pixels (256 x 256, say) the rows run on the calling thread; larger images are
    // split across the pool.
    if ((long long)rows * width < 64 * 1024) {
        body(0, rows);
        return;
    }
    pool.parallelFor(rows, body, 8);
}

}  // namespace

void composeOverBackground(const Surface& canvas, Color background, Surface& out) {
    if (out.width() != canvas.width() || out.height() != canvas.height() || out.scale() != canvas.scale())
        out.resize(canvas.width(), canvas.height(), canvas.scale());
    const Transfer& tf = Transfer::get();
    // The background is premultiplied in linear light: each channel is decoded, then scaled by the
    // clamped alpha.
    const float ba = std::clamp(background.a, 0.f, 1.f);
    const float bl[3] = {tf.decode(background.r) * ba, tf.decode(background.g) * ba, tf.decode(background.b) * ba};
    const float* src = canvas.pixels();
    float* dst = out.pixels();
    const int w = canvas.width();
    forEachRow(canvas.pool(), canvas.height(), w, [&](int r0, int r1) {
        for (std::size_t i = std::size_t(r0) * w; i < std::size_t(r1) * w; ++i) {
            const float* s = src + i * 4;
            float* d = dst + i * 4;
            const float a = s[3];
            if (a == 1) {  // opaque: the background is hidden and the colour comes back as it went
                // d equals s when out is the canvas surface itself, and then the copy is skipped.
                if (d != s) std::copy(s, s + 4, d);
                continue;
            }
            // Back to straight colour, into linear light, over the background, and back again.
            const float inv = a > 0 ? 1 / a : 0;
            // Source-over alpha: a canvas pixel at a = 0.25 over a background at ba = 1 gives oa =
            // 1.
            const float oa = a + ba * (1 - a);
            const float oinv = oa > 0 ? 1 / oa : 0;
            for (int c = 0; c < 3; ++c) {
                // The colour is unpremultiplied before decoding, because the transfer is
                // non-linear, and premultiplied again in linear light; a = 0 contributes nothing.
                const float lin = a > 0 ? tf.decode(s[c] * inv) * a : 0;
                const float mixed = lin + bl[c] * (1 - a);
                // The mix is divided by oa to get straight linear colour, encoded, and
                // premultiplied by oa again; when both are clear, oa = 0 and the result is 0.
                d[c] = tf.encode(mixed * oinv) * oa;
            }
            d[3] = oa;
        }
    });
}

std::vector<std::uint8_t> encodeSrgb8(const Surface& s) {
    // An 8 x 8 ordered dither of under half a step: smooth dark gradients (glows, skies) would
    // otherwise show their 8-bit steps as faint contour lines.
    static constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                         {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                         {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                         {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    const int w = s.width(), h = s.height();
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    const float* src = s.pixels();
    forEachRow(s.pool(), h, w, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const float* p = src + i * 4;
                const float a = std::clamp(p[3], 0.f, 1.f);
                const float inv = a > 0 ? 1 / a : 0;
                const float dither = (float(kBayer[y & 7][x & 7]) + 0.5f) / 64.f;  // 0..1: rounds by it
                for (int c = 0; c < 3; ++c) {
                    // Adds the dither before truncating, so 100.3 becomes 101 only where the
                    // dither reaches 0.7; the min keeps the result within 8 bits.
                    const float v = std::clamp(p[c] * inv, 0.f, 1.f) * 255 + dither;
                    out[i * 4 + c] = std::uint8_t(std::min(v, 255.f));
                }
                // Alpha is rounded to nearest, not dithered.
                out[i * 4 + 3] = std::uint8_t(a * 255 + 0.5f);
            }
        }
    });
    return out;
}

bool writePng(const Surface& s, const std::string& path) {
    // An empty surface writes nothing and reports failure.
    if (s.width() <= 0 || s.height() <= 0) return false;
    const std::vector<std::uint8_t> rgba = encodeSrgb8(s);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(s.width());
    image.height = png_uint_32(s.height());
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng derive tightly packed rows from the width and the RGBA format.
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
    // Releases libpng's internal state whether or not the write succeeded.
    png_image_free(&image);
    return ok != 0;
}

}  // namespace quelm
