/*
 * Provides the pieces of a pyramid Gaussian blur over four-float pixels. planBlur picks how many
 * halvings a sigma allows; downsample2x and upsample2x step between pyramid levels with small
 * fixed filters; remainingSigma gives the blur still owed after that resampling; and gaussianBlur
 * applies a direct separable kernel. Every filter makes a horizontal pass into a temporary buffer
 * and then a vertical pass, and forRows spreads large passes over the pool. Each buffer carries
 * its own rect, so without edge clamping the output can grow past the input.
 */
#include "canvas/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/Simd.h"
#include "canvas/ThreadPool.h"

namespace quelm::detail {

namespace {

// Below this, a level's blur is cheap enough and the bilinear upsample still looks smooth.
constexpr double kLevelSigma = 2.0;
constexpr int kMaxLevels = 12;

// Row work splits across the pool only when there is enough of it.
void forRows(ThreadPool& pool, int rows, long long workPerRow, const std::function<void(int, int)>& body) {
    // Work per row is output width times taps. Under 200000 units in total, the whole range runs
    // on the calling thread.
    const long long total = workPerRow * rows;
    if (total < 200000) {
        body(0, rows);
        return;
    }
    // Pool chunks hold at least 50000 units: at 16000 units per row, that is 3 rows.
    const int minChunk = int(std::max<long long>(1, 50000 / std::max<long long>(1, workPerRow)));
    pool.parallelFor(rows, body, minChunk);
}

std::vector<float> kernel(double sigma, int& radius) {
    // The radius is ceil(3 sigma) and at least 1: sigma 1.5 gives radius 5 and 11 taps.
    radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> w(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    // Normalised to sum to 1, so flat areas keep their value.
    for (float& v : w) v = float(v / sum);
    return w;
}

}  // namespace

BlurPlan planBlur(double sigma) {
    BlurPlan p;
    // A non-positive, NaN or infinite sigma returns the plan untouched.
    if (!(sigma > 0) || !std::isfinite(sigma)) return p;
    while (p.levels < kMaxLevels && sigma / std::ldexp(1.0, p.levels + 1) >= kLevelSigma) ++p.levels;
    // Renders two levels coarser than the finest plan allows, but never below 0: 3 levels gives 1.
    p.renderLevels = std::max(0, p.levels - 2);
    return p;
}

double remainingSigma(double sigma, int fromLevels, int toLevels) {
    // Variances in the finest units: area sampling at the render level, 0.75 source pixels squared
    // for each tent halving, and 3/16 source pixels squared for each bilinear doubling back.
    const double fr = std::ldexp(1.0, fromLevels), ft = std::ldexp(1.0, toLevels);
    double sampling = fromLevels > 0 ? fr * fr / 12 : 0;
    for (int i = fromLevels; i < toLevels; ++i) sampling += 0.75 * std::ldexp(1.0, 2 * i);
    sampling += (ft * ft - 1) / 4;
    // For sigma 20 from level 1 to level 3, the resampling variance is 1/3 + 3 + 12 + 63/4 ≈
    // 31.08, leaving sqrt(368.9) / 8 ≈ 2.40 in level-3 pixels. A sigma smaller than the resampling
    // gives 0.
    return std::sqrt(std::max(0.0, sigma * sigma - sampling)) / ft;
}

void downsample2x(const PixelBuffer& src, PixelBuffer& dst, bool clampToEdge, ThreadPool& pool) {
    const IntRect s = src.rect;
    // Rounds toward minus infinity: −3 becomes −2 and 3 becomes 1.
    auto floorDiv = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    // Output pixel i reads source pixels 2i-1 .. 2i+2.
    const IntRect d = clampToEdge ? IntRect{floorDiv(s.x0), floorDiv(s.y0), floorDiv(s.x1 + 1), floorDiv(s.y1 + 1)}
                                  : IntRect{floorDiv(s.x0 - 1), floorDiv(s.y0 - 1), floorDiv(s.x1) + 1, floorDiv(s.y1) + 1};
    // The weights are 1, 3, 3, 1 over 8, which sum to 1.
    constexpr float w[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    auto sourceColumn = [&](int x) { return clampToEdge ? std::clamp(x, s.x0, s.x1 - 1) : x; };
    // Horizontal: every source row, output columns, from the row padded out to every tap.
    PixelBuffer tmp;
    tmp.allocate({d.x0, s.y0, d.x1, s.y1}, false);
    // Each output column starts two source pixels after the previous one and takes pad entries p,
    // p+4, p+8 and p+12, so 2w + 2 pad pixels reach the last column's fourth tap.
    const int padX0 = 2 * d.x0 - 1, padW = 2 * d.width() + 2;
    forRows(pool, s.height(), d.width() * 16, [&](int r0, int r1) {
        // The pad is kept per thread and resized on each call, so it is reused across calls.
        static thread_local std::vector<float> pad;
        pad.resize(std::size_t(padW) * 4);
        for (int y = s.y0 + r0; y < s.y0 + r1; ++y) {
            for (int i = 0; i < padW; ++i) {
                const int sx = sourceColumn(padX0 + i);
                // A column outside the source reads zero, which can happen only without clamping.
                const Px v = sx >= s.x0 && sx < s.x1 ? Px::load(src.at(sx, y)) : Px::splat(0);
                v.store(pad.data() + std::size_t(i) * 4);
            }
            float* out = tmp.at(d.x0, y);
            const float* p = pad.data();
            for (int x = 0; x < d.width(); ++x, out += 4, p += 8) {
                const Px acc = (Px::load(p) + Px::load(p + 12)) * Px::splat(w[0]) +
                               (Px::load(p + 4) + Px::load(p + 8)) * Px::splat(w[1]);
                acc.store(out);
            }
        }
    });
    dst.allocate(d, false);
    forRows(pool, d.height(), d.width() * 16, [&](int r0, int r1) {
        for (int y = d.y0 + r0; y < d.y0 + r1; ++y) {
            float* out = dst.at(d.x0, y);
            const int n = d.width() * 4;
            for (int j = 0; j < n; ++j) out[j] = 0;
            for (int k = 0; k < 4; ++k) {
                int sy = 2 * y - 1 + k;
                if (clampToEdge) sy = std::clamp(sy, s.y0, s.y1 - 1);
                // Rows use the same four taps; without clamping, a missing row simply adds
                // nothing.
                if (sy < s.y0 || sy >= s.y1) continue;
                const float* in = tmp.at(d.x0, sy);
                for (int j = 0; j < n; ++j) out[j] += w[k] * in[j];
            }
        }
    });
}

void upsample2x(const PixelBuffer& src, PixelBuffer& dst, ThreadPool& pool) {
    const IntRect s = src.rect;
    // A source spanning 0..5 gives output −1..11: each side gains one pixel from the
    // quarter-weight spill.
    const IntRect d{2 * s.x0 - 1, 2 * s.y0 - 1, 2 * s.x1 + 1, 2 * s.y1 + 1};
    // Output pixel j sits at source position j / 2 - 1/4: 3/4 of pixel floor((j + 1) / 2) ... written
    // as: even j = 2k takes 3/4 of k and 1/4 of k - 1; odd j = 2k + 1 takes 3/4 of k and 1/4 of k + 1.
    auto taps = [](int j, int& near, int& far) {
        // j = 4 lands at 1.75, with near tap 2 and far tap 1; j = 5 lands at 2.25, with near tap 2
        // and far tap 3; j = −1 has near tap −1 and far tap 0.
        const int k = j >= 0 ? j / 2 : -((-j + 1) / 2);
        near = k;
        far = (j - 2 * k) == 0 ? k - 1 : k + 1;
    };
    PixelBuffer tmp;
    tmp.allocate({d.x0, s.y0, d.x1, s.y1}, false);
    forRows(pool, s.height(), d.width() * 8, [&](int r0, int r1) {
        for (int y = s.y0 + r0; y < s.y0 + r1; ++y) {
            float* out = tmp.at(d.x0, y);
            for (int x = d.x0; x < d.x1; ++x, out += 4) {
                int n, f;
                taps(x, n, f);
                Px v = Px::splat(0);
                if (n >= s.x0 && n < s.x1) v = v + Px::load(src.at(n, y)) * Px::splat(0.75f);
                // Taps outside the source add nothing, so border pixels come out dimmer.
                if (f >= s.x0 && f < s.x1) v = v + Px::load(src.at(f, y)) * Px::splat(0.25f);
                v.store(out);
            }
        }
    });
    dst.allocate(d, false);
    forRows(pool, d.height(), d.width() * 8, [&](int r0, int r1) {
        const int n4 = d.width() * 4;
        for (int y = d.y0 + r0; y < d.y0 + r1; ++y) {
            int n, f;
            taps(y, n, f);
            float* out = dst.at(d.x0, y);
            const bool hasN = n >= s.y0 && n < s.y1, hasF = f >= s.y0 && f < s.y1;
            const float* a = hasN ? tmp.at(d.x0, n) : nullptr;
            const float* b = hasF ? tmp.at(d.x0, f) : nullptr;
            // A missing source row counts as zero, as it does for columns.
            for (int j = 0; j < n4; ++j) out[j] = (a ? 0.75f * a[j] : 0.f) + (b ? 0.25f * b[j] : 0.f);
        }
    });
}

void gaussianBlur(PixelBuffer& buf, double sigma, IntRect limit, bool clampToEdge, ThreadPool& pool) {
    // An unallocated buffer, a sigma of 0.2 or less, or a NaN sigma leaves the buffer unchanged.
    if (!buf.allocated() || !(sigma > 0.2)) return;
    int r = 0;
    const std::vector<float> w = kernel(sigma, r);
    const IntRect in = buf.rect;
    // Without clamping, the output grows by r on each side but only within the limit united with
    // the input rect, so the input's own area is always kept.
    const IntRect out = clampToEdge ? in : in.expanded(r).intersected(limit.united(in));
    // Horizontal: rows of `in`, columns of `out`.
    PixelBuffer tmp;
    tmp.allocate({out.x0, in.y0, out.x1, in.y1}, false);
    const int padLeft = in.x0 - (out.x0 - r);
    const int padW = (out.x1 + r) - (out.x0 - r);
    const int taps = 2 * r + 1;
    forRows(pool, in.height(), (long long)out.width() * taps, [&](int r0, int r1) {
        static thread_local std::vector<float> pad;
        pad.resize(std::size_t(padW) * 4);
        for (int y = in.y0 + r0; y < in.y0 + r1; ++y) {
            const float* row = buf.at(in.x0, y);
            // The row with its margins: zeros, or copies of the edge pixels.
            for (int i = 0; i < padW; ++i) {
                // Pad pixel i sits at column out.x0 − r + i, so tap k of output column x reads
                // column x + k − r.
                const int x = out.x0 - r + i;
                float* p = pad.data() + std::size_t(i) * 4;
                if (x >= in.x0 && x < in.x1) {
                    for (int c = 0; c < 4; ++c) p[c] = row[(x - in.x0) * 4 + c];
                } else if (clampToEdge) {
                    const int cx = std::clamp(x, in.x0, in.x1 - 1);
                    for (int c = 0; c < 4; ++c) p[c] = row[(cx - in.x0) * 4 + c];
                } else {
                    p[0] = p[1] = p[2] = p[3] = 0;
                }
            }
            (void)padLeft;
            float* o = tmp.at(out.x0, y);
            const int n = out.width() * 4;
            for (int j = 0; j < n; ++j) o[j] = 0;
            for (int k = 0; k < taps; ++k) {
                const float wk = w[std::size_t(k)];
                const float* src = pad.data() + std::size_t(k) * 4;
                // Each tap adds one weighted, shifted copy of the padded row to the whole output
                // row.
                for (int j = 0; j < n; ++j) o[j] += wk * src[j];
            }
        }
    });
    // Vertical: into the final buffer.
    PixelBuffer res;
    res.allocate(out, false);
    forRows(pool, out.height(), (long long)out.width() * taps, [&](int r0, int r1) {
        const int n = out.width() * 4;
        for (int y = out.y0 + r0; y < out.y0 + r1; ++y) {
            float* o = res.at(out.x0, y);
            for (int j = 0; j < n; ++j) o[j] = 0;
            for (int k = -r; k <= r; ++k) {
                int sy = y + k;
                if (sy < in.y0 || sy >= in.y1) {
                    if (!clampToEdge) continue;
                    // Rows beyond the input are skipped, and so count as zero, unless clamping
                    // repeats the nearest edge row.
                    sy = std::clamp(sy, in.y0, in.y1 - 1);
                }
                const float wk = w[std::size_t(k + r)];
                const float* src = tmp.at(out.x0, sy);
                for (int j = 0; j < n; ++j) o[j] += wk * src[j];
            }
        }
    });
    // The buffer takes the result, whose rect may be larger than before.
    buf = std::move(res);
}

}  // namespace quelm::detail
