#pragma once

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/Vectors.h"

namespace quelm::detail {

// Runs of one premultiplied colour s: `fill` sets n pixels to it, `over` lays it over them
// (d = s + d·(1 − s.a), rounded as over() rounds it), four pixels a vector.
struct SolidRunPainters {
    void (*fill)(float* d, int n, const float* s);
    void (*over)(float* d, int n, const float* s);
};

const SolidRunPainters* solidRunPaintersAvx512();

// Runs at least this long go to the wide painters: long runs of one colour (a band of sky, a
// scanline, the inside of a large shape) are bound by their stores.
inline constexpr int kWideSolidRun = 8;

inline const SolidRunPainters* wideSolidRunPainters() {
    static const SolidRunPainters* const chosen = simd::useAvx512() ? solidRunPaintersAvx512() : nullptr;
    return chosen;
}

// n pixels of colour s laid source-over at coverage k: plain stores where that covers opaquely.
[[gnu::always_inline]] inline void paintSolidRun(float* d, int n, Px s, float k, bool opaque) {
    const bool fills = opaque && k >= 1;
    const Px sk = fills ? s : s * Px::splat(k);
    if (n >= kWideSolidRun) {
        if (const SolidRunPainters* wide = wideSolidRunPainters()) {
            alignas(16) float c[4];
            sk.store(c);
            (fills ? wide->fill : wide->over)(d, n, c);
            return;
        }
    }
    if (fills) {
        for (int i = 0; i < n; ++i) s.store(d + i * 4);
        return;
    }
    for (int i = 0; i < n; ++i) over(d + i * 4, sk);
}

}  // namespace quelm::detail
