#include "canvas/Blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas/ThreadPool.h"

namespace quelm::detail {

namespace {

// Below this, a level's blur is cheap enough and the bilinear upsample still looks smooth.
constexpr double kLevelSigma = 2.0;
constexpr int kMaxLevels = 12;

// Row work splits across the pool only when there is enough of it.
void forRows(ThreadPool& pool, int rows, long long workPerRow, const std::function<void(int, int)>& body) {
    const long long total = workPerRow * rows;
    if (total < 200000) {
        body(0, rows);
        return;
    }
    const int minChunk = int(std::max<long long>(1, 50000 / std::max<long long>(1, workPerRow)));
    pool.parallelFor(rows, body, minChunk);
}

std::vector<float> kernel(double sigma, int& radius) {
    radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> w(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += w[std::size_t(i + radius)] = float(std::exp(-0.5 * i * i / (sigma * sigma)));
    for (float& v : w) v = float(v / sum);
    return w;
}

}  // namespace

BlurPlan planBlur(double sigma) {
    BlurPlan p;
    if (!(sigma > 0) || !std::isfinite(sigma)) return p;
    while (p.levels < kMaxLevels && sigma / std::ldexp(1.0, p.levels + 1) >= kLevelSigma) ++p.levels;
    if (p.levels == 0) {
        p.levelSigma = sigma;
        return p;
    }
    const double f2 = std::ldexp(1.0, 2 * p.levels);  // 4^levels
    const double sampling = (f2 - 1) / 12 + f2 / 6;    // box-down and tent-up variances
    p.levelSigma = std::sqrt(std::max(0.0, (sigma * sigma - sampling) / f2));
    return p;
}

double levelSigmaForDirectRendering(double sigma, int levels) {
    const double f2 = std::ldexp(1.0, 2 * levels);
    const double sampling = levels == 0 ? 0 : f2 / 12 + f2 / 6;
    return std::sqrt(std::max(0.0, (sigma * sigma - sampling) / f2));
}

void downsample2x(const PixelBuffer& src, PixelBuffer& dst, ThreadPool& pool) {
    const IntRect s = src.rect;
    auto floorDiv = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const IntRect d{floorDiv(s.x0), floorDiv(s.y0), floorDiv(s.x1 + 1), floorDiv(s.y1 + 1)};
    dst.allocate(d, false);
    forRows(pool, d.height(), d.width() * 16, [&](int r0, int r1) {
        for (int y = d.y0 + r0; y < d.y0 + r1; ++y) {
            const int sy0 = std::max(2 * y, s.y0), sy1 = std::min(2 * y + 2, s.y1);
            float* out = dst.at(d.x0, y);
            for (int x = d.x0; x < d.x1; ++x, out += 4) {
                const int sx0 = std::max(2 * x, s.x0), sx1 = std::min(2 * x + 2, s.x1);
                float acc[4] = {0, 0, 0, 0};
                int n = 0;
                for (int sy = sy0; sy < sy1; ++sy)
                    for (int sx = sx0; sx < sx1; ++sx, ++n) {
                        const float* p = src.at(sx, sy);
                        for (int c = 0; c < 4; ++c) acc[c] += p[c];
                    }
                const float inv = n ? 1.f / float(n) : 0.f;
                for (int c = 0; c < 4; ++c) out[c] = acc[c] * inv;
            }
        }
    });
}

void gaussianBlur(PixelBuffer& buf, double sigma, IntRect limit, bool clampToEdge, ThreadPool& pool) {
    if (!buf.allocated() || !(sigma > 0.2)) return;
    int r = 0;
    const std::vector<float> w = kernel(sigma, r);
    const IntRect in = buf.rect;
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
                    sy = std::clamp(sy, in.y0, in.y1 - 1);
                }
                const float wk = w[std::size_t(k + r)];
                const float* src = tmp.at(out.x0, sy);
                for (int j = 0; j < n; ++j) o[j] += wk * src[j];
            }
        }
    });
    buf = std::move(res);
}

}  // namespace quelm::detail
