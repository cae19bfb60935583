#include "canvas/Layers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "canvas/Blur.h"
#include "canvas/Commands.h"
#include "canvas/Fill.h"
#include "canvas/Simd.h"
#include "canvas/ThreadPool.h"

namespace quelm::detail {

namespace {

// Combining or folding layers hands out rows in chunks of at least this many pixels: fewer are done
// before another thread could take them. A fold of fewer than kMinFoldPixels runs on the calling
// thread: most are small, and waking the pool for each costs more than they do.
constexpr long long kMinChunkPixels = 16 * 1024;
constexpr long long kMinFoldPixels = 64 * 1024;
// Composites bring pixels up at most this many levels in one pass.
constexpr int kMaxDoublings = 12;
// Layers claiming more pixels than this are drawn one at a time with their rows split over the pool;
// smaller ones are drawn side by side, one a thread.
constexpr long long kLargeLayerPixels = 96 * 1024;
// A layer's draws run in bands of 32 rows, one a thread at a time: halving each band as soon as it
// is drawn only pays when there are bands for every thread (else the halving runs on a few).
constexpr int kRowsPerThreadToHalveWhileDrawing = 32;

ThreadPool& poolOf(const Target& t) { return t.pool ? *t.pool : ThreadPool::shared(); }

// A layer's drawing limit for its current level and blur: the base area plus three sigma.
void updateLayerLimit(Target& layer) {
    const IntRect base = toCoarser(layer.layerBase, layer.level - layer.parentLevel);
    const double sigma = std::sqrt(layer.blurVariance) / levelFactor(layer.level);
    const int margin = layer.blurVariance > 0 ? int(std::ceil(3 * sigma)) + 2 : 0;
    layer.limit = base.expanded(margin);
}

double sigmaAtParent(const Target& layer) { return std::sqrt(layer.blurVariance) / levelFactor(layer.parentLevel); }

// How many levels coarser than its parent a layer ends up once blurred.
int finalDepth(const Target& layer) {
    const int drawn = layer.level - layer.parentLevel;
    return layer.blurVariance > 0 ? std::max(drawn, planBlur(sigmaAtParent(layer)).levels) : drawn;
}

// The parent pixels a layer can reach once blurred and brought back up: what it drew plus the
// blur's reach, with room for the rounding of every halving and doubling on the way.
IntRect reachInParent(const Target& layer) {
    const int f = levelFactor(layer.level - layer.parentLevel);
    const IntRect& d = layer.dirty;
    const IntRect drawn{d.x0 * f, d.y0 * f, d.x1 * f, d.y1 * f};
    if (!(layer.blurVariance > 0)) return drawn;
    return drawn.expanded(int(std::ceil(3 * sigmaAtParent(layer))) + 4 * levelFactor(finalDepth(layer)) + 4);
}

void copyRows(const PixelBuffer& from, PixelBuffer& to, IntRect r) {
    for (int y = r.y0; y < r.y1; ++y) std::memcpy(to.at(r.x0, y), from.at(r.x0, y), sizeof(float) * 4 * r.width());
}

// Keeps only `keep` of the buffer (which must contain it), where that sheds a good part of it: a
// thin margin costs less to carry along than copying the rest.
void cropTo(PixelBuffer& buf, IntRect keep) {
    if (4 * keep.area() > 3 * buf.rect.area()) return;
    if (keep.empty()) {
        buf.release();
        return;
    }
    PixelBuffer cropped;
    cropped.allocate(keep, false);
    copyRows(buf, cropped, keep);
    buf = std::move(cropped);
}

// A layer's blur applied to pixels drawn at its level and already halved `halved` times: the result
// is `finalDepth` levels coarser than the parent, cut to the layer's limit there and to what can
// reach the visible pixels.
void blurPixels(const Target& layer, PixelBuffer& pixels, int halved, IntRect visible, ThreadPool& pool) {
    if (!(layer.blurVariance > 0) || !pixels.allocated()) return;
    const double sigma = sigmaAtParent(layer);
    const int from = layer.level - layer.parentLevel;
    const int to = std::max(from, planBlur(sigma).levels);
    for (int i = from + halved; i < to; ++i) {
        PixelBuffer half;
        downsample2x(pixels, half, false, pool);
        pixels = std::move(half);
    }
    // The limit at the final level, as a layer drawn there would have it.
    const IntRect base = toCoarser(layer.layerBase, to);
    const IntRect limit =
        base.expanded(int(std::ceil(3 * sigma / levelFactor(to))) + 2).intersected(toCoarser(visible, to).expanded(2));
    gaussianBlur(pixels, remainingSigma(sigma, from, to), limit, false, pool);
}

// How far (in the layer's pixels) a blurred piece can reach beyond what was drawn into it.
int blurReach(const Target& layer) {
    if (!(layer.blurVariance > 0)) return 0;
    const int from = layer.level - layer.parentLevel;
    const int steps = std::max(0, finalDepth(layer) - from);
    return int(std::ceil(3 * sigmaAtParent(layer) / levelFactor(from))) + 8 * levelFactor(steps) + 4;
}

// Rectangles gathered into groups whose bounds never meet: `members` indexes the rectangles, in
// their order.
struct Group {
    IntRect bounds;
    std::vector<int> members;
};
std::vector<Group> groupsApart(const std::vector<IntRect>& rects) {
    std::vector<Group> groups;
    for (int k = 0; k < int(rects.size()); ++k) {
        Group grown{rects[std::size_t(k)], {k}};
        for (std::size_t i = 0; i < groups.size();) {
            if (groups[i].bounds.intersected(grown.bounds).empty()) {
                ++i;
                continue;
            }
            grown.bounds = grown.bounds.united(groups[i].bounds);
            grown.members.insert(grown.members.end(), groups[i].members.begin(), groups[i].members.end());
            groups[i] = std::move(groups.back());
            groups.pop_back();
            i = 0;  // the grown group may now meet ones already passed
        }
        groups.push_back(std::move(grown));
    }
    for (Group& g : groups) std::sort(g.members.begin(), g.members.end());
    return groups;
}

// The separate pieces a sparse layer can be drawn and blurred in: groups of recorded draws whose
// blurred extents never meet. Empty when one buffer over everything is as good.
std::vector<IntRect> islandsOf(const Target& layer) {
    const int reach = blurReach(layer);
    if (reach == 0 || !layer.commands || layer.commands->commands.size() < 2) return {};
    std::vector<IntRect> grown;
    for (const Command& c : layer.commands->commands) grown.push_back(c.area.expanded(reach));
    std::vector<IntRect> islands;
    long long area = 0;
    for (const Group& g : groupsApart(grown)) {
        islands.push_back(g.bounds);
        area += g.bounds.area();
    }
    // Worth it when the pieces and their margins cover well under the whole.
    if (islands.size() < 2 || 5 * area > 3 * layer.dirty.expanded(reach).area()) return {};
    for (IntRect& r : islands) r = r.expanded(-reach).intersected(layer.dirty);
    return islands;
}

// Runs a layer's draws and halves each band of rows as soon as it is drawn, while it is still in
// cache: the first halving of its blur. The rows whose taps reach past a band are halved after.
PixelBuffer drawHalved(Target& layer, ThreadPool& pool) {
    const IntRect full = layer.buffer.rect.united(layer.dirty);  // what its draws will back
    PixelBuffer half;
    half.allocate(halvedRect(full, false), false);
    const int first = half.rect.y0;
    std::vector<std::uint8_t> done(std::size_t(half.rect.height()), 0);
    flush(layer, [&](IntRect rows) {
        if (layer.buffer.rect != full) return;  // not what was planned for: halved whole below
        const auto [y0, y1] = halvedRowsWithin(full, rows);
        downsampleRows(layer.buffer, half, false, y0, y1);
        std::fill(done.begin() + (y0 - first), done.begin() + (y1 - first), std::uint8_t(1));
    });
    if (!layer.buffer.allocated()) return {};
    if (layer.buffer.rect != full) {
        downsample2x(layer.buffer, half, false, pool);
        return half;
    }
    std::vector<std::pair<int, int>> left;  // runs of rows no band could halve alone
    for (int y = first; y < half.rect.y1; ++y) {
        if (done[std::size_t(y - first)]) continue;
        if (left.empty() || left.back().second != y) left.push_back({y, y});
        left.back().second = y + 1;
    }
    pool.parallelFor(int(left.size()), [&](int b, int e) {
        for (int i = b; i < e; ++i) downsampleRows(layer.buffer, half, false, left[std::size_t(i)].first, left[std::size_t(i)].second);
    });
    layer.buffer.release();
    return half;
}

// Draws a waiting layer and blurs it, keeping only what can reach the visible pixels.
void drawPending(PendingLayer& p, IntRect visible) {
    Target& layer = *p.layer;
    ThreadPool& pool = poolOf(layer);
    const std::vector<IntRect> islands = islandsOf(layer);
    p.depth = finalDepth(layer);
    const bool halveFirst = islands.empty() && p.depth > layer.level - layer.parentLevel &&
                            layer.dirty.height() >= kRowsPerThreadToHalveWhileDrawing * pool.threadCount();
    if (halveFirst) {
        PixelBuffer half = drawHalved(layer, pool);
        if (half.allocated()) p.pieces.push_back(std::move(half));
    } else if (islands.empty()) {
        flush(layer);
        if (layer.buffer.allocated()) {
            cropTo(layer.buffer, layer.dirty.intersected(layer.buffer.rect));
            p.pieces.push_back(std::move(layer.buffer));
        }
    } else {
        resolveLayers(layer);  // layers inside it
        p.pieces.resize(islands.size());
        pool.parallelFor(int(islands.size()), [&](int b, int e) {
            for (int i = b; i < e; ++i) {
                Target piece;
                piece.buffer.allocate(islands[std::size_t(i)], true);
                runRecorded(*layer.commands, piece, islands[std::size_t(i)]);
                p.pieces[std::size_t(i)] = std::move(piece.buffer);
            }
        });
        layer.commands->clear();
    }
    for (PixelBuffer& piece : p.pieces) {
        blurPixels(layer, piece, halveFirst ? 1 : 0, visible, pool);
        if (piece.allocated()) cropTo(piece, piece.rect.intersected(toCoarser(visible, p.depth).expanded(2)));
    }
    std::erase_if(p.pieces, [](const PixelBuffer& b) { return !b.allocated(); });
    p.layer.reset();
}

// The recorded composite that a layer with this clip and depth can join: the last draw recorded on
// the target, if it is a composite of blurred layers through the same clip.
bool sameClip(const std::shared_ptr<const Clip>& a, const std::shared_ptr<const Clip>& b) {
    if (a == b) return true;
    if (!a || !b || a->mask || b->mask) return false;
    return a->pixelScale == b->pixelScale && a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

Command* joinableComposite(Target& t, const std::shared_ptr<const Clip>& clip, int depth) {
    if (depth <= 0 || !t.commands || t.commands->commands.empty()) return nullptr;
    Command& last = t.commands->commands.back();
    if (last.kind != Command::Kind::composite) return nullptr;
    const LayerComposite& c = *t.commands->composites[std::size_t(last.composite)];
    return c.layers.empty() || c.layers.front().depth <= 0 || !sameClip(c.clip, clip) ? nullptr : &last;
}

// `levels` bilinear doublings (3/4 of the nearer pixel, 1/4 of the farther, one level at a time)
// folded into one pass. Output pixel 2^levels·k + p takes weight(i, p) of source pixel k + 1 − i,
// i = 0..2: the chain's reach from one source pixel spans less than three source pixels. Each weight
// is four equal lanes (one multiply a pixel), and the phases of one tap lie side by side (two pixels
// a multiply with wider vectors).
class DoublingTaps {
public:
    explicit DoublingTaps(int levels) : levels_(levels), phases_(1 << levels) {
        // The chain's response to one source pixel at 0, over output offsets [-(2^n - 1), 2^(n+1) - 2].
        std::vector<double> h{1};
        int lo = 0;
        for (int l = 0; l < levels; ++l) {
            std::vector<double> next(2 * h.size() + 2, 0.0);
            for (std::size_t i = 0; i < h.size(); ++i) {
                // Source pixel at lo + i feeds outputs 2(lo+i) and 2(lo+i)+1 with 3/4 and its outer
                // neighbours 2(lo+i)-1 and 2(lo+i)+2 with 1/4.
                const std::size_t j = 2 * i + 1;  // index of output 2(lo+i) in `next`, which starts at 2lo - 1
                next[j - 1] += 0.25 * h[i];
                next[j] += 0.75 * h[i];
                next[j + 1] += 0.75 * h[i];
                next[j + 2] += 0.25 * h[i];
            }
            h = std::move(next);
            lo = 2 * lo - 1;
        }
        auto response = [&](int offset) {
            const int i = offset - lo;
            return i >= 0 && i < int(h.size()) ? float(h[std::size_t(i)]) : 0.f;
        };
        for (int i = 0; i < 3; ++i) {
            weights_[i].resize(std::size_t(phases_) * 4);
            for (int p = 0; p < phases_; ++p)
                std::fill_n(weights_[i].data() + std::size_t(p) * 4, 4, response(p + (i - 1) * phases_));
        }
    }
    int levels() const { return levels_; }
    int phases() const { return phases_; }
    const float* weights(int i) const { return weights_[i].data(); }  // phase p at 4p
    float weight(int i, int p) const { return weights_[i][std::size_t(p) * 4]; }

    static const DoublingTaps& forLevels(int levels) {
        static const std::vector<DoublingTaps> all = [] {
            std::vector<DoublingTaps> v;
            for (int l = 0; l <= kMaxDoublings; ++l) v.emplace_back(l);
            return v;
        }();
        return all[std::size_t(std::clamp(levels, 0, kMaxDoublings))];
    }

private:
    int levels_, phases_;
    std::vector<float> weights_[3];
};

// n source rows, each at its weight, summed into out over w pixels; lit[i] tells whether out pixel i
// is other than clear, [first, last] spans those that are (first > last: none). The count is fixed
// at compile time, so the sum is unrolled.
template <int N>
void weighRows(const float* const* rows, const float* weights, int w, float* out, std::uint8_t* lit, int& first,
               int& last) {
    Px k[N];
    for (int j = 0; j < N; ++j) k[j] = Px::splat(weights[j]);
    for (int i = 0; i < w; ++i) {
        Px acc = Px::load(rows[0] + i * 4) * k[0];
        for (int j = 1; j < N; ++j) acc = acc + Px::load(rows[j] + i * 4) * k[j];
        acc.store(out + i * 4);
        const bool nonzero = !acc.isZero();
        lit[i] = nonzero;
        if (nonzero) {
            first = std::min(first, i);
            last = i;
        }
    }
}

// The vertical pass for output row y: source rows weighted at `opacity` into v, source column c at
// index c - x0 + 2 with two clear pixels at each end (the taps of the outermost outputs reach one
// column beyond their neighbours). Returns false when the row is clear; otherwise [first, last] are
// the source columns that are not, and lit[i] tells whether v[i] is.
bool weighSourceRows(const PixelBuffer& s, const DoublingTaps& taps, int y, float opacity, std::vector<float>& v,
                     std::vector<std::uint8_t>& lit, int& first, int& last) {
    const int k = y >> taps.levels(), p = y & (taps.phases() - 1);
    const IntRect& r = s.rect;
    const float* rows[3];
    float weights[3];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const int sy = k + 1 - i;
        const float w = taps.weight(i, p) * opacity;
        if (sy >= r.y0 && sy < r.y1 && w != 0) {
            rows[n] = s.at(r.x0, sy);
            weights[n++] = w;
        }
    }
    if (n == 0) return false;
    const int w = r.width();
    v.resize(std::size_t(w + 4) * 4);
    lit.resize(std::size_t(w + 4));
    lit[0] = lit[1] = lit[std::size_t(w + 2)] = lit[std::size_t(w + 3)] = 0;
    first = w;
    last = -1;
    float* out = v.data() + 8;
    if (n == 1) weighRows<1>(rows, weights, w, out, lit.data() + 2, first, last);
    if (n == 2) weighRows<2>(rows, weights, w, out, lit.data() + 2, first, last);
    if (n == 3) weighRows<3>(rows, weights, w, out, lit.data() + 2, first, last);
    first += r.x0;
    last += r.x0;
    std::fill_n(v.data(), 8, 0.f);
    std::fill_n(v.data() + std::size_t(w + 2) * 4, 8, 0.f);
    return last >= first;
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef float Floats8 __attribute__((vector_size(32)));
typedef int Ints4 __attribute__((vector_size(16)));
typedef int Ints8 __attribute__((vector_size(32)));
template <int Lanes>
struct LaneTypes;
template <>
struct LaneTypes<4> {
    using F = Floats4;
    using I = Ints4;
};
template <>
struct LaneTypes<8> {
    using F = Floats8;
    using I = Ints8;
};
// Output pixels [p, p1) of one source column (c: its weighed pixel), Lanes / 4 at a time: the three
// taps, then source-over. Kept in one body: vectors wider than the baseline must not cross a call.
template <int Lanes>
[[gnu::always_inline]] inline void compositePhases(float*& d, const float* c, const DoublingTaps& taps, int& p,
                                                   int p1) {
    using F = typename LaneTypes<Lanes>::F;
    typename LaneTypes<Lanes>::I alpha;
    for (int l = 0; l < Lanes; ++l) alpha[l] = l / 4 * 4 + 3;
    F next, cur, prev;
    for (int h = 0; h < Lanes / 4; ++h) {
        __builtin_memcpy(reinterpret_cast<char*>(&next) + h * 16, c + 4, 16);
        __builtin_memcpy(reinterpret_cast<char*>(&cur) + h * 16, c, 16);
        __builtin_memcpy(reinterpret_cast<char*>(&prev) + h * 16, c - 4, 16);
    }
    const float *w0 = taps.weights(0), *w1 = taps.weights(1), *w2 = taps.weights(2);
    for (; p + Lanes / 4 <= p1; p += Lanes / 4, d += Lanes) {
        F a, b, e, dst;
        __builtin_memcpy(&a, w0 + p * 4, sizeof a);
        __builtin_memcpy(&b, w1 + p * 4, sizeof b);
        __builtin_memcpy(&e, w2 + p * 4, sizeof e);
        __builtin_memcpy(&dst, d, sizeof dst);
        const F src = a * next + b * cur + e * prev;
        const F r = src + dst * (1.f - __builtin_shuffle(src, alpha));
        __builtin_memcpy(d, &r, sizeof r);
    }
}

// One output row of compositeUpsampled over [x0, x1): v and lit hold the weighed source row, column
// c at c - base. With eight lanes, two output pixels of one source column go together; every lane
// sees the same operations in the same order either way, so the pixels do not depend on the machine.
template <int Lanes>
[[gnu::always_inline]] inline void compositeRowIn(float* d, const float* v, const std::uint8_t* lit, int base,
                                                 const DoublingTaps& taps, int x0, int x1) {
    const int n = taps.levels(), mask = taps.phases() - 1;
    for (int k = x0 >> n; k <= (x1 - 1) >> n; ++k) {
        const int i = k - base;
        int p = std::max(x0 - (k << n), 0);
        const int p1 = std::min(x1 - (k << n), mask + 1);
        if (!(lit[i - 1] | lit[i] | lit[i + 1])) {  // clear all around: nothing to add
            d += (p1 - p) * 4;
            continue;
        }
        const float* c = v + std::size_t(i) * 4;
        if constexpr (Lanes > 4) compositePhases<Lanes>(d, c, taps, p, p1);
        compositePhases<4>(d, c, taps, p, p1);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void compositeRowAvx2(float* d, const float* v, const std::uint8_t* lit, int base,
                                                      const DoublingTaps& taps, int x0, int x1) {
    compositeRowIn<8>(d, v, lit, base, taps, x0, x1);
}
#endif

void compositeRow(float* d, const float* v, const std::uint8_t* lit, int base, const DoublingTaps& taps, int x0,
                  int x1) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        compositeRowAvx2(d, v, lit, base, taps, x0, x1);
        return;
    }
#endif
    compositeRowIn<4>(d, v, lit, base, taps, x0, x1);
}

}  // namespace

void compositeUpsampled(PixelBuffer& d, const PixelBuffer& s, int levels, float opacity, IntRect area) {
    static thread_local std::vector<float> v;
    static thread_local std::vector<std::uint8_t> lit;
    const DoublingTaps& taps = DoublingTaps::forLevels(levels);
    const int n = taps.levels();
    const IntRect& r = s.rect;
    for (int y = area.y0; y < area.y1; ++y) {
        int first, last;
        if (!weighSourceRows(s, taps, y, opacity, v, lit, first, last)) continue;
        // Source column c reaches outputs [2^n (c - 1) + 1, 2^n (c + 2) - 1).
        const int x0 = std::max(area.x0, ((first - 1) << n) + 1), x1 = std::min(area.x1, ((last + 2) << n) - 1);
        if (x0 < x1) compositeRow(d.at(x0, y), v.data(), lit.data(), r.x0 - 2, taps, x0, x1);
    }
}

namespace {

void compositeAligned(Target& t, const PixelBuffer& s, float opacity, IntRect area) {
    area = area.intersected(s.rect);
    const Px k = Px::splat(opacity);
    for (int y = area.y0; y < area.y1; ++y) {
        float* d = t.buffer.at(area.x0, y);
        const float* p = s.at(area.x0, y);
        for (int x = 0; x < area.width(); ++x) over(d + x * 4, Px::load(p + x * 4) * k);
    }
}

// The pixels `depth` levels coarser than the parent that `p` can reach once brought up there:
// source pixel k reaches [2^n (k - 1) + 1, 2^n (k + 2) - 1) n levels up.
IntRect reachAt(const CoarsePiece& p, int depth) {
    const IntRect& r = p.pixels.rect;
    if (p.depth <= depth || r.empty()) return r;
    const int f = levelFactor(p.depth - depth);
    return {(r.x0 - 1) * f + 1, (r.y0 - 1) * f + 1, (r.x1 + 1) * f - 1, (r.y1 + 1) * f - 1};
}

// out = s·ks + d·kd·(1 − alpha(s)·ks) over n pixels; `out` may be `s` or `d`.
void overRow(float* out, const float* s, float ks, const float* d, float kd, int n) {
    const Px vs = Px::splat(ks), vd = Px::splat(kd), one = Px::splat(1);
    for (int i = 0; i < n; ++i) {
        const Px a = Px::load(s + i * 4) * vs;
        (a + Px::load(d + i * 4) * vd * (one - a.alpha())).store(out + i * 4);
    }
}

// out = s·k over n pixels; `out` may be `s`.
void scaleRow(float* out, const float* s, float k, int n) {
    if (k == 1 && out == s) return;
    const Px vk = Px::splat(k);
    for (int i = 0; i < n; ++i) (Px::load(s + i * 4) * vk).store(out + i * 4);
}

// Row y of `t` (at opacity kt) over `b` (at kb) into out, columns [x0, x1); each counts as clear
// outside its rectangle. `out` may be the row of either.
void combineRow(float* out, int y, int x0, int x1, const PixelBuffer& t, float kt, const PixelBuffer& b, float kb) {
    const bool tRow = y >= t.rect.y0 && y < t.rect.y1, bRow = y >= b.rect.y0 && y < b.rect.y1;
    int edges[6] = {x0, x1, t.rect.x0, t.rect.x1, b.rect.x0, b.rect.x1};
    for (int& e : edges) e = std::clamp(e, x0, x1);
    std::sort(edges, edges + 6);
    for (int i = 0; i + 1 < 6; ++i) {
        const int a = edges[i], n = edges[i + 1] - a;
        if (n <= 0) continue;
        const bool inT = tRow && a >= t.rect.x0 && a < t.rect.x1, inB = bRow && a >= b.rect.x0 && a < b.rect.x1;
        float* o = out + std::size_t(a - x0) * 4;
        if (inT && inB) {
            overRow(o, t.at(a, y), kt, b.at(a, y), kb, n);
        } else if (inT || inB) {
            scaleRow(o, inT ? t.at(a, y) : b.at(a, y), inT ? kt : kb, n);
        } else {
            std::fill_n(o, std::size_t(n) * 4, 0.f);
        }
    }
}

// Every row of `out` from `t` over `b` (see combineRow), split over the pool.
void combineRows(PixelBuffer& out, const PixelBuffer& t, float kt, const PixelBuffer& b, float kb, ThreadPool& pool) {
    const IntRect all = out.rect;
    pool.parallelForRows(all.height(), all.width(), [&](int r0, int r1) {
        for (int y = all.y0 + r0; y < all.y0 + r1; ++y) combineRow(out.at(all.x0, y), y, all.x0, all.x1, t, kt, b, kb);
    }, kMinChunkPixels);
}

// `top` over `bottom` at the same depth, the result left in `bottom` at opacity 1, every pixel
// written once: in place in whichever buffer holds the other's rectangle, else in a fresh one over
// both (nothing cleared or copied first).
void combine(CoarsePiece& bottom, CoarsePiece&& top, ThreadPool& pool) {
    if (!top.pixels.allocated()) return;
    if (!bottom.pixels.allocated()) {
        bottom = std::move(top);
        return;
    }
    const IntRect all = bottom.pixels.rect.united(top.pixels.rect);
    PixelBuffer fresh;
    PixelBuffer* out = bottom.pixels.rect == all ? &bottom.pixels : top.pixels.rect == all ? &top.pixels : nullptr;
    if (!out) {
        fresh.allocate(all, false);
        out = &fresh;
    }
    combineRows(*out, top.pixels, top.opacity, bottom.pixels, bottom.opacity, pool);
    if (out != &bottom.pixels) bottom.pixels = std::move(*out);
    bottom.opacity = 1;
}

// `p` grown to cover `r` (clear where it was not) at opacity 1, ready for pixels to go over it.
void spread(CoarsePiece& p, IntRect r, ThreadPool& pool) {
    const IntRect all = p.pixels.rect.united(r);
    if (all == p.pixels.rect && p.opacity == 1) return;
    PixelBuffer fresh;
    if (all != p.pixels.rect) fresh.allocate(all, false);
    combineRows(fresh.allocated() ? fresh : p.pixels, PixelBuffer{}, 1, p.pixels, p.opacity, pool);
    if (fresh.allocated()) p.pixels = std::move(fresh);
    p.opacity = 1;
}

// `top`, coarser than `bottom`, brought up to bottom's depth and put over it in one pass (the picture
// doubling it level by level and combining would give), keeping only what can reach the visible
// pixels.
void foldInto(CoarsePiece& bottom, CoarsePiece&& top, IntRect visible, ThreadPool& pool) {
    if (top.pixels.allocated())
        cropTo(top.pixels, top.pixels.rect.intersected(toCoarser(visible, top.depth).expanded(2)));
    const IntRect reach = reachAt(top, bottom.depth).intersected(toCoarser(visible, bottom.depth).expanded(2));
    if (reach.empty()) return;
    spread(bottom, reach, pool);
    const int levels = top.depth - bottom.depth;
    pool.parallelForRows(reach.height(), reach.width(), [&](int r0, int r1) {
        compositeUpsampled(bottom.pixels, top.pixels, levels, top.opacity, {reach.x0, reach.y0 + r0, reach.x1, reach.y0 + r1});
    }, reach.area() < kMinFoldPixels ? reach.area() : kMinChunkPixels);
}

// Brings pixels up to `depth` (see foldInto).
void bringUp(CoarsePiece& p, int depth, IntRect visible, ThreadPool& pool) {
    if (p.depth <= depth) return;
    CoarsePiece up{{}, depth, 1};
    foldInto(up, std::move(p), visible, pool);
    p = std::move(up);
}

// One group of a composite's pieces in draw order: a stack whose depths grow strictly upwards, over
// what has been set aside to be composited on its own. Unclipped, pieces are brought up in the
// composite itself; a clip's edges need the painter, which samples bilinearly from one level up.
class PieceStack {
public:
    PieceStack(bool clipped, IntRect visible, ThreadPool& pool)
        : clipped_(clipped), most_(clipped ? 1 : kMaxDoublings), visible_(visible), pool_(pool) {}

    // Puts `p` on top. Coarser entries are folded down to its depth first (it goes over all of them)
    // where that is worth it, else set aside; it joins the top entry when they share a depth.
    void push(CoarsePiece&& p) {
        while (!stack_.empty() && stack_.back().depth > p.depth) {
            const int below = stack_.size() > 1 ? stack_[stack_.size() - 2].depth : p.depth;
            if (!worthFolding(&p, std::max(below, p.depth))) {
                setAside();
                break;
            }
            CoarsePiece top = std::move(stack_.back());
            stack_.pop_back();
            if (stack_.empty() || stack_.back().depth < p.depth) {
                bringUp(top, p.depth, visible_, pool_);
                stack_.push_back(std::move(top));
                break;
            }
            foldInto(stack_.back(), std::move(top), visible_, pool_);
        }
        if (!stack_.empty() && stack_.back().depth == p.depth) {
            combine(stack_.back(), std::move(p), pool_);
        } else {
            stack_.push_back(std::move(p));
        }
    }

    // Appends the group's pieces to `out` in draw order, folding together what is worth it.
    void finish(std::vector<CoarsePiece>& out) {
        while (stack_.size() > 1 && worthFolding(nullptr, stack_[stack_.size() - 2].depth)) {
            CoarsePiece top = std::move(stack_.back());
            stack_.pop_back();
            foldInto(stack_.back(), std::move(top), visible_, pool_);
        }
        setAside();
        for (CoarsePiece& p : aside_) out.push_back(std::move(p));
    }

private:
    // Whether folding the top entry into what lies under it (at `depth`, with `next` going over
    // both) costs less than compositing it on its own: a fold handles its pixels at `depth`, a
    // composite of its own at full resolution, less what the fold adds to what is composited anyway.
    bool worthFolding(const CoarsePiece* next, int depth) const {
        if (clipped_) return true;  // the clip's painter needs every piece one level up anyway
        IntRect under = next ? reachAt(*next, 0) : IntRect{};
        for (std::size_t i = 0; i + 1 < stack_.size(); ++i) under = under.united(reachAt(stack_[i], 0));
        const IntRect alone = reachAt(stack_.back(), 0);
        const long long fold = alone.area() >> (2 * std::min(depth, 15));
        return fold < alone.area() - (under.united(alone).area() - under.area());
    }

    void setAside() {
        for (CoarsePiece& p : stack_) {
            bringUp(p, most_, visible_, pool_);
            if (p.pixels.allocated()) aside_.push_back(std::move(p));
        }
        stack_.clear();
    }

    bool clipped_;
    int most_;
    IntRect visible_;
    ThreadPool& pool_;
    std::vector<CoarsePiece> stack_, aside_;
};

// Combines a composite's drawn layers: each group of pieces whose reach meets into as few as pay.
void combineLayers(LayerComposite& c, ThreadPool& pool) {
    std::vector<CoarsePiece> drawn;
    std::vector<IntRect> reach;
    for (PendingLayer& p : c.layers)
        for (PixelBuffer& piece : p.pieces) {
            drawn.push_back({std::move(piece), p.depth, p.opacity});
            reach.push_back(reachAt(drawn.back(), 0));
        }
    c.layers.clear();
    for (const Group& g : groupsApart(reach)) {
        PieceStack stack(c.clip != nullptr, c.visible, pool);
        for (int i : g.members) stack.push(std::move(drawn[std::size_t(i)]));
        stack.finish(c.pieces);
    }
}

}  // namespace

IntRect toCoarser(IntRect r, int levels) {
    if (levels <= 0 || r.empty()) return r;
    const int f = levelFactor(levels);
    auto down = [&](int v) { return v >= 0 ? v / f : -((-v + f - 1) / f); };
    return {down(r.x0), down(r.y0), down(r.x1 + f - 1), down(r.y1 + f - 1)};
}

std::shared_ptr<Target> makeLayer(const Target& parent, IntRect base) {
    auto layer = std::make_shared<Target>();
    layer->pool = parent.pool;
    layer->canvasPoints = parent.canvasPoints;
    layer->surfaceScale = parent.surfaceScale;
    layer->level = layer->parentLevel = parent.level;
    layer->pixelScale = parent.pixelScale;
    layer->isLayer = true;
    layer->layerBase = base;
    layer->canChangeLevel = true;
    updateLayerLimit(*layer);
    return layer;
}

void addBlur(Target& layer, double variance) {
    layer.blurVariance = std::min(layer.blurVariance + variance, kMaxBlurSigma * kMaxBlurSigma);
    if (layer.canChangeLevel) {
        // Nothing drawn yet: draw straight at the resolution the blur will run at.
        layer.level = layer.parentLevel + planBlur(sigmaAtParent(layer)).renderLevels;
        layer.pixelScale = layer.surfaceScale / levelFactor(layer.level);
    }
    updateLayerLimit(layer);
}

void finishLayer(Target& parent, std::shared_ptr<const Clip> clip, std::shared_ptr<Target> layer, float opacity) {
    layer->sealed = true;
    if (!parent.alive || !(opacity > 0) || layer->dirty.empty()) return;
    const int depth = finalDepth(*layer);
    const IntRect reach = parent.prepare(reachInParent(*layer).intersected(drawBounds(parent, clip.get())));
    if (reach.empty()) return;
    const long long held = layer->dirty.area() * 4;
    if (Command* open = joinableComposite(parent, clip, depth)) {
        CommandList& list = *parent.commands;
        list.work += reach.area();
        open->area = open->area.united(reach);
        list.composites[std::size_t(open->composite)]->layers.push_back({std::move(layer), opacity, {}, depth});
        holdForComposite(parent, held);
        return;
    }
    auto c = std::make_unique<LayerComposite>();
    c->visible = drawBounds(parent, clip.get());
    c->clip = clip;
    c->layers.push_back({std::move(layer), opacity, {}, depth});
    recordComposite(parent, clip, std::move(c), reach);
    holdForComposite(parent, held);
}

void resolveLayers(Target& t) {
    if (!t.commands || t.commands->composites.empty()) return;
    ThreadPool& pool = poolOf(t);
    std::vector<std::pair<PendingLayer*, IntRect>> large, small;
    for (const auto& c : t.commands->composites)
        for (PendingLayer& p : c->layers)
            (p.layer->dirty.area() > kLargeLayerPixels ? large : small).push_back({&p, c->visible});
    for (auto& [p, visible] : large) drawPending(*p, visible);
    // Largest first: the job ends when its last layer does, so none should start late.
    std::stable_sort(small.begin(), small.end(), [](const auto& a, const auto& b) {
        return a.first->layer->dirty.area() > b.first->layer->dirty.area();
    });
    pool.parallelFor(int(small.size()), [&](int b, int e) {
        for (int i = b; i < e; ++i) drawPending(*small[std::size_t(i)].first, small[std::size_t(i)].second);
    });
    for (const auto& c : t.commands->composites) combineLayers(*c, pool);
}

void runComposite(Target& t, const LayerComposite& composite, const Clip* clip, IntRect area) {
    area = area.intersected(t.buffer.rect);
    if (area.empty()) return;
    for (const CoarsePiece& piece : composite.pieces) {
        const PixelBuffer& s = piece.pixels;
        const int f = levelFactor(piece.depth);
        if (!clip) {
            if (piece.depth == 0) {
                compositeAligned(t, s, piece.opacity, area);
            } else {
                const IntRect reach = area.intersected(reachAt(piece, 0));
                if (!reach.empty()) compositeUpsampled(t.buffer, s, piece.depth, piece.opacity, reach);
            }
            continue;
        }
        const double pad = f > 1 ? f / 2.0 : 0;  // a bilinear doubling reaches half a source pixel out
        const Shader shader = Shader::imageSampler(s, Transform::scale(1.0 / f, 1.0 / f), piece.opacity, false);
        Painter painter(t, clip, shader);
        rectSpans(nullptr, double(s.rect.x0) * f - pad, double(s.rect.y0) * f - pad, double(s.rect.x1) * f + pad,
                  double(s.rect.y1) * f + pad, area, painter);
    }
}

}  // namespace quelm::detail
