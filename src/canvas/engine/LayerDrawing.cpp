#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "canvas/engine/Blur.h"
#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/engine/LayerParts.h"
#include "canvas/engine/Layers.h"
#include "canvas/ThreadPool.h"

// Drawing the layers waiting in a target's recorded composites: each drawn (whole, in separate
// pieces, or halved band by band as it is drawn), blurred, and cut to what can reach the visible
// pixels, before the pieces are stacked (LayerStacking.cpp).

namespace quelm::detail {

namespace {

// Layers claiming more pixels than this are drawn one at a time with their rows split over the pool;
// smaller ones are drawn side by side, one a thread.
constexpr long long kLargeLayerPixels = 96 * 1024;
// A layer's draws run in bands of 32 rows, one a thread at a time: halving each band as soon as it
// is drawn only pays when there are bands for every thread (else the halving runs on a few).
constexpr int kRowsPerThreadToHalveWhileDrawing = 32;

void copyRows(const PixelBuffer& from, PixelBuffer& to, IntRect r) {
    for (int y = r.y0; y < r.y1; ++y) std::memcpy(to.at(r.x0, y), from.at(r.x0, y), sizeof(float) * 4 * r.width());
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
    flush(layer, [&](IntRect rows, float*) {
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
        for (int i = b; i < e; ++i)
            downsampleRows(layer.buffer, half, false, left[std::size_t(i)].first, left[std::size_t(i)].second);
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

}  // namespace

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

}  // namespace quelm::detail
