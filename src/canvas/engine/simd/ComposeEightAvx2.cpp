#include <immintrin.h>

#include "canvas/engine/simd/ComposeEight.h"
#include "canvas/engine/simd/Cpu.h"

namespace quelm::detail {

namespace {

// The four vectors of two pixels each, transposed within each half: r, g, b, a of pixels
// 0 2 4 6 | 1 3 5 7 (the same order both ways, so it cancels on the way back).
QUELM_AVX2_BODY [[gnu::always_inline]] inline void transpose(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 inUnitRange(__m256 v) {
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(v, _mm256_set1_ps(1), _CMP_LE_OQ));
}

QUELM_AVX2_BODY [[gnu::always_inline]] inline bool allInUnitRange(__m256 r, __m256 g, __m256 b) {
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(inUnitRange(r), inUnitRange(g)), inUnitRange(b))) == 255;
}

// One table entry's value and step.
inline __m128 pairAt(const float* pairs, int k) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 2 * k)));
}

// Eight lookups within 0..1: value + step * the fraction, as the table does them one at a time.
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 lookup8(const float* pairs, int size, __m256 v) {
    const __m256 f = _mm256_mul_ps(v, _mm256_set1_ps(float(size)));
    const __m256i i = _mm256_cvttps_epi32(f);
    const __m256 w = _mm256_sub_ps(f, _mm256_cvtepi32_ps(i));
    alignas(32) int k[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), i);
    const __m128 p01 = _mm_unpacklo_ps(pairAt(pairs, k[0]), pairAt(pairs, k[1]));
    const __m128 p23 = _mm_unpacklo_ps(pairAt(pairs, k[2]), pairAt(pairs, k[3]));
    const __m128 p45 = _mm_unpacklo_ps(pairAt(pairs, k[4]), pairAt(pairs, k[5]));
    const __m128 p67 = _mm_unpacklo_ps(pairAt(pairs, k[6]), pairAt(pairs, k[7]));
    const __m256 values = _mm256_set_m128(_mm_movelh_ps(p45, p67), _mm_movelh_ps(p01, p23));
    const __m256 steps = _mm256_set_m128(_mm_movehl_ps(p67, p45), _mm_movehl_ps(p23, p01));
    return _mm256_add_ps(values, _mm256_mul_ps(steps, w));
}

}  // namespace

QUELM_AVX2_BODY bool composeEightAvx2(const float* s, float* d, const ComposeTables& t) {
    __m256 r = _mm256_loadu_ps(s), g = _mm256_loadu_ps(s + 8), bl = _mm256_loadu_ps(s + 16), a = _mm256_loadu_ps(s + 24);
    transpose(r, g, bl, a);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    if (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), _mm256_cmp_ps(a, one, _CMP_NEQ_UQ))) != 255)
        return false;
    const __m256 inv = _mm256_div_ps(one, a);
    r = _mm256_mul_ps(r, inv);
    g = _mm256_mul_ps(g, inv);
    bl = _mm256_mul_ps(bl, inv);
    if (!allInUnitRange(r, g, bl)) return false;
    const __m256 hidden = _mm256_sub_ps(one, a);
    const __m256 oa = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(t.backgroundAlpha), hidden));
    const __m256 oinv = _mm256_and_ps(_mm256_cmp_ps(oa, zero, _CMP_GT_OQ), _mm256_div_ps(one, oa));
    r = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(lookup8(t.decodePairs, t.size, r), a),
                                    _mm256_mul_ps(_mm256_set1_ps(t.backgroundLinear[0]), hidden)),
                      oinv);
    g = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(lookup8(t.decodePairs, t.size, g), a),
                                    _mm256_mul_ps(_mm256_set1_ps(t.backgroundLinear[1]), hidden)),
                      oinv);
    bl = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(lookup8(t.decodePairs, t.size, bl), a),
                                     _mm256_mul_ps(_mm256_set1_ps(t.backgroundLinear[2]), hidden)),
                       oinv);
    if (!allInUnitRange(r, g, bl)) return false;
    r = _mm256_mul_ps(lookup8(t.encodePairs, t.size, r), oa);
    g = _mm256_mul_ps(lookup8(t.encodePairs, t.size, g), oa);
    bl = _mm256_mul_ps(lookup8(t.encodePairs, t.size, bl), oa);
    __m256 outA = oa;
    transpose(r, g, bl, outA);
    _mm256_storeu_ps(d, r);
    _mm256_storeu_ps(d + 8, g);
    _mm256_storeu_ps(d + 16, bl);
    _mm256_storeu_ps(d + 24, outA);
    return true;
}

}  // namespace quelm::detail
