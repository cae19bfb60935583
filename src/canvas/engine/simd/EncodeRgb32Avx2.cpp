#include <immintrin.h>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/EncodeRgb32.h"

namespace quelm::detail {

namespace {

// Pixels i and i + 1 as b g r a integers 0..255, `over` laid over them first.
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256i twoPixels(const float* p, const float* over, std::size_t i) {
    const __m256 one = _mm256_set1_ps(1);
    __m256 v = _mm256_loadu_ps(p + i * 4);
    if (over) {
        const __m256 o = _mm256_loadu_ps(over + i * 4);
        const __m256 keep = _mm256_sub_ps(one, _mm256_permute_ps(o, _MM_SHUFFLE(3, 3, 3, 3)));
        v = _mm256_add_ps(o, _mm256_mul_ps(v, keep));
    }
    v = _mm256_permute_ps(v, _MM_SHUFFLE(3, 0, 1, 2));             // b g r a: the bytes of 0xAARRGGBB
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), one);  // NaN to 0
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255)), _mm256_set1_ps(0.5f)));
}

}  // namespace

QUELM_AVX2_BODY std::size_t encodeRgb32Avx2(const float* p, const float* over, std::size_t count, std::uint32_t* out) {
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    // packs and packus work within 128-bit halves; this puts the eight words back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i lo = _mm256_packs_epi32(twoPixels(p, over, i), twoPixels(p, over, i + 2));
        const __m256i hi = _mm256_packs_epi32(twoPixels(p, over, i + 4), twoPixels(p, over, i + 6));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(bytes, opaque));
    }
    return i;
}

}  // namespace quelm::detail
