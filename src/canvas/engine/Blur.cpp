#include "canvas/engine/Blur.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>

#include "canvas/engine/simd/Cpu.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/engine/simd/WeightedSum.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/ThreadScratch.h"

namespace quelm::detail {

namespace {

// Below this, a level's blur is cheap enough and the bilinear upsample still looks smooth.
constexpr double kLevelSigma = 2.0;
constexpr int kMaxLevels = 12;

// Row work splits across the pool only when there is enough of it: `workPerRow` counts about a
// third of a nanosecond (one tap of one output float of the Gaussian), so a job under some 50 µs
// runs inline, where waking the pool would cost more than it saves.
void forRows(ThreadPool& pool, int rows, long long workPerRow, const std::function<void(int, int)>& body) {
    const long long total = workPerRow * rows;
    if (total < 150000) {
        body(0, rows);
        return;
    }
    const int minChunk = int(std::max<long long>(1, 50000 / std::max<long long>(1, workPerRow)));
    pool.parallelFor(rows, body, minChunk);
}

int floorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Columns [lo, hi) of a row that hold anything but zeros (NaN counts); empty for a clear row.
struct Span {
    int lo = 0, hi = 0;
    bool empty() const { return hi <= lo; }
    Span united(Span o) const { return empty() ? o : o.empty() ? *this : Span{std::min(lo, o.lo), std::max(hi, o.hi)}; }
};

// The spans of the source rows one run of output rows reads, each found once. Blurred layers are
// mostly clear margins, and a weighted sum of zeros is exactly zero, so work stops at the spans.
class RowSpans {
public:
    RowSpans(const PixelBuffer& b, int y0, int y1) {
        const IntRect& r = b.rect;
        if (r.empty()) return;
        first_ = std::clamp(y0, r.y0, r.y1 - 1);
        const int last = std::clamp(y1 - 1, r.y0, r.y1 - 1);
        spans_.resize(std::size_t(std::max(0, last + 1 - first_)));
        for (int y = first_; y <= last; ++y) spans_[std::size_t(y - first_)] = scan(b.at(r.x0, y), r.x0, r.width());
    }
    Span at(int y) const {
        assert(y >= first_ && std::size_t(y - first_) < spans_.size());
        return spans_[std::size_t(y - first_)];
    }

private:
    static Span scan(const float* row, int x0, int width) {
        int lo = 0, hi = width;
        while (lo < hi && Px::load(row + std::size_t(lo) * 4).isZero()) ++lo;
        while (hi > lo && Px::load(row + std::size_t(hi - 1) * 4).isZero()) --hi;
        return {x0 + lo, x0 + hi};
    }
    int first_ = 0;
    std::vector<Span> spans_;
};

void weightedSum(float* out, const Taps& t, std::size_t from, std::size_t n) {
    if (simd::useAvx2()) {
        weightedSumAvx2(out, t, from, n);
    } else {
        weightedSumIn<4>(out, t, from, n);
    }
}

// One row of pixels over columns [x0, x0 + width), for the vertical sums a kernel works from.
struct Line {
    float* data;
    int x0;
    float* at(int x) const { return data + std::ptrdiff_t(x - x0) * 4; }
};

// Columns [from, to) of a line whose span `filled` holds the vertical sums: clear elsewhere within
// the source's columns [x0, x1); beyond them clear, or with clampToEdge a copy of the edge pixel.
void completeLine(const Line& line, int from, int to, Span filled, int x0, int x1, bool clampToEdge) {
    auto clear = [&](int a, int b) {
        for (int x = std::max(a, from); x < std::min(b, to); ++x) Px::splat(0).store(line.at(x));
    };
    if (!clampToEdge) {
        clear(from, filled.lo);
        clear(filled.hi, to);
        return;
    }
    clear(x0, filled.lo);
    clear(filled.hi, x1);
    for (int x = from; x < std::min(x0, to); ++x) Px::load(line.at(x0)).store(line.at(x));
    for (int x = std::max(x1, from); x < to; ++x) Px::load(line.at(x1 - 1)).store(line.at(x));
}

void clearPixels(float* p, int count) { std::fill(p, p + std::size_t(std::max(0, count)) * 4, 0.f); }

// The [1 3 3 1] / 8 tent, which keeps every centroid when halving.
constexpr float kTent[4] = {0.125f, 0.375f, 0.375f, 0.125f};

// Output pixels [xa, xb) of a halved row: pixel i from line pixels 2i-1 .. 2i+2.
void halveLine(const Line& line, float* out, int xa, int xb) {
    const float* p = line.at(2 * xa - 1);
    for (int x = xa; x < xb; ++x, p += 8, out += 4) {
        const Px acc = (Px::load(p) + Px::load(p + 12)) * Px::splat(kTent[0]) +
                       (Px::load(p + 4) + Px::load(p + 8)) * Px::splat(kTent[1]);
        acc.store(out);
    }
}

// Output pixels [xa, xb) of a doubled row. Output pixel j sits at line position j / 2 - 1/4: even
// j = 2k takes 3/4 of k and 1/4 of k - 1; odd j = 2k + 1 takes 3/4 of k and 1/4 of k + 1.
void doubleLine(const Line& line, float* out, int xa, int xb) {
    auto pixel = [&](int x, float* o) {
        const int k = floorHalf(x);
        const float* t = line.at(k);
        (Px::load(t) * Px::splat(0.75f) + Px::load(x == 2 * k ? t - 4 : t + 4) * Px::splat(0.25f)).store(o);
    };
    int x = xa;
    if (x < xb && x != 2 * floorHalf(x)) pixel(x++, out);
    float* o = out + std::ptrdiff_t(x - xa) * 4;
    for (const float* t = line.at(floorHalf(x)); x + 2 <= xb; x += 2, t += 4, o += 8) {
        const Px near = Px::load(t) * Px::splat(0.75f);
        (near + Px::load(t - 4) * Px::splat(0.25f)).store(o);
        (near + Px::load(t + 4) * Px::splat(0.25f)).store(o + 4);
    }
    if (x < xb) pixel(x, o);
}

// Source row `sy` as a vertical tap, or null where it adds nothing: outside the buffer (unless
// clamped to its edge) or clear. Grows `reach` by the row's span.
const float* tapRow(const PixelBuffer& src, const RowSpans& spans, int sy, bool clampToEdge, Span& reach) {
    const IntRect& s = src.rect;
    if (clampToEdge) sy = std::clamp(sy, s.y0, s.y1 - 1);
    if (sy < s.y0 || sy >= s.y1) return nullptr;
    const Span span = spans.at(sy);
    if (span.empty()) return nullptr;
    reach = reach.united(span);
    return src.at(s.x0, sy);
}

// The vertical sums of `taps` over the columns of `reach` into the line.
void sumRows(const Line& line, const Taps& taps, const PixelBuffer& src, Span reach) {
    weightedSum(line.at(reach.lo), taps, std::size_t(reach.lo - src.rect.x0) * 4, std::size_t(reach.hi - reach.lo) * 4);
}

}  // namespace

std::vector<float> gaussianKernel(double sigma, int& radius) {
    radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> w(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += w[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : w) v = float(v / sum);
    return w;
}

BlurPlan planBlur(double sigma) {
    BlurPlan p;
    if (!(sigma > 0) || !std::isfinite(sigma)) return p;
    while (p.levels < kMaxLevels && sigma / std::ldexp(1.0, p.levels + 1) >= kLevelSigma) ++p.levels;
    p.renderLevels = std::max(0, p.levels - 1);
    return p;
}

double remainingSigma(double sigma, int fromLevels, int toLevels) {
    // Variances in the finest units: area sampling at the render level, 0.75 source pixels squared
    // for each tent halving, and 3/16 source pixels squared for each bilinear doubling back.
    const double fr = std::ldexp(1.0, fromLevels), ft = std::ldexp(1.0, toLevels);
    double sampling = fromLevels > 0 ? fr * fr / 12 : 0;
    for (int i = fromLevels; i < toLevels; ++i) sampling += 0.75 * std::ldexp(1.0, 2 * i);
    sampling += (ft * ft - 1) / 4;
    return std::sqrt(std::max(0.0, sigma * sigma - sampling)) / ft;
}

IntRect halvedRect(IntRect s, bool clampToEdge) {
    // Output pixel i reads source pixels 2i-1 .. 2i+2.
    return clampToEdge ? IntRect{floorHalf(s.x0), floorHalf(s.y0), floorHalf(s.x1 + 1), floorHalf(s.y1 + 1)}
                       : IntRect{floorHalf(s.x0 - 1), floorHalf(s.y0 - 1), floorHalf(s.x1) + 1, floorHalf(s.y1) + 1};
}

void downsampleRows(const PixelBuffer& src, PixelBuffer& dst, bool clampToEdge, int y0, int y1) {
    const IntRect s = src.rect, d = dst.rect;
    y0 = std::max(y0, d.y0);
    y1 = std::min(y1, d.y1);
    if (y0 >= y1) return;
    // Each output row: the vertical tent of its four source rows into a line, then the horizontal
    // tent of the line.
    static thread_local ThreadScratch<std::vector<float>> lineScratch;
    static thread_local ThreadScratch<Taps> tapsScratch;
    std::vector<float>& lineData = lineScratch.get();
    Taps& taps = tapsScratch.get();
    lineData.resize(std::size_t(2 * d.width() + 2) * 4);
    const Line line{lineData.data(), 2 * d.x0 - 1};
    const RowSpans spans(src, 2 * y0 - 1, 2 * y1 + 1);
    for (int y = y0; y < y1; ++y) {
        Span reach;
        taps.clear();
        for (int k = 0; k < 2; ++k)
            taps.add(tapRow(src, spans, 2 * y - 1 + k, clampToEdge, reach),
                     tapRow(src, spans, 2 * y + 2 - k, clampToEdge, reach), kTent[k]);
        float* out = dst.at(d.x0, y);
        if (reach.empty()) {
            clearPixels(out, d.width());
            continue;
        }
        sumRows(line, taps, src, reach);
        // Only the outputs whose taps reach the span can be other than clear.
        const int xa = clampToEdge ? d.x0 : std::max(d.x0, floorHalf(reach.lo - 1));
        const int xb = clampToEdge ? d.x1 : std::min(d.x1, floorHalf(reach.hi) + 1);
        completeLine(line, 2 * xa - 1, 2 * xb + 1, reach, s.x0, s.x1, clampToEdge);
        clearPixels(out, xa - d.x0);
        halveLine(line, dst.at(xa, y), xa, xb);
        clearPixels(dst.at(xb, y), d.x1 - xb);
    }
}

std::pair<int, int> halvedRowsWithin(IntRect source, IntRect rows) {
    const IntRect d = halvedRect(source, false);
    const int y0 = rows.y0 > source.y0 ? std::max(d.y0, floorHalf(rows.y0 + 2)) : d.y0;  // 2y - 1 >= rows.y0
    const int y1 = rows.y1 < source.y1 ? std::min(d.y1, floorHalf(rows.y1 - 1)) : d.y1;  // 2y + 2 < rows.y1
    return {y0, std::max(y0, y1)};
}

void downsample2x(const PixelBuffer& src, PixelBuffer& dst, bool clampToEdge, ThreadPool& pool) {
    const IntRect d = halvedRect(src.rect, clampToEdge);
    dst.allocate(d, false);
    if (d.empty()) return;
    forRows(pool, d.height(), d.width() * 9,
            [&](int r0, int r1) { downsampleRows(src, dst, clampToEdge, d.y0 + r0, d.y0 + r1); });
}

void upsample2x(const PixelBuffer& src, PixelBuffer& dst, ThreadPool& pool) {
    const IntRect s = src.rect;
    const IntRect d{2 * s.x0 - 1, 2 * s.y0 - 1, 2 * s.x1 + 1, 2 * s.y1 + 1};
    dst.allocate(d, false);
    // Each output row: its two source rows blended into a line, then the line doubled.
    forRows(pool, d.height(), d.width() * 2, [&](int r0, int r1) {
        static thread_local ThreadScratch<std::vector<float>> lineScratch;
        static thread_local ThreadScratch<Taps> tapsScratch;
        std::vector<float>& lineData = lineScratch.get();
        Taps& taps = tapsScratch.get();
        lineData.resize(std::size_t(s.width() + 2) * 4);
        const Line line{lineData.data(), s.x0 - 1};
        const RowSpans spans(src, floorHalf(d.y0 + r0) - 1, floorHalf(d.y0 + r1 - 1) + 2);
        for (int y = d.y0 + r0; y < d.y0 + r1; ++y) {
            Span reach;
            taps.clear();
            const int n = floorHalf(y);
            taps.add(tapRow(src, spans, n, false, reach), nullptr, 0.75f);
            taps.add(tapRow(src, spans, y == 2 * n ? n - 1 : n + 1, false, reach), nullptr, 0.25f);
            float* out = dst.at(d.x0, y);
            if (reach.empty()) {
                clearPixels(out, d.width());
                continue;
            }
            sumRows(line, taps, src, reach);
            completeLine(line, reach.lo - 1, reach.hi + 1, reach, s.x0, s.x1, false);
            const int xa = std::max(d.x0, 2 * reach.lo - 1), xb = std::min(d.x1, 2 * reach.hi + 1);
            clearPixels(out, xa - d.x0);
            doubleLine(line, dst.at(xa, y), xa, xb);
            clearPixels(dst.at(xb, y), d.x1 - xb);
        }
    });
}

void gaussianBlur(PixelBuffer& buf, double sigma, IntRect limit, bool clampToEdge, ThreadPool& pool) {
    // An infinite sigma has no kernel (and would overflow its radius).
    if (!buf.allocated() || !(sigma > 0.2) || !std::isfinite(sigma)) return;
    int r = 0;
    const std::vector<float> w = gaussianKernel(sigma, r);
    const IntRect in = buf.rect;
    const IntRect out = clampToEdge ? in : in.expanded(r).intersected(limit.united(in));
    PixelBuffer res;
    res.allocate(out, false);
    // Each output row: the vertical sums of its 2r + 1 source rows into a line, then the
    // horizontal kernel along the line.
    forRows(pool, out.height(), (long long)out.width() * (2 * r + 1), [&](int r0, int r1) {
        static thread_local ThreadScratch<std::vector<float>> lineScratch;
        static thread_local ThreadScratch<Taps> verticalScratch, horizontalScratch;
        std::vector<float>& lineData = lineScratch.get();
        Taps& vertical = verticalScratch.get();
        Taps& horizontal = horizontalScratch.get();
        lineData.resize(std::size_t(out.width() + 2 * r) * 4);
        const Line line{lineData.data(), out.x0 - r};
        const RowSpans spans(buf, out.y0 + r0 - r, out.y0 + r1 + r);
        for (int y = out.y0 + r0; y < out.y0 + r1; ++y) {
            Span reach;
            vertical.clear();
            for (int k = 0; k <= r; ++k)
                vertical.add(tapRow(buf, spans, y - r + k, clampToEdge, reach),
                             k < r ? tapRow(buf, spans, y + r - k, clampToEdge, reach) : nullptr, w[std::size_t(k)]);
            float* o = res.at(out.x0, y);
            if (reach.empty()) {
                clearPixels(o, out.width());
                continue;
            }
            sumRows(line, vertical, buf, reach);
            const int xa = clampToEdge ? out.x0 : std::max(out.x0, reach.lo - r);
            const int xb = clampToEdge ? out.x1 : std::min(out.x1, reach.hi + r);
            completeLine(line, xa - r, xb + r, reach, in.x0, in.x1, clampToEdge);
            horizontal.clear();
            for (int k = 0; k <= r; ++k)
                horizontal.add(line.at(xa - r + k), k < r ? line.at(xa + r - k) : nullptr, w[std::size_t(k)]);
            clearPixels(o, xa - out.x0);
            weightedSum(res.at(xa, y), horizontal, 0, std::size_t(xb - xa) * 4);
            clearPixels(res.at(xb, y), out.x1 - xb);
        }
    });
    buf = std::move(res);
}

}  // namespace quelm::detail
