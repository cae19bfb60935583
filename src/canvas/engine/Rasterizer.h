#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "canvas/engine/RenderTarget.h"
#include "core/Geometry.h"

namespace quelm::detail {

// Receives coverage, row by row, left to right: pixels [x, x + n) of row y with coverage cov[i]
// (or the constant c when cov is null).
class SpanSink {
public:
    virtual void span(int y, int x, int n, const float* cov, float c) = 0;
    // A hint that pixels near (x, y) will be painted soon.
    virtual void prefetch(int /*y*/, int /*x*/) {}

protected:
    ~SpanSink() = default;
};

// Exact-area antialiased scanline rasterizer. Each edge adds its signed area to an accumulation
// buffer; a row's running sum is the winding-weighted coverage, and |sum| clamped to 1 gives the
// non-zero fill. Rows only visit the cells their edges touched: between them coverage is constant
// and goes out as one solid span, so large shapes cost their outline, not their area. Areas at most
// 62 pixels wide (most draws: dots, small discs, glyph-sized shapes) note the touched cells of a row
// as bits of one word, which needs no sorting. A single contour that only goes down and then up again
// (a convex shape, a stroked line) touches, in each row, one run of cells with its downward edges and
// one with its upward ones: those two runs are noted per row, which needs no sorting either.
class Rasterizer {
public:
    // `monotone`: what follows is one contour whose edges go down, then up (or up, then down), once
    // round (see isMonotoneContour).
    void begin(IntRect area, bool monotone = false);
    // A closed contour in pixel coordinates: the edges from each point to the next, and from the
    // last back to the first.
    void addContour(std::span<const Point> points);
    // The same, for a contour known to lie within the area: no edge needs clipping.
    void addContourWithin(std::span<const Point> points);
    void sweep(SpanSink& sink);

    static Rasterizer& local();  // one per thread

private:
    struct Touch {
        int y, x0, x1;  // cells [x0, x1] of row y (relative to the area)
    };
    struct RowRuns {
        int x0[2], x1[2];  // the cells touched by upward [0] and downward [1] edges; x0 > x1: none
    };
    void addLine(double x0, double y0, double x1, double y1);
    void addClippedLine(double x0, double y0, double x1, double y1);  // relative to the area
    void accumulate(float x0, float y0, float x1, float y1);
    // How touched cells are noted: the mode is fixed for a whole draw, so each edge's row loop is
    // compiled for one of them and keeps the buffers in registers.
    enum class Noting { narrow, monotone, sorted };
    template <Noting mode>
    void accumulateNoting(float x0, float y0, float x1, float y1);
    void sweepSorted(SpanSink& sink);
    void sweepNarrow(SpanSink& sink);
    void sweepMonotone(SpanSink& sink);
    // Row y's cells [a, b] one by one, after the constant run from x to a; x moves past b.
    void spanGroup(SpanSink& sink, int y, float& runningSum, int& x, int a, int b);
    // The constant run from x to the end of row y.
    void spanRest(SpanSink& sink, int y, float sum, int x);

    IntRect area_;
    int w_ = 0, h_ = 0, stride_ = 0;
    bool narrow_ = false;                 // a row (stride_ cells) fits the bits of one word
    bool monotone_ = false;               // not narrow, and one contour down and up once
    std::vector<RowRuns> rowRuns_;        // monotone: each row's two runs of touched cells
    std::vector<float> acc_;              // kept all zero between uses
    std::vector<std::uint64_t> rowMask_;  // narrow: the touched cells of each row
    std::vector<Touch> touches_;
    std::vector<Touch> sorted_;
    std::vector<int> rowStart_;
    std::vector<float> cov_;
};

// Whether the closed contour through `points` goes down and then up again just once round (level
// edges count with either): such a contour crosses each row at most twice.
bool isMonotoneContour(std::span<const Point> points);

}  // namespace quelm::detail
