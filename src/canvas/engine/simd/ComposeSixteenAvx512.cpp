// GCC 12's AVX-512 unpacks start from an "undefined" vector that its own warning then flags.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "canvas/engine/simd/ComposeEight.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/SrgbCurves.h"

// ComposeEightAvx2.cpp sixteen pixels a vector: the same float operations, lane for lane.
namespace quelm::detail {

namespace {

// The four vectors of four pixels each, transposed within each quarter: r, g, b, a of pixels
// 0 4 8 12 | 1 5 9 13 | ... (the same order both ways, so it cancels on the way back).
QUELM_AVX512_BODY [[gnu::always_inline]] inline void transpose(__m512& a, __m512& b, __m512& c, __m512& d) {
    // The unpacks and shuffles work within each 128-bit lane, and each lane holds one pixel of
    // every input vector, so this is a 4x4 transpose per lane that undoes itself.
    const __m512 t0 = _mm512_unpacklo_ps(a, b), t1 = _mm512_unpacklo_ps(c, d);
    const __m512 t2 = _mm512_unpackhi_ps(a, b), t3 = _mm512_unpackhi_ps(c, d);
    a = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm512_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm512_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

QUELM_AVX512_BODY [[gnu::always_inline]] inline __mmask16 inUnitRange(__m512 v) {
    // Each lane sets one bit only for an ordered value within 0..1, so a NaN clears it, and all
    // sixteen bits of all three channels must be set.
    return _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GE_OQ) &
           _mm512_cmp_ps_mask(v, _mm512_set1_ps(1), _CMP_LE_OQ);
}

QUELM_AVX512_BODY [[gnu::always_inline]] inline bool allInUnitRange(__m512 r, __m512 g, __m512 b) {
    return (inUnitRange(r) & inUnitRange(g) & inUnitRange(b)) == 0xffff;
}

QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 k16(float c) { return _mm512_set1_ps(c); }

QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 pair16(const float* c, __m512 u) {
    return _mm512_add_ps(_mm512_mul_ps(k16(c[1]), u), k16(c[0]));
}

QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 decode16(__m512 v) {
    using namespace srgb;
    const __m512 u = _mm512_add_ps(_mm512_mul_ps(v, k16(kDecodeScale)), k16(kDecodeOffset));
    const __m512 u2 = _mm512_mul_ps(u, u), u4 = _mm512_mul_ps(u2, u2);
    const __m512 lo = _mm512_add_ps(pair16(kDecode, u), _mm512_mul_ps(u2, pair16(kDecode + 2, u)));
    const __m512 hi = _mm512_add_ps(pair16(kDecode + 4, u), _mm512_mul_ps(u2, k16(kDecode[6])));
    // mask_blend takes its last operand where the mask is set, the reverse argument order of
    // blendv, so the selection matches the AVX2 code: v·slope at or below the knee.
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, k16(kDecodeKnee), _CMP_LE_OQ),
                                _mm512_add_ps(lo, _mm512_mul_ps(u4, hi)), _mm512_mul_ps(v, k16(kDecodeSlope)));
}

QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 encode16(__m512 l) {
    using namespace srgb;
    const __m512 u =
        _mm512_add_ps(_mm512_mul_ps(_mm512_sqrt_ps(_mm512_sqrt_ps(l)), k16(kEncodeScale)), k16(kEncodeOffset));
    const __m512 u2 = _mm512_mul_ps(u, u), u4 = _mm512_mul_ps(u2, u2);
    const __m512 lo = _mm512_add_ps(pair16(kEncode, u), _mm512_mul_ps(u2, pair16(kEncode + 2, u)));
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(l, k16(kEncodeKnee), _CMP_LE_OQ),
                                _mm512_add_ps(lo, _mm512_mul_ps(u4, pair16(kEncode + 4, u))),
                                _mm512_mul_ps(l, k16(kEncodeSlope)));
}

// Sixteen partly covered pixels; false, with nothing written, for any others.
QUELM_AVX512_BODY [[gnu::always_inline]] inline bool composeSixteen(const float* s, float* d,
                                                                    const ComposeBackground& b) {
    __m512 r = _mm512_loadu_ps(s), g = _mm512_loadu_ps(s + 16), bl = _mm512_loadu_ps(s + 32),
           a = _mm512_loadu_ps(s + 48);
    transpose(r, g, bl, a);
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1);
    // Every alpha must be above 0, not NaN and not exactly 1, or the block goes back to the
    // caller.
    if ((_mm512_cmp_ps_mask(a, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(a, one, _CMP_NEQ_UQ)) != 0xffff) return false;
    // This gives straight colour, and a premultiplied channel above its alpha then exceeds 1 and
    // the check below rejects the block.
    const __m512 inv = _mm512_div_ps(one, a);
    r = _mm512_mul_ps(r, inv);
    g = _mm512_mul_ps(g, inv);
    bl = _mm512_mul_ps(bl, inv);
    if (!allInUnitRange(r, g, bl)) return false;
    const __m512 hidden = _mm512_sub_ps(one, a);
    // For example, a = 0.25 over b.alpha = 1 gives hidden 0.75 and oa = 1, and over b.alpha = 0 oa
    // stays 0.25.
    const __m512 oa = _mm512_add_ps(a, _mm512_mul_ps(k16(b.alpha), hidden));
    // Lanes whose oa is not above zero are zeroed rather than left at a division's infinity.
    const __m512 oinv = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(oa, zero, _CMP_GT_OQ), _mm512_div_ps(one, oa));
    r = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(decode16(r), a), _mm512_mul_ps(k16(b.linear[0]), hidden)), oinv);
    g = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(decode16(g), a), _mm512_mul_ps(k16(b.linear[1]), hidden)), oinv);
    bl = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(decode16(bl), a), _mm512_mul_ps(k16(b.linear[2]), hidden)), oinv);
    // Nothing has been stored yet, so rejecting here leaves d untouched, which an in-place call
    // needs.
    if (!allInUnitRange(r, g, bl)) return false;
    r = _mm512_mul_ps(encode16(r), oa);
    g = _mm512_mul_ps(encode16(g), oa);
    bl = _mm512_mul_ps(encode16(bl), oa);
    __m512 outA = oa;
    // Transposing the channel vectors again gives back r g b a per pixel, with oa as the alpha.
    transpose(r, g, bl, outA);
    _mm512_storeu_ps(d, r);
    _mm512_storeu_ps(d + 16, g);
    _mm512_storeu_ps(d + 32, bl);
    _mm512_storeu_ps(d + 48, outA);
    return true;
}

}  // namespace

QUELM_AVX512_BODY std::size_t composeRunAvx512(const float* s, float* d, std::size_t count,
                                               const ComposeBackground& b) {
    // The loop advances while a full sixteen remain and each sixteen composes: for 40 pixels where
    // the second sixteen hold a 0 alpha, it returns 16.
    std::size_t i = 0;
    while (i + 16 <= count && composeSixteen(s + i * 4, d + i * 4, b)) i += 16;
    return i;
}

QUELM_AVX512_BODY std::size_t opaqueRunAvx512(const float* s, std::size_t count) {
    const __m512 one = _mm512_set1_ps(1);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const float* q = s + i * 4;
        // The alpha lanes (every fourth) of all four vectors must be exactly 1.
        const __mmask16 opaque = _mm512_cmp_ps_mask(_mm512_loadu_ps(q), one, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_loadu_ps(q + 16), one, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_loadu_ps(q + 32), one, _CMP_EQ_OQ) &
                                 _mm512_cmp_ps_mask(_mm512_loadu_ps(q + 48), one, _CMP_EQ_OQ);
        // Alpha sits at lanes 3, 7, 11 and 15 of each four-pixel vector, so after the AND, bit 3
        // holds only if pixels 0, 4, 8 and 12 all have alpha exactly 1. Colour lanes are ignored,
        // and a NaN alpha does not count as opaque.
        if ((opaque & 0x8888) != 0x8888) break;
    }
    // The count stops at the first block with any pixel not exactly opaque, for example at 16 of
    // 40 if pixel 20 has alpha 0.99.
    return i;
}

}  // namespace quelm::detail
