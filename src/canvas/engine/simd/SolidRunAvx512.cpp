// GCC 12's AVX-512 broadcasts start from an "undefined" vector that its own warning then flags.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/SolidRun.h"

// Four pixels a vector: long runs of one colour (a band of sky, a scanline) are bound by stores.
namespace quelm::detail {

namespace {

// The lanes of the last n (< 4) pixels.
QUELM_AVX512_BODY [[gnu::always_inline]] inline __mmask16 tailMask(int n) { return __mmask16((1u << (4 * n)) - 1); }

QUELM_AVX512_BODY void fillRun(float* d, int n, const float* s) {
    const __m512 c = _mm512_broadcast_f32x4(_mm_loadu_ps(s));
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm512_storeu_ps(d + i * 4, c);
    if (i < n) _mm512_mask_storeu_ps(d + i * 4, tailMask(n - i), c);
}

QUELM_AVX512_BODY void overRun(float* d, int n, const float* s) {
    const __m128 p = _mm_loadu_ps(s);
    const __m512 c = _mm512_broadcast_f32x4(p);
    const __m512 keep = _mm512_set1_ps(1.f - s[3]);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm512_storeu_ps(d + i * 4, _mm512_add_ps(c, _mm512_mul_ps(_mm512_loadu_ps(d + i * 4), keep)));
    if (i < n) {
        const __mmask16 m = tailMask(n - i);
        _mm512_mask_storeu_ps(d + i * 4, m, _mm512_add_ps(c, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, d + i * 4), keep)));
    }
}

}  // namespace

const SolidRunPainters* solidRunPaintersAvx512() {
    static const SolidRunPainters painters{fillRun, overRun};
    return &painters;
}

}  // namespace quelm::detail
