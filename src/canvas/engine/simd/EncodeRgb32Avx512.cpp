// GCC 12's AVX-512 intrinsics start some results from an "undefined" vector that its own warning then
// flags.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/EncodeRgb32.h"

// EncodeRgb32Avx2.cpp four pixels a vector: the same float operations, lane for lane.
namespace quelm::detail {

namespace {

// Pixels i .. i + 3, `over` laid over them.
QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 shaded(const float* p, const float* over, std::size_t i) {
    __m512 v = _mm512_loadu_ps(p + i * 4);
    if (over) {
        const __m512 o = _mm512_loadu_ps(over + i * 4);
        const __m512 keep = _mm512_sub_ps(_mm512_set1_ps(1), _mm512_permute_ps(o, _MM_SHUFFLE(3, 3, 3, 3)));
        v = _mm512_add_ps(o, _mm512_mul_ps(v, keep));
    }
    return v;
}

// Four pixels' floats as the window's words (b g r a bytes of 0xAARRGGBB), stored in pixel order.
QUELM_AVX512_BODY [[gnu::always_inline]] inline void store(__m512 v, std::uint32_t* out) {
    v = _mm512_permute_ps(v, _MM_SHUFFLE(3, 0, 1, 2));
    v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1));  // NaN to 0
    const __m512i i = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255)), _mm512_set1_ps(0.5f)));
    const __m128i bytes = _mm512_cvtepi32_epi8(i);  // each within 0..255: nothing is cut
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(bytes, _mm_set1_epi32(int(0xff000000u))));
}

}  // namespace

QUELM_AVX512_BODY std::size_t encodeRgb32Avx512(const float* p, const float* over, std::size_t count,
                                                std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        for (std::size_t j = 0; j < 16; j += 4) store(shaded(p, over, i + j), out + i + j);
    }
    return i;
}

QUELM_AVX512_BODY std::size_t encodeScaledRgb32Avx512(const float* p, const float* keep, std::size_t count,
                                                      std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 k = _mm512_loadu_ps(keep + i);
        for (int j = 0; j < 16; j += 4) {
            const __m512i lanes = _mm512_setr_epi32(j, j, j, j, j + 1, j + 1, j + 1, j + 1, j + 2, j + 2, j + 2, j + 2,
                                                    j + 3, j + 3, j + 3, j + 3);
            const __m512 v =
                _mm512_mul_ps(_mm512_loadu_ps(p + (i + std::size_t(j)) * 4), _mm512_permutexvar_ps(lanes, k));
            store(v, out + i + std::size_t(j));
        }
    }
    return i;
}

}  // namespace quelm::detail
