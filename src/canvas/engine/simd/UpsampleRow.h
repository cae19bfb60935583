#pragma once

#include <algorithm>
#include <cstdint>

#include "canvas/engine/Upsampling.h"
#include "canvas/engine/simd/Vectors.h"

namespace quelm::detail {

// Source column k's share of output pixels [x0, x1), `level` doublings up: its index in the weighed
// row (i), the phases it covers [p, p1), and whether it is clear all around, with nothing to add.
struct ColumnShare {
    int i, p, p1;
    bool clear;
};
[[gnu::always_inline]] inline ColumnShare columnShare(const std::uint8_t* lit, int base, int level, int k, int x0,
                                                      int x1) {
    const int i = k - base;
    return {i, std::max(x0 - (k << level), 0), std::min(x1 - (k << level), 1 << level),
            !(lit[i - 1] | lit[i] | lit[i + 1])};
}

// Passes the n output pixels of a clear column at d (clearing them when OverClear).
template <bool OverClear>
[[gnu::always_inline]] inline void passClear(float*& d, int n) {
    if constexpr (OverClear) std::fill_n(d, n * 4, 0.f);
    d += n * 4;
}

// The three source pixels of column c (its weighed pixel and its neighbours), each repeated across
// the lanes in registers: built through memory instead, each wide load would wait for the narrow
// stores before it.
#define QUELM_REPEAT_COLUMN(c, next, cur, prev)                                   \
    Floats4 next##4, cur##4, prev##4;                                             \
    __builtin_memcpy(&next##4, (c) + 4, sizeof next##4);                          \
    __builtin_memcpy(&cur##4, (c), sizeof cur##4);                                \
    __builtin_memcpy(&prev##4, (c)-4, sizeof prev##4);                            \
    F next, cur, prev;                                                            \
    if constexpr (Lanes == 4) {                                                   \
        next = next##4, cur = cur##4, prev = prev##4;                             \
    } else {                                                                      \
        static_assert(Lanes == 8, "four or eight lanes");                         \
        next = __builtin_shufflevector(next##4, next##4, 0, 1, 2, 3, 0, 1, 2, 3); \
        cur = __builtin_shufflevector(cur##4, cur##4, 0, 1, 2, 3, 0, 1, 2, 3);    \
        prev = __builtin_shufflevector(prev##4, prev##4, 0, 1, 2, 3, 0, 1, 2, 3); \
    }

// Lanes / 4 output pixels at d: the three taps at weights a, b, e, then source-over (over clear
// pixels, whatever d holds, when OverClear).
#define QUELM_TAP_AND_BLEND(d, a, b, e)                                  \
    do {                                                                 \
        F dst{};                                                         \
        if constexpr (!OverClear) __builtin_memcpy(&dst, d, sizeof dst); \
        const F src = (a)*next + (b)*cur + (e)*prev;                     \
        const F r = src + dst * (1.f - __builtin_shuffle(src, alpha));   \
        __builtin_memcpy(d, &r, sizeof r);                               \
    } while (0)

// Which lane of a pixel's four holds its alpha, for each lane.
#define QUELM_ALPHA_LANES(alpha)     \
    typename Vec<Lanes>::Ints alpha; \
    for (int l = 0; l < Lanes; ++l) alpha[l] = l / 4 * 4 + 3;

// Output pixels [p, p1) of one source column (c: its weighed pixel), Lanes / 4 at a time. Kept in
// one body: vectors wider than the baseline must not cross a call.
template <int Lanes, bool OverClear>
[[gnu::always_inline]] inline void compositePhases(float*& d, const float* c, const DoublingTaps& taps, int& p,
                                                   int p1) {
    using F = typename Vec<Lanes>::Floats;
    QUELM_ALPHA_LANES(alpha)
    QUELM_REPEAT_COLUMN(c, next, cur, prev)
    const float *w0 = taps.weights(0), *w1 = taps.weights(1), *w2 = taps.weights(2);
    for (; p + Lanes / 4 <= p1; p += Lanes / 4, d += Lanes) {
        F a, b, e;
        __builtin_memcpy(&a, w0 + p * 4, sizeof a);
        __builtin_memcpy(&b, w1 + p * 4, sizeof b);
        __builtin_memcpy(&e, w2 + p * 4, sizeof e);
        QUELM_TAP_AND_BLEND(d, a, b, e);
    }
}

// compositeRowIn at a level known when compiled: a whole column is a loop of fixed length, and at
// the low levels, where a column is only a few pixels wide, its weights stay in registers from one
// column to the next. Columns cut by the row's ends take the general path.
template <int Lanes, int Level, bool OverClear>
[[gnu::always_inline]] inline void compositeRowAt(float* d, const float* v, const std::uint8_t* lit, int base,
                                                  const DoublingTaps& taps, int x0, int x1) {
    using F = typename Vec<Lanes>::Floats;
    QUELM_ALPHA_LANES(alpha)
    constexpr int phases = 1 << Level, steps = phases / (Lanes / 4);
    constexpr bool held = steps <= 4;  // more would not stay in registers
    static_assert(steps >= 1, "a vector a column at least");
    F wa[held ? steps : 1], wb[held ? steps : 1], we[held ? steps : 1];
    const float *w0 = taps.weights(0), *w1 = taps.weights(1), *w2 = taps.weights(2);
    if constexpr (held) {
        for (int s = 0; s < steps; ++s) {
            __builtin_memcpy(&wa[s], w0 + s * Lanes, sizeof(F));
            __builtin_memcpy(&wb[s], w1 + s * Lanes, sizeof(F));
            __builtin_memcpy(&we[s], w2 + s * Lanes, sizeof(F));
        }
    }
    for (int k = x0 >> Level; k <= (x1 - 1) >> Level; ++k) {
        auto [i, p, p1, clear] = columnShare(lit, base, Level, k, x0, x1);
        if (clear) {
            passClear<OverClear>(d, p1 - p);
            continue;
        }
        const float* c = v + std::size_t(i) * 4;
        if (p == 0 && p1 == phases) {
            QUELM_REPEAT_COLUMN(c, next, cur, prev)
            for (int s = 0; s < steps; ++s, d += Lanes) {
                if constexpr (held) {
                    QUELM_TAP_AND_BLEND(d, wa[s], wb[s], we[s]);
                } else {
                    F a, b, e;
                    __builtin_memcpy(&a, w0 + s * Lanes, sizeof a);
                    __builtin_memcpy(&b, w1 + s * Lanes, sizeof b);
                    __builtin_memcpy(&e, w2 + s * Lanes, sizeof e);
                    QUELM_TAP_AND_BLEND(d, a, b, e);
                }
            }
            continue;
        }
        if constexpr (Lanes > 4) compositePhases<Lanes, OverClear>(d, c, taps, p, p1);
        compositePhases<4, OverClear>(d, c, taps, p, p1);
    }
}

#undef QUELM_TAP_AND_BLEND
#undef QUELM_ALPHA_LANES
#undef QUELM_REPEAT_COLUMN

// One output row of compositeUpsampled over [x0, x1): v and lit hold the weighed source row, column
// c at c - base. With eight lanes, two output pixels of one source column go together; every lane
// sees the same operations in the same order either way, so the pixels do not depend on the machine.
template <int Lanes, bool OverClear>
[[gnu::always_inline]] inline void compositeRowIn(float* d, const float* v, const std::uint8_t* lit, int base,
                                                  const DoublingTaps& taps, int x0, int x1) {
    const int n = taps.levels();
    // The levels blurs use, each with loops of its own length.
    switch (n) {
        case 1: return compositeRowAt<Lanes, 1, OverClear>(d, v, lit, base, taps, x0, x1);
        case 2: return compositeRowAt<Lanes, 2, OverClear>(d, v, lit, base, taps, x0, x1);
        case 3: return compositeRowAt<Lanes, 3, OverClear>(d, v, lit, base, taps, x0, x1);
        case 4: return compositeRowAt<Lanes, 4, OverClear>(d, v, lit, base, taps, x0, x1);
        case 5: return compositeRowAt<Lanes, 5, OverClear>(d, v, lit, base, taps, x0, x1);
        case 6: return compositeRowAt<Lanes, 6, OverClear>(d, v, lit, base, taps, x0, x1);
        default: break;
    }
    for (int k = x0 >> n; k <= (x1 - 1) >> n; ++k) {
        auto [i, p, p1, clear] = columnShare(lit, base, n, k, x0, x1);
        if (clear) {
            passClear<OverClear>(d, p1 - p);
            continue;
        }
        const float* c = v + std::size_t(i) * 4;
        if constexpr (Lanes > 4) compositePhases<Lanes, OverClear>(d, c, taps, p, p1);
        compositePhases<4, OverClear>(d, c, taps, p, p1);
    }
}

// compositeRowIn two output pixels a vector, for processors with AVX2 (see Cpu.h).
void compositeRowAvx2(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps, int x0,
                      int x1);
void compositeRowOverClearAvx2(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps,
                               int x0, int x1);
// The same four output pixels a vector, for processors with AVX-512, at the levels of two to eight
// doublings (a column is then whole vectors); false, having done nothing, at others.
bool compositeRowAvx512(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps, int x0,
                        int x1);
bool compositeRowOverClearAvx512(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps,
                                 int x0, int x1);

}  // namespace quelm::detail
