/*
 * Composes runs of premultiplied RGBA floats over one background on the AVX2 path. composeRunAvx2
 * hands each eight pixels to composeEight, which transposes them to one vector per channel, checks
 * coverage and range, blends in linear light through decode8 and encode8, then transposes back.
 * The first block that fails a check ends the run.
 */
#include <immintrin.h>

#include "canvas/engine/simd/ComposeEight.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/SrgbCurves.h"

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
    return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ),
                         _mm256_cmp_ps(v, _mm256_set1_ps(1), _CMP_LE_OQ));
}

QUELM_AVX2_BODY [[gnu::always_inline]] inline bool allInUnitRange(__m256 r, __m256 g, __m256 b) {
    // Ordered compares fail a NaN, so 255 means all three channels of all eight pixels lie within
    // 0..1.
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_and_ps(inUnitRange(r), inUnitRange(g)), inUnitRange(b))) == 255;
}

// Eight values within 0..1 through the curves, as SrgbCurves.h takes them one at a time.
QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 k8(float c) { return _mm256_set1_ps(c); }

QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 pair8(const float* c, __m256 u) {
    return _mm256_add_ps(_mm256_mul_ps(k8(c[1]), u), k8(c[0]));
}

QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 decode8(__m256 v) {
    using namespace srgb;
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(v, k8(kDecodeScale)), k8(kDecodeOffset));
    const __m256 u2 = _mm256_mul_ps(u, u), u4 = _mm256_mul_ps(u2, u2);
    // The polynomial is split as lo + u⁴·hi so that the partial sums do not wait on each other.
    const __m256 lo = _mm256_add_ps(pair8(kDecode, u), _mm256_mul_ps(u2, pair8(kDecode + 2, u)));
    const __m256 hi = _mm256_add_ps(pair8(kDecode + 4, u), _mm256_mul_ps(u2, k8(kDecode[6])));
    // blendv takes its second operand where the mask is set, so at or below the knee the result is
    // the straight line v·slope and above it the polynomial.
    return _mm256_blendv_ps(_mm256_add_ps(lo, _mm256_mul_ps(u4, hi)), _mm256_mul_ps(v, k8(kDecodeSlope)),
                            _mm256_cmp_ps(v, k8(kDecodeKnee), _CMP_LE_OQ));
}

QUELM_AVX2_BODY [[gnu::always_inline]] inline __m256 encode8(__m256 l) {
    using namespace srgb;
    const __m256 u =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sqrt_ps(_mm256_sqrt_ps(l)), k8(kEncodeScale)), k8(kEncodeOffset));
    const __m256 u2 = _mm256_mul_ps(u, u), u4 = _mm256_mul_ps(u2, u2);
    const __m256 lo = _mm256_add_ps(pair8(kEncode, u), _mm256_mul_ps(u2, pair8(kEncode + 2, u)));
    return _mm256_blendv_ps(_mm256_add_ps(lo, _mm256_mul_ps(u4, pair8(kEncode + 4, u))),
                            _mm256_mul_ps(l, k8(kEncodeSlope)), _mm256_cmp_ps(l, k8(kEncodeKnee), _CMP_LE_OQ));
}

// Eight partly covered pixels (see ComposeEight.h); false, with nothing written, for any others.
QUELM_AVX2_BODY [[gnu::always_inline]] inline bool composeEight(const float* s, float* d, const ComposeBackground& b) {
    __m256 r = _mm256_loadu_ps(s), g = _mm256_loadu_ps(s + 8), bl = _mm256_loadu_ps(s + 16),
           a = _mm256_loadu_ps(s + 24);
    transpose(r, g, bl, a);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    // The unordered NEQ would pass a NaN alpha, but the ordered GT fails it, so a NaN, a 0 or a 1
    // anywhere rejects the block.
    if (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), _mm256_cmp_ps(a, one, _CMP_NEQ_UQ))) !=
        255)
        return false;
    // This gives straight colour, and a premultiplied channel above its alpha now exceeds 1 and
    // fails the check below.
    const __m256 inv = _mm256_div_ps(one, a);
    r = _mm256_mul_ps(r, inv);
    g = _mm256_mul_ps(g, inv);
    bl = _mm256_mul_ps(bl, inv);
    if (!allInUnitRange(r, g, bl)) return false;
    const __m256 hidden = _mm256_sub_ps(one, a);
    // Source over background: a = 0.5 over b.alpha = 1 gives hidden 0.5 and oa = 0.5 + 0.5 = 1.
    const __m256 oa = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(b.alpha), hidden));
    // Where oa is not above zero the reciprocal becomes 0 instead of an infinity, so that lane's
    // colour is 0.
    const __m256 oinv = _mm256_and_ps(_mm256_cmp_ps(oa, zero, _CMP_GT_OQ), _mm256_div_ps(one, oa));
    r = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(decode8(r), a), _mm256_mul_ps(_mm256_set1_ps(b.linear[0]), hidden)),
                      oinv);
    g = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(decode8(g), a), _mm256_mul_ps(_mm256_set1_ps(b.linear[1]), hidden)),
                      oinv);
    bl = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(decode8(bl), a), _mm256_mul_ps(_mm256_set1_ps(b.linear[2]), hidden)),
                       oinv);
    // A blend outside 0..1 falls back too, and nothing is stored until every check passes, so d
    // stays as it was even when it is s.
    if (!allInUnitRange(r, g, bl)) return false;
    r = _mm256_mul_ps(encode8(r), oa);
    g = _mm256_mul_ps(encode8(g), oa);
    bl = _mm256_mul_ps(encode8(bl), oa);
    __m256 outA = oa;
    transpose(r, g, bl, outA);
    _mm256_storeu_ps(d, r);
    _mm256_storeu_ps(d + 8, g);
    _mm256_storeu_ps(d + 16, bl);
    _mm256_storeu_ps(d + 24, outA);
    return true;
}

}  // namespace

QUELM_AVX2_BODY std::size_t composeRunAvx2(const float* s, float* d, std::size_t count, const ComposeBackground& b) {
    // With 21 partly covered pixels the loop returns 16 and the caller composes the last 5, and an
    // opaque pixel among 8..15 stops it at 8.
    std::size_t i = 0;
    while (i + 8 <= count && composeEight(s + i * 4, d + i * 4, b)) i += 8;
    return i;
}

}  // namespace quelm::detail
