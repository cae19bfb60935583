#pragma once

#include "canvas/Flatten.h"
#include "canvas/Painter.h"
#include "canvas/RenderTarget.h"

namespace quelm::detail {

// Where a draw may touch pixels: the clip's bounds within the target's limit.
IntRect drawBounds(const Target& t, const Clip* clip);

// Runs the rasterizer over `area` for the closed contours of `poly` (pixel coordinates), sending the
// spans to `sink`. Large areas split their rows across the pool.
void rasterize(ThreadPool* pool, const Polylines& poly, IntRect area, SpanSink& sink);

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
