#pragma once

#include <algorithm>
#include <cstdint>

#include "canvas/engine/Upsampling.h"
#include "canvas/engine/simd/Vectors.h"

namespace quelm::detail {

// Output pixels [p, p1) of one source column (c: its weighed pixel), Lanes / 4 at a time: the three
// taps, then source-over. Kept in one body: vectors wider than the baseline must not cross a call.
template <int Lanes>
[[gnu::always_inline]] inline void compositePhases(float*& d, const float* c, const DoublingTaps& taps, int& p,
                                                   int p1) {
    using F = typename Vec<Lanes>::Floats;
    typename Vec<Lanes>::Ints alpha;
    for (int l = 0; l < Lanes; ++l) alpha[l] = l / 4 * 4 + 3;
    // The three source pixels repeated across the lanes in registers: built through memory instead,
    // each wide load would wait for the narrow stores before it.
    Floats4 next4, cur4, prev4;
    __builtin_memcpy(&next4, c + 4, sizeof next4);
    __builtin_memcpy(&cur4, c, sizeof cur4);
    __builtin_memcpy(&prev4, c - 4, sizeof prev4);
    F next, cur, prev;
    if constexpr (Lanes == 4) {
        next = next4, cur = cur4, prev = prev4;
    } else {
        static_assert(Lanes == 8, "four or eight lanes");
        next = __builtin_shufflevector(next4, next4, 0, 1, 2, 3, 0, 1, 2, 3);
        cur = __builtin_shufflevector(cur4, cur4, 0, 1, 2, 3, 0, 1, 2, 3);
        prev = __builtin_shufflevector(prev4, prev4, 0, 1, 2, 3, 0, 1, 2, 3);
    }
    const float *w0 = taps.weights(0), *w1 = taps.weights(1), *w2 = taps.weights(2);
    for (; p + Lanes / 4 <= p1; p += Lanes / 4, d += Lanes) {
        F a, b, e, dst;
        __builtin_memcpy(&a, w0 + p * 4, sizeof a);
        __builtin_memcpy(&b, w1 + p * 4, sizeof b);
        __builtin_memcpy(&e, w2 + p * 4, sizeof e);
        __builtin_memcpy(&dst, d, sizeof dst);
        const F src = a * next + b * cur + e * prev;
        const F r = src + dst * (1.f - __builtin_shuffle(src, alpha));
        __builtin_memcpy(d, &r, sizeof r);
    }
}

// One output row of compositeUpsampled over [x0, x1): v and lit hold the weighed source row, column
// c at c - base. With eight lanes, two output pixels of one source column go together; every lane
// sees the same operations in the same order either way, so the pixels do not depend on the machine.
template <int Lanes>
[[gnu::always_inline]] inline void compositeRowIn(float* d, const float* v, const std::uint8_t* lit, int base,
                                                  const DoublingTaps& taps, int x0, int x1) {
    const int n = taps.levels(), mask = taps.phases() - 1;
    for (int k = x0 >> n; k <= (x1 - 1) >> n; ++k) {
        const int i = k - base;
        int p = std::max(x0 - (k << n), 0);
        const int p1 = std::min(x1 - (k << n), mask + 1);
        if (!(lit[i - 1] | lit[i] | lit[i + 1])) {  // clear all around: nothing to add
            d += (p1 - p) * 4;
            continue;
        }
        const float* c = v + std::size_t(i) * 4;
        if constexpr (Lanes > 4) compositePhases<Lanes>(d, c, taps, p, p1);
        compositePhases<4>(d, c, taps, p, p1);
    }
}

// compositeRowIn two output pixels a vector, for processors with AVX2 (see Cpu.h).
void compositeRowAvx2(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps, int x0,
                      int x1);

}  // namespace quelm::detail
