#pragma once

#include <cstddef>
#include <vector>

#include "canvas/engine/simd/Vectors.h"

namespace quelm::detail {

// A weighted sum of float rows: Σ w·(a + b) over pairs and Σ w·c over singles. Symmetric kernels
// pair their taps, which halves the multiplies; rows that add nothing are left out.
struct Taps {
    std::vector<const float*> pairA, pairB, single;
    std::vector<float> pairWeight, singleWeight;

    void clear() {
        pairA.clear();
        pairB.clear();
        single.clear();
        pairWeight.clear();
        singleWeight.clear();
    }
    // Either row may be null: nothing there.
    void add(const float* a, const float* b, float w) {
        if (a && b) {
            pairA.push_back(a);
            pairB.push_back(b);
            pairWeight.push_back(w);
        } else if (a || b) {
            single.push_back(a ? a : b);
            singleWeight.push_back(w);
        }
    }
};

// out[j] for j in [0, Count * Lanes) from elements [from + j] of the rows, held in registers until
// each output is written once. Vectors are copied in and out with memcpy: rows sit anywhere.
template <int Lanes, int Count>
[[gnu::always_inline]] inline void weightedBlock(float* out, const Taps& t, std::size_t from) {
    using V = typename Vec<Lanes>::Floats;
    V acc[Count] = {};
    for (std::size_t p = 0; p < t.pairWeight.size(); ++p) {
        const V w = V{} + t.pairWeight[p];
        for (int i = 0; i < Count; ++i) {
            V a, b;
            __builtin_memcpy(&a, t.pairA[p] + from + i * Lanes, sizeof a);
            __builtin_memcpy(&b, t.pairB[p] + from + i * Lanes, sizeof b);
            acc[i] += w * (a + b);
        }
    }
    for (std::size_t s = 0; s < t.singleWeight.size(); ++s) {
        const V w = V{} + t.singleWeight[s];
        for (int i = 0; i < Count; ++i) {
            V c;
            __builtin_memcpy(&c, t.single[s] + from + i * Lanes, sizeof c);
            acc[i] += w * c;
        }
    }
    for (int i = 0; i < Count; ++i) {
        const V v = acc[i];
        __builtin_memcpy(out + i * Lanes, &v, sizeof v);
    }
}

// Eight accumulators of Lanes floats; n is a whole number of pixels (four floats).
template <int Lanes>
[[gnu::always_inline]] inline void weightedSumIn(float* out, const Taps& t, std::size_t from, std::size_t n) {
    constexpr std::size_t kStep = 8 * Lanes;
    std::size_t j = 0;
    for (; j + kStep <= n; j += kStep) weightedBlock<Lanes, 8>(out + j, t, from + j);
    for (; j + Lanes <= n; j += Lanes) weightedBlock<Lanes, 1>(out + j, t, from + j);
    if (j < n) weightedBlock<4, 1>(out + j, t, from + j);
}

// The same sums eight floats a vector, for processors with AVX2 (see Cpu.h). Both widths round
// every product and sum alike (no FMA: the build keeps -ffp-contract=off), so the pixels do not
// depend on the machine.
void weightedSumAvx2(float* out, const Taps& t, std::size_t from, std::size_t n);

}  // namespace quelm::detail
