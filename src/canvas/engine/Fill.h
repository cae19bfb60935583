#pragma once

#include <algorithm>

#include "canvas/engine/Flatten.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/RenderTarget.h"

namespace quelm::detail {

// Where a draw may touch pixels: the clip's bounds within the target's limit.
inline IntRect drawBounds(const Target& t, const Clip* clip) {
    return clip ? clip->bounds().intersected(t.limit) : t.limit;
}

// Runs the rasterizer over `area` for the closed contours of `poly` (pixel coordinates), sending the
// spans to `sink`. Large areas split their rows across the pool.
void rasterize(ThreadPool* pool, const Polylines& poly, IntRect area, SpanSink& sink);

// How the interval [lo, hi) covers the pixels [from, to) of one axis, which lie within its rounded-out
// bounds: pixels [full0, full1) fully, the edge pixels `first` and `last` (the same pixel when the
// interval is that short) by firstCover and lastCover where they are within [from, to).
struct AxisCover {
    int first, last, full0, full1;
    float firstCover, lastCover;
    bool hasFirst, hasLast;
    AxisCover(double lo, double hi, int from, int to) {
        // Edges far outside only matter as "beyond it": keep them in integer range.
        lo = std::max(lo, from - 1.0);
        hi = std::min(hi, to + 1.0);
        // Truncation, corrected where it rounded the wrong way: std::floor and std::ceil are calls
        // into the maths library on SSE2.
        first = int(lo) - (double(int(lo)) > lo ? 1 : 0);
        last = int(hi) + (double(int(hi)) < hi ? 1 : 0) - 1;
        firstCover = last == first ? float(hi - lo) : float(first + 1 - lo);
        lastCover = float(hi - last);
        full0 = std::max(first + 1, from);
        full1 = std::min(last, to);
        hasFirst = first >= from;
        hasLast = last > first && last < to;
    }
};

// Spans of an axis-aligned rectangle with exact fractional edges.
void rectSpans(ThreadPool* pool, double x0, double y0, double x1, double y1, IntRect area, SpanSink& sink);

// Paints closed contours (pixel coordinates) or an axis-aligned pixel rectangle right away, after
// running what the target has recorded: for shaders that read other pixels (images, backdrops).
void paintPolylinesNow(Target& t, const Clip* clip, const Polylines& poly, const Shader& shader,
                       Blend blend = Blend::sourceOver, float coverageScale = 1);
void paintRectNow(Target& t, const Clip* clip, double x0, double y0, double x1, double y1, const Shader& shader);

// Thread-local polyline scratch, reused across draws.
Polylines& scratchPolylines(int which);

}  // namespace quelm::detail
