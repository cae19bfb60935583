// GCC 12's AVX-512 masked loads start from an "undefined" vector that its own warning then flags.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/UpsampleRow.h"

// compositeRowIn four output pixels a vector: the same float operations, lane for lane, as the four-
// and eight-lane bodies. Written with intrinsics: the generic vectors' 4-to-16-lane shuffles went
// through the stack.
namespace quelm::detail {

namespace {

// Which pixels of a vector of four a column's remainder covers (n < 4 pixels): four lanes each.
QUELM_AVX512_BODY [[gnu::always_inline]] inline __mmask16 firstPixels(int n) {
    return static_cast<__mmask16>((1u << (4 * n)) - 1);
}

// The taps at weights a, b, e of the column's pixels (next, cur, prev repeated in each quarter),
// then source-over onto dst (zero over clear pixels, as the narrower bodies take it).
QUELM_AVX512_BODY [[gnu::always_inline]] inline __m512 tapAndBlend(__m512 dst, __m512 a, __m512 b, __m512 e,
                                                                   __m512 next, __m512 cur, __m512 prev) {
    const __m512 src =
        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(a, next), _mm512_mul_ps(b, cur)), _mm512_mul_ps(e, prev));
    return _mm512_add_ps(src, _mm512_mul_ps(dst, _mm512_sub_ps(_mm512_set1_ps(1.f), _mm512_permute_ps(src, 0xff))));
}

template <int Level, bool OverClear>
QUELM_AVX512_BODY [[gnu::always_inline]] inline void rowAt(float* d, const float* v, const std::uint8_t* lit, int base,
                                                           const DoublingTaps& taps, int x0, int x1) {
    constexpr int phases = 1 << Level, steps = phases / 4;
    constexpr bool held = steps <= 8;  // more would not stay in registers
    static_assert(steps >= 1, "a vector a column at least");
    const float *w0 = taps.weights(0), *w1 = taps.weights(1), *w2 = taps.weights(2);
    __m512 wa[held ? steps : 1], wb[held ? steps : 1], we[held ? steps : 1];
    if constexpr (held) {
        for (int s = 0; s < steps; ++s) {
            wa[s] = _mm512_loadu_ps(w0 + s * 16);
            wb[s] = _mm512_loadu_ps(w1 + s * 16);
            we[s] = _mm512_loadu_ps(w2 + s * 16);
        }
    }
    for (int k = x0 >> Level; k <= (x1 - 1) >> Level; ++k) {
        auto [i, p, p1, clear] = columnShare(lit, base, Level, k, x0, x1);
        if (clear) {
            passClear<OverClear>(d, p1 - p);
            continue;
        }
        const float* c = v + std::size_t(i) * 4;
        const __m512 next = _mm512_broadcast_f32x4(_mm_loadu_ps(c + 4));
        const __m512 cur = _mm512_broadcast_f32x4(_mm_loadu_ps(c));
        const __m512 prev = _mm512_broadcast_f32x4(_mm_loadu_ps(c - 4));
        if (p == 0 && p1 == phases) {
            for (int s = 0; s < steps; ++s, d += 16) {
                const __m512 dst = OverClear ? _mm512_setzero_ps() : _mm512_loadu_ps(d);
                if constexpr (held) {
                    _mm512_storeu_ps(d, tapAndBlend(dst, wa[s], wb[s], we[s], next, cur, prev));
                } else {
                    _mm512_storeu_ps(d, tapAndBlend(dst, _mm512_loadu_ps(w0 + s * 16), _mm512_loadu_ps(w1 + s * 16),
                                                    _mm512_loadu_ps(w2 + s * 16), next, cur, prev));
                }
            }
            continue;
        }
        // A column cut by the row's ends: whole vectors, then the last pixels under a mask.
        for (; p + 4 <= p1; p += 4, d += 16) {
            const __m512 dst = OverClear ? _mm512_setzero_ps() : _mm512_loadu_ps(d);
            _mm512_storeu_ps(d, tapAndBlend(dst, _mm512_loadu_ps(w0 + p * 4), _mm512_loadu_ps(w1 + p * 4),
                                            _mm512_loadu_ps(w2 + p * 4), next, cur, prev));
        }
        if (p < p1) {
            const __mmask16 m = firstPixels(p1 - p);
            const __m512 dst = OverClear ? _mm512_setzero_ps() : _mm512_maskz_loadu_ps(m, d);
            _mm512_mask_storeu_ps(
                d, m,
                tapAndBlend(dst, _mm512_maskz_loadu_ps(m, w0 + p * 4), _mm512_maskz_loadu_ps(m, w1 + p * 4),
                            _mm512_maskz_loadu_ps(m, w2 + p * 4), next, cur, prev));
            d += (p1 - p) * 4;
        }
    }
}

template <bool OverClear>
QUELM_AVX512_BODY [[gnu::always_inline]] inline bool rowIn(float* d, const float* v, const std::uint8_t* lit, int base,
                                                           const DoublingTaps& taps, int x0, int x1) {
    switch (taps.levels()) {
        case 2: rowAt<2, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 3: rowAt<3, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 4: rowAt<4, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 5: rowAt<5, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 6: rowAt<6, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 7: rowAt<7, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        case 8: rowAt<8, OverClear>(d, v, lit, base, taps, x0, x1); return true;
        default: return false;
    }
}

}  // namespace

QUELM_AVX512_BODY bool compositeRowAvx512(float* d, const float* v, const std::uint8_t* lit, int base,
                                          const DoublingTaps& taps, int x0, int x1) {
    return rowIn<false>(d, v, lit, base, taps, x0, x1);
}

QUELM_AVX512_BODY bool compositeRowOverClearAvx512(float* d, const float* v, const std::uint8_t* lit, int base,
                                                   const DoublingTaps& taps, int x0, int x1) {
    return rowIn<true>(d, v, lit, base, taps, x0, x1);
}

}  // namespace quelm::detail
