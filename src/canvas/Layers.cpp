#include "canvas/Layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/Blur.h"
#include "canvas/Commands.h"
#include "canvas/Fill.h"
#include "canvas/Simd.h"
#include "canvas/ThreadPool.h"

namespace quelm::detail {

namespace {

// Beyond this many pixels, combining two layers splits its rows over the pool.
constexpr long long kParallelPixels = 48 * 1024;
// Layers claiming more pixels than this are drawn one at a time with their rows split over the pool;
// smaller ones are drawn side by side, one a thread.
constexpr long long kLargeLayerPixels = 96 * 1024;

ThreadPool& poolOf(const Target& t) { return t.pool ? *t.pool : ThreadPool::shared(); }

void forRows(ThreadPool& pool, IntRect r, const std::function<void(int y0, int y1)>& body) {
    if (r.area() < kParallelPixels) {
        body(r.y0, r.y1);
        return;
    }
    pool.parallelFor(r.height(), [&](int a, int b) { body(r.y0 + a, r.y0 + b); },
                     int(std::max<long long>(1, 16 * 1024 / std::max(1, r.width()))));
}

// A layer's drawing limit for its current level and blur: the base area plus three sigma.
void updateLayerLimit(Target& layer) {
    const IntRect base = toCoarser(layer.layerBase, layer.level - layer.parentLevel);
    const double sigma = std::sqrt(layer.blurVariance) / levelFactor(layer.level);
    const int margin = layer.blurVariance > 0 ? int(std::ceil(3 * sigma)) + 2 : 0;
    layer.limit = base.expanded(margin);
}

double sigmaAtParent(const Target& layer) { return std::sqrt(layer.blurVariance) / levelFactor(layer.parentLevel); }

// How many levels coarser than its parent a layer ends up once blurred.
int finalDepth(const Target& layer) { return layer.blurVariance > 0 ? planBlur(sigmaAtParent(layer)).levels : 0; }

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

// Keeps only `keep` of the buffer (which must contain it).
void cropTo(PixelBuffer& buf, IntRect keep) {
    if (keep == buf.rect) return;
    if (keep.empty()) {
        buf.release();
        return;
    }
    PixelBuffer cropped;
    cropped.allocate(keep, false);
    copyRows(buf, cropped, keep);
    buf = std::move(cropped);
}

// Applies a layer's blur, leaving the result in its buffer (at whatever level it ends up).
void blurLayer(Target& layer) {
    if (!(layer.blurVariance > 0) || !layer.buffer.allocated()) return;
    ThreadPool& pool = poolOf(layer);
    const double sigma = sigmaAtParent(layer);
    const int from = layer.level - layer.parentLevel;
    const int to = std::max(from, planBlur(sigma).levels);
    // Only what was drawn (not the slack around it) needs the work.
    cropTo(layer.buffer, layer.dirty.intersected(layer.buffer.rect));
    for (int i = from; i < to; ++i) {
        PixelBuffer half;
        downsample2x(layer.buffer, half, false, pool);
        layer.buffer = std::move(half);
    }
    layer.level = layer.parentLevel + to;
    layer.pixelScale = layer.surfaceScale / levelFactor(layer.level);
    updateLayerLimit(layer);
    gaussianBlur(layer.buffer, remainingSigma(sigma, from, to), layer.limit, false, pool);
}

// Draws a waiting layer and blurs it, keeping only what can reach the visible pixels.
void drawPending(PendingLayer& p, IntRect visible) {
    Target& layer = *p.layer;
    flush(layer);
    blurLayer(layer);
    p.depth = layer.level - layer.parentLevel;
    p.pixels = std::move(layer.buffer);
    if (p.pixels.allocated()) cropTo(p.pixels, p.pixels.rect.intersected(toCoarser(visible, p.depth).expanded(2)));
    p.layer.reset();
}

// Brings a layer up to `depth` one level at a time (one big bilinear step would leave creases along
// the coarse pixel lines), keeping only what can reach the visible pixels.
void bringUp(PendingLayer& p, int depth, IntRect visible, ThreadPool& pool) {
    for (; p.depth > depth && p.pixels.allocated(); --p.depth) {
        cropTo(p.pixels, p.pixels.rect.intersected(toCoarser(visible, p.depth).expanded(2)));
        if (!p.pixels.allocated()) break;
        PixelBuffer twice;
        upsample2x(p.pixels, twice, pool);
        p.pixels = std::move(twice);
    }
    p.depth = std::min(p.depth, depth);
}

// out = s·ks + d·kd·(1 − alpha(s)·ks) over n pixels; `out` may be `s` or `d`.
void overRow(float* out, const float* s, float ks, const float* d, float kd, int n) {
    const Px vs = Px::splat(ks), vd = Px::splat(kd), one = Px::splat(1);
    for (int i = 0; i < n; ++i) {
        const Px a = Px::load(s + i * 4) * vs;
        (a + Px::load(d + i * 4) * vd * (one - a.alpha())).store(out + i * 4);
    }
}

void scaleRow(float* p, float k, int n) {
    const Px vk = Px::splat(k);
    for (int i = 0; i < n; ++i) (Px::load(p + i * 4) * vk).store(p + i * 4);
}

// `top` over `bottom` at the same depth, the result left in `bottom` at opacity 1. The result is
// written into whichever buffer holds the other's rectangle, so nothing is copied when one glow
// lies inside another.
void combine(PendingLayer& bottom, PendingLayer&& top, ThreadPool& pool) {
    if (!top.pixels.allocated()) return;
    if (!bottom.pixels.allocated()) {
        bottom = std::move(top);
        return;
    }
    PixelBuffer& b = bottom.pixels;
    PixelBuffer& t = top.pixels;
    if (!b.rect.contains(t.rect) && !t.rect.contains(b.rect)) {
        PixelBuffer grown;
        grown.allocate(b.rect.united(t.rect), true);
        copyRows(b, grown, b.rect);
        b = std::move(grown);
    }
    const bool intoBottom = b.rect.contains(t.rect);
    PixelBuffer& out = intoBottom ? b : t;
    const IntRect inner = intoBottom ? t.rect : b.rect;
    const float kt = top.opacity, kb = bottom.opacity;
    const float outerScale = intoBottom ? kb : kt;
    forRows(pool, out.rect, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* row = out.at(out.rect.x0, y);
            if (y < inner.y0 || y >= inner.y1) {
                if (outerScale != 1) scaleRow(row, outerScale, out.rect.width());
                continue;
            }
            if (outerScale != 1) {
                scaleRow(row, outerScale, inner.x0 - out.rect.x0);
                scaleRow(out.at(inner.x1, y), outerScale, out.rect.x1 - inner.x1);
            }
            overRow(out.at(inner.x0, y), t.at(inner.x0, y), kt, b.at(inner.x0, y), kb, inner.width());
        }
    });
    if (!intoBottom) b = std::move(t);
    bottom.opacity = 1;
}

// Puts `layer` on top of a stack whose depths grow strictly upwards. Coarser entries are folded down
// to its depth first (it goes over all of them), and it joins the top entry when they share a depth.
void pushLayer(std::vector<PendingLayer>& stack, PendingLayer&& layer, IntRect visible, ThreadPool& pool) {
    while (!stack.empty() && stack.back().depth > layer.depth) {
        PendingLayer top = std::move(stack.back());
        stack.pop_back();
        const int below = stack.empty() ? 0 : stack.back().depth;
        if (below < layer.depth) {
            bringUp(top, layer.depth, visible, pool);
            stack.push_back(std::move(top));
            break;
        }
        bringUp(top, below, visible, pool);
        combine(stack.back(), std::move(top), pool);
    }
    if (!stack.empty() && stack.back().depth == layer.depth) {
        combine(stack.back(), std::move(layer), pool);
    } else {
        stack.push_back(std::move(layer));
    }
}

// Combines a composite's drawn layers into one buffer at depth 0 or 1.
void combineLayers(LayerComposite& c, ThreadPool& pool) {
    std::vector<PendingLayer> stack;
    for (PendingLayer& p : c.layers)
        if (p.pixels.allocated()) pushLayer(stack, std::move(p), c.visible, pool);
    c.layers.clear();
    if (stack.empty()) return;
    while (stack.size() > 1) {
        PendingLayer top = std::move(stack.back());
        stack.pop_back();
        bringUp(top, stack.back().depth, c.visible, pool);
        combine(stack.back(), std::move(top), pool);
    }
    PendingLayer& last = stack.front();
    bringUp(last, 1, c.visible, pool);
    c.pixels = std::move(last.pixels);
    c.depth = last.depth;
    c.opacity = last.opacity;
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

// The vertical half of the bilinear doubling for output row y: 3/4 of the nearer source row and
// 1/4 of the farther, at `opacity`, into v (with a clear pixel at each end). Returns false when the
// row is clear; [first, last] are then the source columns (v indices) that are not.
bool blendSourceRows(const PixelBuffer& s, int y, float opacity, std::vector<float>& v, int& first, int& last) {
    const int near = y >> 1, far = (y & 1) ? near + 1 : near - 1;
    const IntRect& r = s.rect;
    const float* a = near >= r.y0 && near < r.y1 ? s.at(r.x0, near) : nullptr;
    const float* b = far >= r.y0 && far < r.y1 ? s.at(r.x0, far) : nullptr;
    if (!a && !b) return false;
    const int w = r.width();
    v.resize(std::size_t(w + 2) * 4);
    float* out = v.data() + 4;
    const Px ka = Px::splat(0.75f * opacity), kb = Px::splat(0.25f * opacity);
    first = w + 1;
    last = 0;
    for (int i = 0; i < w; ++i) {
        Px p = Px::splat(0);
        if (a) p = Px::load(a + i * 4) * ka;
        if (b) p = p + Px::load(b + i * 4) * kb;
        p.store(out + i * 4);
        const float* q = out + i * 4;
        if (q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 0) {
            first = std::min(first, i + 1);
            last = i + 1;
        }
    }
    std::fill_n(v.data(), 4, 0.f);
    std::fill_n(v.data() + std::size_t(w + 1) * 4, 4, 0.f);
    return last >= first;
}

// Source-over of pixels one level coarser than the target, doubled bilinearly on the fly (3/4 and
// 1/4 of the two nearest source pixels in each direction), skipping what is clear.
void compositeDoubled(Target& t, const PixelBuffer& s, float opacity, IntRect area) {
    static thread_local std::vector<float> v;
    const IntRect& r = s.rect;
    const Px k3 = Px::splat(0.75f), k1 = Px::splat(0.25f);
    for (int y = area.y0; y < area.y1; ++y) {
        int first, last;
        if (!blendSourceRows(s, y, opacity, v, first, last)) continue;
        // Output x reads source columns x >> 1 and its neighbour; v index = column - r.x0 + 1.
        const int x0 = std::max(area.x0, 2 * (r.x0 + first - 1) - 1), x1 = std::min(area.x1, 2 * (r.x0 + last - 1) + 3);
        if (x0 >= x1) continue;
        // Output pixels 2k and 2k + 1 share source column k: walk the columns with a window of three.
        auto column = [&](int x) { return v.data() + std::size_t((x >> 1) - r.x0 + 1) * 4; };
        float* d = t.buffer.at(x0, y);
        int x = x0;
        if (x & 1) {
            const float* c = column(x);
            over(d, Px::load(c) * k3 + Px::load(c + 4) * k1);
            ++x;
            d += 4;
        }
        const float* c = column(x);
        Px prev = Px::load(c - 4), cur = Px::load(c);
        for (; x + 1 < x1; x += 2, d += 8, c += 4) {
            const Px next = Px::load(c + 4), mid = cur * k3;
            over(d, mid + prev * k1);
            over(d + 4, mid + next * k1);
            prev = cur;
            cur = next;
        }
        if (x < x1) over(d, cur * k3 + prev * k1);
    }
}

void compositeAligned(Target& t, const PixelBuffer& s, float opacity, IntRect area) {
    area = area.intersected(s.rect);
    const Px k = Px::splat(opacity);
    for (int y = area.y0; y < area.y1; ++y) {
        float* d = t.buffer.at(area.x0, y);
        const float* p = s.at(area.x0, y);
        for (int x = 0; x < area.width(); ++x) over(d + x * 4, Px::load(p + x * 4) * k);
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
    layer.blurVariance += variance;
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
    recordComposite(parent, std::move(clip), std::move(c), reach);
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
    pool.parallelFor(int(small.size()), [&](int b, int e) {
        for (int i = b; i < e; ++i) drawPending(*small[std::size_t(i)].first, small[std::size_t(i)].second);
    });
    for (const auto& c : t.commands->composites) combineLayers(*c, pool);
}

void runComposite(Target& t, const LayerComposite& composite, const Command& c, IntRect area) {
    const PixelBuffer& s = composite.pixels;
    if (!s.allocated()) return;
    area = area.intersected(t.buffer.rect);
    if (area.empty()) return;
    if (!c.clip) {
        if (composite.depth == 0) {
            compositeAligned(t, s, composite.opacity, area);
        } else {
            compositeDoubled(t, s, composite.opacity, area);
        }
        return;
    }
    const int f = levelFactor(composite.depth);
    const double pad = f > 1 ? f / 2.0 : 0;  // a bilinear doubling reaches half a source pixel out
    const Shader shader = Shader::imageSampler(s, Transform::scale(1.0 / f, 1.0 / f), composite.opacity, false);
    Painter painter(t, c.clip.get(), shader);
    rectSpans(nullptr, double(s.rect.x0) * f - pad, double(s.rect.y0) * f - pad, double(s.rect.x1) * f + pad,
              double(s.rect.y1) * f + pad, area, painter);
}

}  // namespace quelm::detail
