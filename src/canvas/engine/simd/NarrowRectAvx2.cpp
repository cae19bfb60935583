/*
 * Paints an unclipped solid rectangle up to eight pixels wide into rows of premultiplied RGBA
 * floats, built for AVX2. narrowSolidRect sets each column's cover, weighColumns turns the colour
 * and a row cover into colour and keep vectors, and paintColumns lays them over a row. All the
 * full rows share one weighing.
 */
#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/NarrowRect.h"
#include "canvas/engine/simd/Vectors.h"

namespace quelm::detail {

namespace {

// Two pixels a vector; the last pixel of an odd width alone.
using Pixels2 = Floats8;
using Pixel1 = Floats4;

template <int Pairs>
[[gnu::always_inline]] inline void weighColumns(const Pixels2& s, const float* cover, float rowCover, Pixels2* colour,
                                                Pixels2* keep) {
    for (int v = 0; v < Pairs; ++v) {
        Pixels2 k, alpha;
        // Lane l belongs to pixel 2v + l/4, so for v = 1, lanes 4..7 take cover[3].
        for (int l = 0; l < 8; ++l) k[l] = rowCover * cover[v * 2 + l / 4];
        colour[v] = s * k;
        // Each pixel's weighed alpha is spread over its four lanes: lanes 0..3 take lane 3 and
        // lanes 4..7 take lane 7.
        for (int l = 0; l < 8; ++l) alpha[l] = colour[v][l / 4 * 4 + 3];
        keep[v] = 1.f - alpha;
    }
}

template <int Pairs>
[[gnu::always_inline]] inline void paintColumns(float* d, int n, const Pixels2* colour, const Pixels2* keep) {
    for (int v = 0; v < Pairs; ++v) {
        float* p = d + v * 8;
        if (2 * v + 2 <= n) {
            Pixels2 x;
            __builtin_memcpy(&x, p, sizeof x);
            x = colour[v] + x * keep[v];
            __builtin_memcpy(p, &x, sizeof x);
        } else if (2 * v < n) {  // the last pixel of an odd width
            Pixel1 x, c, k;
            __builtin_memcpy(&x, p, sizeof x);
            __builtin_memcpy(&c, &colour[v], sizeof c);
            __builtin_memcpy(&k, &keep[v], sizeof k);
            x = c + x * k;
            __builtin_memcpy(p, &x, sizeof x);
        }
    }
}

template <int Pairs>
QUELM_AVX2_BODY void narrowSolidRect(float* row, std::ptrdiff_t stride, const Command& c, IntRect area) {
    const AxisCover cols(c.x0, c.x1, area.x0, area.x1), rows(c.y0, c.y1, area.y0, area.y1);
    const int n = area.width();
    float cover[2 * Pairs];
    // Columns past n get cover 0, so the unused half of an odd width's last pair is weighed as
    // nothing.
    for (int i = 0; i < 2 * Pairs; ++i) cover[i] = i < n ? 1.f : 0.f;
    if (cols.hasFirst) cover[cols.first - area.x0] = cols.firstCover;
    if (cols.hasLast) cover[cols.last - area.x0] = cols.lastCover;
    Pixels2 s, colour[Pairs], keep[Pairs];
    for (int l = 0; l < 8; ++l) s[l] = c.solid[std::size_t(l % 4)];
    int y = area.y0;
    if (rows.hasFirst) {
        weighColumns<Pairs>(s, cover, rows.firstCover, colour, keep);
        paintColumns<Pairs>(row, n, colour, keep);
        ++y;
        row += stride;
    }
    if (y < rows.full1) {
        weighColumns<Pairs>(s, cover, 1.f, colour, keep);
        for (; y < rows.full1; ++y, row += stride) paintColumns<Pairs>(row, n, colour, keep);
    }
    if (rows.hasLast) {
        weighColumns<Pairs>(s, cover, rows.lastCover, colour, keep);
        paintColumns<Pairs>(row, n, colour, keep);
    }
}

}  // namespace

const NarrowPainter* narrowRectPaintersAvx2() {
    // Width w uses (w + 1) / 2 pairs: width 5 gets three, with the third painting pixel 4 alone,
    // and width 0 gets one pair that paints nothing because n is 0.
    static constexpr NarrowPainter painters[kNarrowRectColumns + 1] = {
        narrowSolidRect<1>, narrowSolidRect<1>, narrowSolidRect<1>, narrowSolidRect<2>, narrowSolidRect<2>,
        narrowSolidRect<3>, narrowSolidRect<3>, narrowSolidRect<4>, narrowSolidRect<4>};
    return painters;
}

}  // namespace quelm::detail
