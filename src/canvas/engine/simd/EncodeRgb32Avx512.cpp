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

// Four pixels' floats as integers 0..255 (r g b a, one pixel a 128-bit lane). Below 0, NaN and minus
// infinity come out negative or as the lowest integer, which the packing in store() saturates to 0.
QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512i integers(__m512 v) {
    v = _mm512_min_ps(_mm512_set1_ps(1), v);  // operands in this order: a NaN stays NaN
    return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255)), _mm512_set1_ps(0.5f)));
}

// Sixteen pixels' integers (a: pixels 0..3, b: 4..7, ...) as the window's words (b g r a bytes of
// 0xAARRGGBB), stored in pixel order.
QUELM_AVX512_BODY [[gnu::always_inline]] inline void store(__m512i a, __m512i b, __m512i c, __m512i d,
                                                           std::uint32_t* out) {
    // The packs work within 128-bit lanes: lane k holds pixels k, 4 + k, 8 + k and 12 + k.
    const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(a, b), _mm512_packs_epi32(c, d));
    const __m512i bgra = _mm512_shuffle_epi8(
        bytes, _mm512_broadcast_i32x4(_mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)));
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm512_storeu_si512(out,
                        _mm512_or_si512(_mm512_permutexvar_epi32(order, bgra), _mm512_set1_epi32(int(0xff000000u))));
}

}  // namespace

QUELM_AVX512_BODY std::size_t encodeRgb32Avx512(const float* p, const float* over, std::size_t count,
                                                std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        store(integers(shaded(p, over, i)), integers(shaded(p, over, i + 4)), integers(shaded(p, over, i + 8)),
              integers(shaded(p, over, i + 12)), out + i);
    }
    return i;
}

namespace {

// Pixels i + j .. i + j + 3, each times its own keep (k: the keeps of pixels i .. i + 15).
QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512i scaledFour(const float* p, __m512 k, std::size_t i, int j) {
    const __m512i lanes = _mm512_setr_epi32(j, j, j, j, j + 1, j + 1, j + 1, j + 1, j + 2, j + 2, j + 2, j + 2, j + 3,
                                            j + 3, j + 3, j + 3);
    return integers(_mm512_mul_ps(_mm512_loadu_ps(p + (i + std::size_t(j)) * 4), _mm512_permutexvar_ps(lanes, k)));
}

}  // namespace

QUELM_AVX512_BODY std::size_t encodeScaledRgb32Avx512(const float* p, const float* keep, std::size_t count,
                                                      std::uint32_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 k = _mm512_loadu_ps(keep + i);
        store(scaledFour(p, k, i, 0), scaledFour(p, k, i, 4), scaledFour(p, k, i, 8), scaledFour(p, k, i, 12), out + i);
    }
    return i;
}

}  // namespace quelm::detail
