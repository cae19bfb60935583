// GCC 12's AVX-512 broadcasts start from an "undefined" vector that its own warning then flags.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/SolidRun.h"

// Four pixels a vector: long runs of one colour (a band of sky, a scanline) are bound by stores.
namespace quelm::detail {

namespace {

// The lanes of the first n (< 4) pixels of a vector.
QUELM_AVX512_BODY [[gnu::always_inline]] inline __mmask16 firstPixels(int n) { return __mmask16((1u << (4 * n)) - 1); }

// Calls op(p, mask) over the n pixels from d, a vector at a time: a masked vector up to the first
// cache-line boundary, whole lines, then a masked rest. A vector across two lines costs two stores.
template <class Op>
QUELM_AVX512_BODY [[gnu::always_inline]] inline void eachVector(float* d, int n, Op op) {
    const auto address = reinterpret_cast<std::uintptr_t>(d);
    int i = address % 16 ? 0 : std::min(n, int((64 - address % 64) % 64 / 16));
    if (i > 0) op(d, firstPixels(i));
    for (; i + 4 <= n; i += 4) op(d + i * 4, __mmask16(0xffff));
    if (i < n) op(d + i * 4, firstPixels(n - i));
}

struct Fill {
    __m512 c;
    QUELM_AVX512_BODY void operator()(float* p, __mmask16 m) const { _mm512_mask_storeu_ps(p, m, c); }
};

struct Over {
    __m512 c, keep;
    QUELM_AVX512_BODY void operator()(float* p, __mmask16 m) const {
        _mm512_mask_storeu_ps(p, m, _mm512_add_ps(c, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, p), keep)));
    }
};

QUELM_AVX512_BODY void fillRun(float* d, int n, const float* s) {
    eachVector(d, n, Fill{_mm512_broadcast_f32x4(_mm_loadu_ps(s))});
}

QUELM_AVX512_BODY void overRun(float* d, int n, const float* s) {
    eachVector(d, n, Over{_mm512_broadcast_f32x4(_mm_loadu_ps(s)), _mm512_set1_ps(1.f - s[3])});
}

}  // namespace

const SolidRunPainters* solidRunPaintersAvx512() {
    static const SolidRunPainters painters{fillRun, overRun};
    return &painters;
}

}  // namespace quelm::detail
