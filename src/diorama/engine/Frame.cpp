/*
 * Turns a read-back frame of 8-bit RGBA into the host's float pixels. `toPixels` converts each
 * band of rows that `Renderer::runRows` hands it, then adds the bloom over that band when `glow`
 * is positive. `stretchedToPixels` instead samples the nearest source pixel for each output pixel
 * and adds no bloom. Both go through `bytesToPixels`, which drops the stored alpha and writes 1.
 */
#include "diorama/engine/Frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace quelm::diorama {

namespace {

// 8-bit RGBA to the host's float pixels, opaque: each byte b becomes b / 255, the division as the scalar
// one rounds it, four pixels a step where the processor has SSE2.
void bytesToPixels(const std::uint8_t* bytes, float* rgba, std::size_t pixels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 full = _mm_set1_ps(255.0f);
    // Keeps lanes 0 to 2 (red, green, blue) and zeroes lane 3, whose converted alpha is dropped;
    // `opaque` then ORs 1.0 into that lane.
    const __m128 colour = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 opaque = _mm_set_ps(1, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 4));
        // Widens the 16 bytes of four pixels to 16 bits, then below to four 32-bit vectors of one
        // pixel each.
        const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int k = 0; k < 4; ++k) {
            const __m128 f = _mm_div_ps(_mm_cvtepi32_ps(words[k]), full);
            _mm_storeu_ps(rgba + (i + static_cast<std::size_t>(k)) * 4, _mm_or_ps(_mm_and_ps(f, colour), opaque));
        }
    }
#endif
    // Finishes the pixels left after the last whole group of four, or all of them without SSE2.
    for (; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = static_cast<float>(bytes[i * 4 + c]) / 255.0f;
        rgba[i * 4 + 3] = 1;
    }
}

}  // namespace

void Frame::resize(int w, int h) {
    width = w, height = h;
    // Only sizes the buffer: bytes already there keep their values and new ones are zero, so the
    // contents are stale until drawn or `fillBlack`.
    bytes.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
}

void Frame::fillBlack() {
    for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 1] = bytes[i + 2] = 0, bytes[i + 3] = 255;
    // With `glow` at 0, `toPixels` skips the bloom, whatever it still holds.
    glow = 0;
}

void Frame::toPixels(float* rgba, const Renderer::ForRows& forRows) const {
    const auto rowPixels = static_cast<std::size_t>(width);
    Renderer::runRows(forRows, height, [&](int begin, int end) {
        const auto first = static_cast<std::size_t>(begin) * rowPixels;
        bytesToPixels(bytes.data() + first * 4, rgba + first * 4, static_cast<std::size_t>(end - begin) * rowPixels);
        if (glow > 0) bloom.addTo(bytes.data(), rgba, begin, end, glow);
    });
}

void Frame::stretchedToPixels(int w, int h, float* rgba, const Renderer::ForRows& forRows) const {
    const auto outWidth = static_cast<std::size_t>(w);
    std::vector<std::size_t> sourceColumn(outWidth);
    // Nearest column, rounded down: stretching width 100 to 200, output x 3 reads source column 3
    // * 100 / 200 = 1.
    for (std::size_t x = 0; x < outWidth; ++x) sourceColumn[x] = x * static_cast<std::size_t>(width) / outWidth;
    Renderer::runRows(forRows, h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // The row is divided down before it is multiplied by `width`, so the offset always
            // lands on the start of a whole source row.
            const std::size_t sourceRow = static_cast<std::size_t>(y) * static_cast<std::size_t>(height) /
                                          static_cast<std::size_t>(h) * static_cast<std::size_t>(width);
            float* out = rgba + static_cast<std::size_t>(y) * outWidth * 4;
            // One pixel per call, so only the scalar loop of `bytesToPixels` runs here.
            for (std::size_t x = 0; x < outWidth; ++x)
                bytesToPixels(bytes.data() + (sourceRow + sourceColumn[x]) * 4, out + x * 4, 1);
        }
    });
}

}  // namespace quelm::diorama
