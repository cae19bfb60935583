/*
 * Turns closed contours and rectangles into coverage spans for a SpanSink, either on the calling
 * thread or split into bands of rows across the thread pool when the area is large enough.
 * rasterize gives each band a thread-local Rasterizer begun on that band and feeds it every
 * contour. rectSpans works out the column coverage once with AxisCover and scales it by each row's
 * vertical coverage. paintPolylinesNow and paintRectNow first flush what the target has recorded,
 * then paint through a Painter straight away.
 */
#include "canvas/engine/Fill.h"

#include <algorithm>
#include <cmath>

#include "canvas/engine/Commands.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/ThreadScratch.h"

namespace quelm::detail {

namespace {

// Below this many pixels a fill runs on the calling thread: handing off costs more than it saves.
constexpr long long kParallelArea = 32 * 1024;
// Rows in one band; worthSplitting asks for at least two bands.
constexpr int kBandRows = 16;

// Needs a pool of more than one thread, at least kParallelArea pixels and two bands of height: a
// 300×100 area (30000 pixels) stays on the calling thread even though it spans seven bands.
bool worthSplitting(ThreadPool* pool, IntRect area) {
    return pool && pool->threadCount() > 1 && area.area() >= kParallelArea && area.height() >= 2 * kBandRows;
}

// Contour c spans points [begin(c), ends[c]).
void addContours(Rasterizer& r, const Polylines& poly) {
    for (std::size_t c = 0; c < poly.ends.size(); ++c) {
        const int b = poly.begin(c);
        r.addContour(std::span(poly.points).subspan(std::size_t(b), std::size_t(poly.ends[c] - b)));
    }
}

}  // namespace

// Three slots per thread; `which` is clamped, so 5 gets slot 2 and -1 gets slot 0.
Polylines& scratchPolylines(int which) {
    static thread_local ThreadScratch<std::array<Polylines, 3>> p;
    return p.get()[std::size_t(std::clamp(which, 0, 2))];
}

void rasterize(ThreadPool* pool, const Polylines& poly, IntRect area, SpanSink& sink) {
    if (area.empty()) return;
    if (!worthSplitting(pool, area)) {
        Rasterizer& r = Rasterizer::local();
        r.begin(area);
        addContours(r, poly);
        r.sweep(sink);
        return;
    }
    // Rounded up: a height of 40 makes 3 bands, the last holding only rows 32 to 39.
    const int bands = (area.height() + kBandRows - 1) / kBandRows;
    // Painted at once, not paced as a flush is: the pool may still be limited to the few threads the
    // last flush needed.
    pool->parallelForOnAll(bands, [&](int b0, int b1) {
        // One call gets bands [b0, b1); min against y1 trims the last band to the area.
        const IntRect part{area.x0, area.y0 + b0 * kBandRows, area.x1, std::min(area.y1, area.y0 + b1 * kBandRows)};
        Rasterizer& r = Rasterizer::local();
        r.begin(part);
        addContours(r, poly);
        r.sweep(sink);
    });
}

void rectSpans(ThreadPool* pool, double x0, double y0, double x1, double y1, IntRect area, SpanSink& sink) {
    // Narrowed to the rectangle's rounded-out pixels; if nothing is left, nothing is painted.
    area = area.intersected(roundOut(x0, y0, x1, y1));
    if (area.empty()) return;
    // As AxisCover does for x: edges more than a pixel beyond the area are pulled in, which
    // changes no coverage inside it.
    y0 = std::max(y0, area.y0 - 1.0);
    y1 = std::min(y1, area.y1 + 1.0);
    const AxisCover cols(x0, x1, area.x0, area.x1);
    // The narrow path can use a fixed buffer because the first pixel, the full ones and the last
    // never total more than area.width(): x0 = 2.25, x1 = 5.5 over columns 2 to 5 gives {0.75, 1,
    // 1, 0.5}, one span at column 2.
    if (area.width() <= 64) {
        // Small: one span a row, after asking for all its rows at once.
        float cov[64];
        for (int y = area.y0; y < area.y1; ++y) sink.prefetch(y, area.x0);
        for (int y = area.y0; y < area.y1; ++y) {
            const float cy = Clip::axisCoverage(y0, y1, y);
            // Skips rows of zero or NaN coverage.
            if (!(cy > 0)) continue;
            int i = 0;
            if (cols.hasFirst) cov[i++] = cols.firstCover;
            for (int x = cols.full0; x < cols.full1; ++x) cov[i++] = 1;
            if (cols.hasLast) cov[i++] = cols.lastCover;
            sink.span(y, area.x0, i, cov, cy);
        }
        return;
    }
    // Wide rows: up to three spans of uniform coverage (null coverage, the scale carries it), with
    // no buffer.
    auto rows = [&](int r0, int r1) {
        for (int y = area.y0 + r0; y < area.y0 + r1; ++y) {
            const float cy = Clip::axisCoverage(y0, y1, y);
            if (!(cy > 0)) continue;
            if (cols.hasFirst) sink.span(y, cols.first, 1, nullptr, cy * cols.firstCover);
            if (cols.full1 > cols.full0) sink.span(y, cols.full0, cols.full1 - cols.full0, nullptr, cy);
            if (cols.hasLast) sink.span(y, cols.last, 1, nullptr, cy * cols.lastCover);
        }
    };
    if (!worthSplitting(pool, area)) {
        rows(0, area.height());
        return;
    }
    pool->parallelForOnAll(area.height(), rows, kBandRows);  // at once, as rasterize
}

void paintPolylinesNow(Target& t, const Clip* clip, const Polylines& poly, const Shader& shader, Blend blend,
                       float coverageScale) {
    // Flushed first so that a shader reading pixels sees every earlier draw.
    flush(t);
    double x0, y0, x1, y1;
    if (!poly.bounds(x0, y0, x1, y1)) return;
    const IntRect area = t.prepare(roundOut(x0, y0, x1, y1).intersected(drawBounds(t, clip)));
    if (area.empty()) return;
    t.back();
    Painter painter(t, clip, shader, blend, coverageScale);
    rasterize(t.pool, poly, area, painter);
}

void paintRectNow(Target& t, const Clip* clip, double x0, double y0, double x1, double y1, const Shader& shader) {
    // An empty, inverted or NaN rectangle returns before flushing, so it costs nothing.
    if (!(x1 > x0 && y1 > y0)) return;
    flush(t);
    const IntRect area = t.prepare(roundOut(x0, y0, x1, y1).intersected(drawBounds(t, clip)));
    if (area.empty()) return;
    t.back();
    Painter painter(t, clip, shader);
    rectSpans(t.pool, x0, y0, x1, y1, area, painter);
}

}  // namespace quelm::detail
