#include "canvas/engine/Rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "canvas/engine/ThreadScratch.h"

namespace quelm::detail {

Rasterizer& Rasterizer::local() {
    static thread_local ThreadScratch<Rasterizer> r;
    return r.get();
}

void Rasterizer::begin(IntRect area, bool monotone) {
    area_ = area;
    w_ = std::max(0, area.width());
    h_ = std::max(0, area.height());
    stride_ = w_ + 2;
    const std::size_t need = std::size_t(stride_) * std::max(h_, 0);
    if (acc_.size() < need) acc_.resize(need, 0.f);
    narrow_ = stride_ <= 64;
    monotone_ = monotone && !narrow_;
    if (narrow_) rowMask_.assign(std::size_t(h_), 0);
    if (monotone_) rowRuns_.assign(std::size_t(h_), RowRuns{{stride_, stride_}, {-1, -1}});
    touches_.clear();
}

bool isMonotoneContour(std::span<const Point> points) {
    // Count the turns between going down and going up, round the closed contour.
    int turns = 0, last = 0, first = 0;
    const Point* prev = points.empty() ? nullptr : &points.back();  // the closing edge first
    for (const Point& p : points) {
        const double dy = p.y - prev->y;
        prev = &p;
        const int dir = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        if (dir == 0) continue;
        if (first == 0) first = dir;
        if (last != 0 && dir != last && ++turns > 2) return false;
        last = dir;
    }
    if (last != 0 && first != last) ++turns;  // closing the loop
    return turns <= 2;
}

// Adds the signed area of the segment (x0,y0)->(x1,y1), y0 < y1 in the area's coordinates, with
// direction `dir` implied by the caller's ordering (+1 going down). Every pixel row it crosses gets
// the trapezoid areas to the segment's right, as differences along the row.
[[gnu::always_inline]] inline void Rasterizer::accumulate(float x0, float y0, float x1, float y1) {
    if (narrow_)
        accumulateNoting<Noting::narrow>(x0, y0, x1, y1);
    else if (monotone_)
        accumulateNoting<Noting::monotone>(x0, y0, x1, y1);
    else
        accumulateNoting<Noting::sorted>(x0, y0, x1, y1);
}

template <Rasterizer::Noting mode>
[[gnu::always_inline]] inline void Rasterizer::accumulateNoting(float x0, float y0, float x1, float y1) {
    float dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    const int down = dir > 0;
    if (!(y1 > y0)) return;  // flat once in float (a hair off level in double): no area, and no 0/0
    // Locals, not members: the stores into the rows below could otherwise alias them, and each row
    // would load them again.
    float* const acc = acc_.data();
    const std::size_t stride = std::size_t(stride_);
    const float w = float(w_);
    std::uint64_t* const masks = rowMask_.data();
    RowRuns* const runs = rowRuns_.data();
    auto touch = [&](int y, int from, int to) {
        if constexpr (mode == Noting::narrow) {
            masks[std::size_t(y)] |= (2ull << to) - (1ull << from);  // bits from..to (to < 64)
        } else if constexpr (mode == Noting::monotone) {
            RowRuns& r = runs[std::size_t(y)];
            r.x0[down] = std::min(r.x0[down], from);
            r.x1[down] = std::max(r.x1[down], to);
        } else {
            touches_.push_back({y, from, to});
        }
    };
    const float dxdy = (x1 - x0) / (y1 - y0);
    const int ys = std::max(0, int(y0));
    const int ye = std::min(h_, int(y1) + (float(int(y1)) < y1 ? 1 : 0));
    // Most edges lie well within the area: their rows need no clamping. A pixel of margin holds the
    // drift of the stepped x within the row: under a quarter of a pixel over 256 rows (half a float
    // step a row, at most 2^-10 below 16384); longer edges are clamped.
    const bool within = std::min(x0, x1) >= 1 && std::max(x0, x1) <= w - 1 && ye - ys <= 256;
    auto rows = [&](auto clamped) {
        float x = x0;
        for (int y = ys; y < ye; ++y) {
            float* row = acc + std::size_t(y) * stride;
            const float dy = std::min(float(y + 1), y1) - std::max(float(y), y0);
            const float xnext = x + dxdy * dy;
            const float d = dy * dir;
            float xl = x, xr = xnext;
            if (xl > xr) std::swap(xl, xr);
            if constexpr (decltype(clamped)::value) {
                xl = std::clamp(xl, 0.f, w);
                xr = std::clamp(xr, 0.f, w);
            }
            // Both are >= 0 here, so truncation is floor (and much cheaper than std::floor on SSE2).
            const int xli = int(xl);
            const float xlf = float(xli);
            const int xri = int(xr) + (float(int(xr)) < xr ? 1 : 0);
            if (xri <= xli + 1) {
                const float xmf = 0.5f * (xl + xr) - xlf;
                row[xli] += d - d * xmf;
                row[xli + 1] += d * xmf;
                touch(y, xli, xli + 1);
            } else {
                const float s = 1.f / (xr - xl);
                const float x0f = xl - xlf;
                const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
                const float x1f = xr - float(xri) + 1;
                const float am = 0.5f * s * x1f * x1f;
                row[xli] += d * a0;
                if (xri == xli + 2) {
                    row[xli + 1] += d * (1 - a0 - am);
                } else {
                    const float a1 = s * (1.5f - x0f);
                    row[xli + 1] += d * (a1 - a0);
                    for (int xi = xli + 2; xi < xri - 1; ++xi) row[xi] += d * s;
                    const float a2 = a1 + float(xri - xli - 3) * s;
                    row[xri - 1] += d * (1 - a2 - am);
                }
                row[xri] += d * am;
                touch(y, xli, xri);
            }
            x = xnext;
        }
    };
    if (within)
        rows(std::false_type{});
    else
        rows(std::true_type{});
}

void Rasterizer::addContour(std::span<const Point> points) {
    if (points.size() < 2 || w_ <= 0 || h_ <= 0) return;
    const double top = area_.y0, bottom = area_.y1;
    Point prev = points.back();  // the closing edge first
    for (const Point& p : points) {
        if (!((prev.y < top && p.y < top) || (prev.y > bottom && p.y > bottom))) addLine(prev.x, prev.y, p.x, p.y);
        prev = p;
    }
}

void Rasterizer::addContourWithin(std::span<const Point> points) {
    if (points.size() < 2 || w_ <= 0 || h_ <= 0) return;
    const double ox = area_.x0, oy = area_.y0;
    float px = float(points.back().x - ox), py = float(points.back().y - oy);
    for (const Point& p : points) {
        const float x = float(p.x - ox), y = float(p.y - oy);
        accumulate(px, py, x, y);
        px = x;
        py = y;
    }
}

inline void Rasterizer::addLine(double x0, double y0, double x1, double y1) {
    // Relative to the area.
    x0 -= area_.x0;
    x1 -= area_.x0;
    y0 -= area_.y0;
    y1 -= area_.y0;
    if (y0 == y1) return;
    if (x0 >= 0 && x1 >= 0 && x0 <= w_ && x1 <= w_ && y0 >= 0 && y1 >= 0 && y0 <= h_ && y1 <= h_) {
        accumulate(float(x0), float(y0), float(x1), float(y1));  // inside (and so finite): nothing to clip
        return;
    }
    addClippedLine(x0, y0, x1, y1);
}

void Rasterizer::addClippedLine(double x0, double y0, double x1, double y1) {
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) return;
    // Clip vertically to the rows.
    const double top = 0, bottom = h_;
    if ((y0 <= top && y1 <= top) || (y0 >= bottom && y1 >= bottom)) return;
    auto xAtY = [&](double y) { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); };
    double ya = y0, yb = y1, xa = x0, xb = x1;
    if (ya > yb) {
        std::swap(ya, yb);
        std::swap(xa, xb);
    }
    if (ya < top) {
        xa = xAtY(top);
        ya = top;
    }
    if (yb > bottom) {
        xb = xAtY(bottom);
        yb = bottom;
    }
    const bool down = y1 > y0;
    // Clip horizontally: left of the area counts as a vertical edge on its left side (it still
    // winds every pixel to its right); right of the area is dropped.
    const double right = w_;
    auto emit = [&](double px0, double py0, double px1, double py1) {
        if (py0 == py1) return;
        if (down)
            accumulate(float(px0), float(py0), float(px1), float(py1));
        else
            accumulate(float(px1), float(py1), float(px0), float(py0));
    };
    auto yAtX = [&](double x) { return ya + (yb - ya) * ((x - xa) / (xb - xa)); };
    // Split the (ya..yb) segment at x = 0 and x = right.
    double cuts[4] = {ya, yb, ya, yb};
    int n = 2;
    if ((xa < 0) != (xb < 0) && xa != xb) cuts[n++] = yAtX(0);
    if ((xa > right) != (xb > right) && xa != xb) cuts[n++] = yAtX(right);
    std::sort(cuts, cuts + n);
    for (int i = 0; i + 1 < n; ++i) {
        const double s0 = cuts[i], s1 = cuts[i + 1];
        if (s1 <= s0) continue;
        const double mid = xa + (xb - xa) * (((s0 + s1) / 2 - ya) / (yb - ya));
        if (mid >= right) continue;
        double p0 = xa + (xb - xa) * ((s0 - ya) / (yb - ya));
        double p1 = xa + (xb - xa) * ((s1 - ya) / (yb - ya));
        if (mid <= 0) {
            p0 = p1 = 0;
        }
        p0 = std::clamp(p0, 0.0, right);
        p1 = std::clamp(p1, 0.0, right);
        emit(p0, s0, p1, s1);
    }
}

namespace {

// Coverage below this is left out of constant runs.
constexpr float kEpsilon = 1.f / 8192;
// Thin shapes touch a new stretch of the canvas on every row: ask for it a few rows ahead.
constexpr int kPrefetchRows = 4;

}  // namespace

void Rasterizer::sweep(SpanSink& sink) {
    if (narrow_) {
        sweepNarrow(sink);
    } else if (monotone_) {
        sweepMonotone(sink);
    } else {
        sweepSorted(sink);
    }
}

[[gnu::always_inline]] inline void Rasterizer::spanGroup(SpanSink& sink, int y, float& runningSum, int& x, int a,
                                                         int b) {
    const int py = area_.y0 + y;
    float sum = runningSum;  // a local: through the reference it would go to memory and back every cell
    if (a > x) {
        const float c = std::min(1.f, std::abs(sum));
        if (c > kEpsilon) sink.span(py, area_.x0 + x, a - x, nullptr, c);
    }
    a = std::max(a, x);
    float* row = acc_.data() + std::size_t(y) * stride_;
    float* cov = cov_.data();
    const int visibleEnd = std::min(b + 1, w_);
    int i = a;
    for (; i < visibleEnd; ++i) {
        sum += row[i];
        row[i] = 0;
        cov[i - a] = std::min(1.f, std::abs(sum));
    }
    for (; i <= b; ++i) {  // cells past the right edge: just keep the buffer clean
        sum += row[i];
        row[i] = 0;
    }
    if (visibleEnd > a) sink.span(py, area_.x0 + a, visibleEnd - a, cov, 1.f);
    runningSum = sum;
    x = b + 1;
}

[[gnu::always_inline]] inline void Rasterizer::spanRest(SpanSink& sink, int y, float sum, int x) {
    if (x >= w_) return;
    const float c = std::min(1.f, std::abs(sum));
    if (c > kEpsilon) sink.span(area_.y0 + y, area_.x0 + x, w_ - x, nullptr, c);
}

void Rasterizer::sweepSorted(SpanSink& sink) {
    if (touches_.empty()) return;
    // Bucket the touched cell ranges by row (counting sort), then walk each row left to right.
    rowStart_.assign(std::size_t(h_) + 1, 0);
    for (const Touch& t : touches_) ++rowStart_[t.y + 1];
    for (int y = 0; y < h_; ++y) rowStart_[y + 1] += rowStart_[y];
    sorted_.resize(touches_.size());
    {
        std::vector<int>& fill = rowStart_;
        // Scatter using a moving cursor per row; restore the starts afterwards.
        for (const Touch& t : touches_) sorted_[fill[t.y]++] = t;
        for (int y = h_; y > 0; --y) fill[y] = fill[y - 1];
        fill[0] = 0;
    }
    if (cov_.size() < std::size_t(stride_)) cov_.resize(stride_);
    const bool prefetch = h_ > 2 * kPrefetchRows;
    for (int y = 0; y < h_; ++y) {
        if (prefetch && y + kPrefetchRows < h_) {
            const int ahead = y + kPrefetchRows;
            for (int i = rowStart_[ahead]; i < rowStart_[ahead + 1]; ++i)
                sink.prefetch(area_.y0 + ahead, area_.x0 + sorted_[i].x0);
        }
        Touch* begin = sorted_.data() + rowStart_[y];
        Touch* end = sorted_.data() + rowStart_[y + 1];
        if (begin == end) continue;
        std::sort(begin, end, [](const Touch& a, const Touch& b) { return a.x0 < b.x0; });
        float sum = 0;
        int x = 0;  // next cell not yet summed
        for (Touch* t = begin; t != end;) {
            const int a = t->x0;
            int b = t->x1;
            for (++t; t != end && t->x0 <= b + 1; ++t) b = std::max(b, t->x1);
            spanGroup(sink, y, sum, x, a, b);
        }
        spanRest(sink, y, sum, x);
    }
    touches_.clear();
}

// The same walk as sweepSorted, with each row's touched cells read off its mask: a run of set bits
// is a group of touching or adjacent ranges.
void Rasterizer::sweepNarrow(SpanSink& sink) {
    if (cov_.size() < std::size_t(stride_)) cov_.resize(stride_);
    const bool prefetch = h_ > 2 * kPrefetchRows;
    for (int y = 0; y < h_; ++y) {
        if (prefetch && y + kPrefetchRows < h_) {
            const std::uint64_t ahead = rowMask_[std::size_t(y + kPrefetchRows)];
            if (ahead) sink.prefetch(area_.y0 + y + kPrefetchRows, area_.x0 + std::countr_zero(ahead));
        }
        std::uint64_t m = rowMask_[std::size_t(y)];
        if (!m) continue;
        float sum = 0;
        int x = 0;  // next cell not yet summed
        while (m) {
            const int a = std::countr_zero(m);
            const int b = a + std::countr_one(m >> a) - 1;
            m = b >= 63 ? 0 : m & (~0ull << (b + 1));
            spanGroup(sink, y, sum, x, a, b);
        }
        spanRest(sink, y, sum, x);
    }
}

// The same walk as sweepSorted, with each row's touched cells in its two runs: one group where they
// touch or meet, else two with the constant run between.
void Rasterizer::sweepMonotone(SpanSink& sink) {
    if (cov_.size() < std::size_t(stride_)) cov_.resize(stride_);
    const bool prefetch = h_ > 2 * kPrefetchRows;
    for (int y = 0; y < h_; ++y) {
        if (prefetch && y + kPrefetchRows < h_) {
            const RowRuns& ahead = rowRuns_[std::size_t(y + kPrefetchRows)];
            const int x = std::min(ahead.x0[0], ahead.x0[1]);
            if (x < stride_) sink.prefetch(area_.y0 + y + kPrefetchRows, area_.x0 + x);
        }
        const RowRuns& r = rowRuns_[std::size_t(y)];
        const bool up = r.x0[0] <= r.x1[0], down = r.x0[1] <= r.x1[1];
        if (!up && !down) continue;
        int a0 = r.x0[0], b0 = r.x1[0], a1 = r.x0[1], b1 = r.x1[1];
        if (!up || (down && a1 < a0)) {
            std::swap(a0, a1);
            std::swap(b0, b1);
        }
        float sum = 0;
        int x = 0;  // next cell not yet summed
        if (!(up && down)) {
            spanGroup(sink, y, sum, x, a0, b0);
        } else if (a1 <= b0 + 1) {
            spanGroup(sink, y, sum, x, a0, std::max(b0, b1));
        } else {
            spanGroup(sink, y, sum, x, a0, b0);
            spanGroup(sink, y, sum, x, a1, b1);
        }
        spanRest(sink, y, sum, x);
    }
}

}  // namespace quelm::detail
