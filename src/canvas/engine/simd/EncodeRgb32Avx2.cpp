#include <immintrin.h>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/EncodeRgb32.h"

namespace quelm::detail {

namespace {

// Pixels i and i + 1, `over` laid over them.
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 shaded(const float* p, const float* over, std::size_t i) {
    const __m256 one = _mm256_set1_ps(1);
    __m256 v = _mm256_loadu_ps(p + i * 4);
    if (over) {
        const __m256 o = _mm256_loadu_ps(over + i * 4);
        const __m256 keep = _mm256_sub_ps(one, _mm256_permute_ps(o, _MM_SHUFFLE(3, 3, 3, 3)));
        v = _mm256_add_ps(o, _mm256_mul_ps(v, keep));
    }
    return v;
}

// Two pixels' floats to b g r a integers 0..255.
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256i integers(__m256 v) {
    const __m256 one = _mm256_set1_ps(1);
    v = _mm256_permute_ps(v, _MM_SHUFFLE(3, 0, 1, 2));             // b g r a: the bytes of 0xAARRGGBB
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), one);  // NaN to 0
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255)), _mm256_set1_ps(0.5f)));
}

// Eight pixels' integers as the window's words, in pixel order.
QUELM_AVX2_BODY [[gnu::always_inline]] inline void store(__m256i a, __m256i b, __m256i c, __m256i d, std::uint32_t* out) {
    // packs and packus work within 128-bit halves; this puts the eight words back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d)), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(bytes, _mm256_set1_epi32(int(0xff000000u))));
}

// Pixels i + j and i + j + 1, each times its own keep (k: the keeps of pixels i .. i + 7).
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256i scaledPair(const float* p, __m256 k, std::size_t i, int j) {
    const __m256i lanes = _mm256_setr_epi32(j, j, j, j, j + 1, j + 1, j + 1, j + 1);
    return integers(_mm256_mul_ps(_mm256_loadu_ps(p + (i + std::size_t(j)) * 4), _mm256_permutevar8x32_ps(k, lanes)));
}

}  // namespace

QUELM_AVX2_BODY std::size_t encodeRgb32Avx2(const float* p, const float* over, std::size_t count, std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        store(integers(shaded(p, over, i)), integers(shaded(p, over, i + 2)), integers(shaded(p, over, i + 4)),
              integers(shaded(p, over, i + 6)), out + i);
    }
    return i;
}

QUELM_AVX2_BODY std::size_t encodeScaledRgb32Avx2(const float* p, const float* keep, std::size_t count,
                                                  std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 k = _mm256_loadu_ps(keep + i);
        store(scaledPair(p, k, i, 0), scaledPair(p, k, i, 2), scaledPair(p, k, i, 4), scaledPair(p, k, i, 6), out + i);
    }
    return i;
}

}  // namespace quelm::detail
