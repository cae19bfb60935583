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

// Beyond this many pixels, combining two pending layers splits its rows over the pool.
constexpr long long kParallelPixels = 48 * 1024;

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
    const double sigmaAtParent = std::sqrt(layer.blurVariance) / levelFactor(layer.parentLevel);
    const int from = layer.level - layer.parentLevel;
    const int to = std::max(from, planBlur(sigmaAtParent).levels);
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
    gaussianBlur(layer.buffer, remainingSigma(sigmaAtParent, from, to), layer.limit, false, pool);
}

// Records the composite of pixels `depth` levels coarser than the target (0 or 1: coarser ones are
// brought up first), sampled bilinearly, through `clip` at `opacity`.
void recordComposite(Target& t, std::shared_ptr<const Clip> clip, PixelBuffer&& pixels, int depth, float opacity) {
    if (!pixels.allocated() || !(opacity > 0)) return;
    auto owned = std::make_shared<PixelBuffer>(std::move(pixels));
    const IntRect& r = owned->rect;
    const int f = levelFactor(depth);
    // A bilinear upsample reaches half a source pixel beyond the buffer.
    const double pad = f > 1 ? f / 2.0 : 0;
    const Shader shader = Shader::imageSampler(*owned, Transform::scale(1.0 / f, 1.0 / f), opacity, false);
    recordRect(t, std::move(clip), double(r.x0) * f - pad, double(r.y0) * f - pad, double(r.x1) * f + pad,
               double(r.y1) * f + pad, shader, std::move(owned));
}

// Brings a pending layer up to `depth` one level at a time (one big bilinear step would leave
// creases along the coarse pixel lines), keeping only what can reach the visible pixels.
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

LayerStack& stackOf(Target& t) {
    if (!t.commands) t.commands = std::make_unique<CommandList>();
    if (!t.commands->layers) t.commands->layers = std::make_unique<LayerStack>();
    return *t.commands->layers;
}

bool sameClip(const std::shared_ptr<const Clip>& a, const std::shared_ptr<const Clip>& b) {
    if (a == b) return true;
    if (!a || !b || a->mask || b->mask) return false;
    return a->pixelScale == b->pixelScale && a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

// Puts `layer` on top of the stack. Coarser entries are folded down to its depth first (it goes over
// all of them), and it joins the top entry when they share a depth.
void pushLayer(LayerStack& s, PendingLayer&& layer, ThreadPool& pool) {
    while (!s.entries.empty() && s.entries.back().depth > layer.depth) {
        PendingLayer top = std::move(s.entries.back());
        s.entries.pop_back();
        const int below = s.entries.empty() ? 0 : s.entries.back().depth;
        if (below < layer.depth) {
            bringUp(top, layer.depth, s.visible, pool);
            s.entries.push_back(std::move(top));
            break;
        }
        bringUp(top, below, s.visible, pool);
        combine(s.entries.back(), std::move(top), pool);
    }
    if (!s.entries.empty() && s.entries.back().depth == layer.depth) {
        combine(s.entries.back(), std::move(layer), pool);
    } else {
        s.entries.push_back(std::move(layer));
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
        const double sigmaAtParent = std::sqrt(layer.blurVariance) / levelFactor(layer.parentLevel);
        layer.level = layer.parentLevel + planBlur(sigmaAtParent).renderLevels;
        layer.pixelScale = layer.surfaceScale / levelFactor(layer.level);
    }
    updateLayerLimit(layer);
}

void finishLayer(Target& parent, std::shared_ptr<const Clip> clip, Target& layer, float opacity) {
    if (!layer.buffer.allocated() || !(opacity > 0) || !parent.alive) return;
    blurLayer(layer);
    const int depth = layer.level - parent.level;
    if (depth <= 0) {
        settleLayers(parent);
        recordComposite(parent, std::move(clip), std::move(layer.buffer), 0, opacity);
        return;
    }
    LayerStack& s = stackOf(parent);
    if (!s.entries.empty() && !sameClip(s.clip, clip)) settleLayers(parent);
    if (s.entries.empty()) {
        s.clip = std::move(clip);
        s.visible = drawBounds(parent, s.clip.get());
    }
    PendingLayer p{std::move(layer.buffer), depth, opacity};
    cropTo(p.pixels, p.pixels.rect.intersected(toCoarser(s.visible, depth).expanded(2)));
    if (p.pixels.allocated()) pushLayer(s, std::move(p), poolOf(parent));
}

void settleLayers(Target& t) {
    if (!t.commands || !t.commands->layers || t.commands->layers->entries.empty()) return;
    LayerStack& s = *t.commands->layers;
    // Taken off the target first: recording the composite below must not come back here.
    std::vector<PendingLayer> entries = std::move(s.entries);
    s.entries.clear();
    ThreadPool& pool = poolOf(t);
    while (entries.size() > 1) {
        PendingLayer top = std::move(entries.back());
        entries.pop_back();
        bringUp(top, entries.back().depth, s.visible, pool);
        combine(entries.back(), std::move(top), pool);
    }
    PendingLayer& last = entries.front();
    bringUp(last, 1, s.visible, pool);
    recordComposite(t, s.clip, std::move(last.pixels), last.depth, last.opacity);
    s.clip = nullptr;
}

}  // namespace quelm::detail
