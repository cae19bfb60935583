#include "canvas/engine/Layers.h"

#include <algorithm>
#include <cmath>

#include "canvas/engine/Blur.h"
#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/engine/LayerParts.h"
#include "canvas/ThreadPool.h"

// A layer's life up to its parent's flush: made with its parent's scale and pool, blurred (which
// may move it to a coarser level before anything is drawn), and handed to the parent as a recorded
// composite, joining the previous one where it can.

namespace quelm::detail {

namespace {

// A layer's drawing limit for its current level and blur: the base area plus three sigma.
void updateLayerLimit(Target& layer) {
    const IntRect base = toCoarser(layer.layerBase, layer.level - layer.parentLevel);
    const double sigma = std::sqrt(layer.blurVariance) / levelFactor(layer.level);
    const int margin = layer.blurVariance > 0 ? int(std::ceil(3 * sigma)) + 2 : 0;
    layer.limit = base.expanded(margin);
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

}  // namespace

ThreadPool& poolOf(const Target& t) { return t.pool ? *t.pool : ThreadPool::shared(); }

double sigmaAtParent(const Target& layer) { return std::sqrt(layer.blurVariance) / levelFactor(layer.parentLevel); }

int finalDepth(const Target& layer) {
    const int drawn = layer.level - layer.parentLevel;
    return layer.blurVariance > 0 ? std::max(drawn, planBlur(sigmaAtParent(layer)).levels) : drawn;
}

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

}  // namespace quelm::detail
