#include <algorithm>
#include <cassert>
#include <cstdint>
#include <vector>

#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/engine/LayerParts.h"
#include "canvas/engine/Layers.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/Upsampling.h"
#include "canvas/engine/simd/Vectors.h"
#include "canvas/ThreadPool.h"

// Stacking the blurred pieces of a composite's layers: combined where they share a level, folded
// into finer ones where that pays, set aside to be composited on their own where not, and finally
// composited into the parent band by band.

namespace quelm::detail {

namespace {

// Combining or folding layers hands out rows in chunks of at least this many pixels: fewer are done
// before another thread could take them. A fold of fewer than kMinFoldPixels runs on the calling
// thread: most are small, and waking the pool for each costs more than they do.
constexpr long long kMinChunkPixels = 16 * 1024;
constexpr long long kMinFoldPixels = 64 * 1024;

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

// The pixels of `out` within `region` from `t` over `b` (see combineRow), split over the pool where
// there are enough of them.
void combineRows(PixelBuffer& out, IntRect region, const PixelBuffer& t, float kt, const PixelBuffer& b, float kb,
                 ThreadPool& pool) {
    region = region.intersected(out.rect);
    if (region.empty()) return;
    pool.parallelForRows(
        region.height(), region.width(),
        [&](int r0, int r1) {
            for (int y = region.y0 + r0; y < region.y0 + r1; ++y)
                combineRow(out.at(region.x0, y), y, region.x0, region.x1, t, kt, b, kb);
        },
        kMinChunkPixels);
}

// `top` over `bottom` at the same depth, the result left in `bottom` at opacity 1, every pixel
// written once: in place in whichever buffer holds the other's rectangle (only where the other
// changes it), else in a fresh one over both and `ahead` (nothing cleared or copied first). `ahead`:
// where the pieces still to come at this depth lie, so a run of small pieces spreading out grows the
// buffer once, not with each.
void combine(CoarsePiece& bottom, CoarsePiece&& top, IntRect ahead, ThreadPool& pool) {
    if (!top.pixels.allocated()) return;
    if (!bottom.pixels.allocated()) {
        bottom = std::move(top);
        return;
    }
    IntRect all = bottom.pixels.rect.united(top.pixels.rect);
    PixelBuffer fresh;
    PixelBuffer* out = nullptr;
    IntRect changed = all;
    if (bottom.pixels.rect == all) {
        out = &bottom.pixels;
        if (bottom.opacity == 1) changed = top.pixels.rect;  // elsewhere b·1 is b
    } else if (top.pixels.rect == all) {
        out = &top.pixels;
        if (top.opacity == 1) changed = bottom.pixels.rect;
    } else {
        all = all.united(ahead);
        fresh.allocate(all, false);
        out = &fresh;
        changed = all;
    }
    combineRows(*out, changed, top.pixels, top.opacity, bottom.pixels, bottom.opacity, pool);
    if (out != &bottom.pixels) bottom.pixels = std::move(*out);
    bottom.opacity = 1;
}

// `p` grown to cover `r` (clear where it was not) at opacity 1, ready for pixels to go over it.
void spread(CoarsePiece& p, IntRect r, ThreadPool& pool) {
    const IntRect all = p.pixels.rect.united(r);
    if (all == p.pixels.rect && p.opacity == 1) return;
    PixelBuffer fresh;
    if (all != p.pixels.rect) fresh.allocate(all, false);
    PixelBuffer& out = fresh.allocated() ? fresh : p.pixels;
    combineRows(out, out.rect, PixelBuffer{}, 1, p.pixels, p.opacity, pool);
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
    pool.parallelForRows(
        reach.height(), reach.width(),
        [&](int r0, int r1) {
            compositeUpsampled(bottom.pixels, top.pixels, levels, top.opacity,
                               {reach.x0, reach.y0 + r0, reach.x1, reach.y0 + r1});
        },
        reach.area() < kMinFoldPixels ? reach.area() : kMinChunkPixels);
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
    // where that is worth it, else set aside; it joins the top entry when they share a depth (`ahead`:
    // where the pieces that follow it at its depth lie).
    void push(CoarsePiece&& p, IntRect ahead) {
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
            combine(stack_.back(), std::move(p), ahead, pool_);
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

}  // namespace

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
        // Where the rest of each run of pieces at one depth lies, from the back.
        std::vector<IntRect> ahead(g.members.size());
        for (std::size_t k = g.members.size(); k-- > 1;) {
            const CoarsePiece& next = drawn[std::size_t(g.members[k])];
            const bool sameDepth = next.depth == drawn[std::size_t(g.members[k - 1])].depth;
            ahead[k - 1] = sameDepth ? next.pixels.rect.united(ahead[k]) : IntRect{};
        }
        for (std::size_t k = 0; k < g.members.size(); ++k)
            stack.push(std::move(drawn[std::size_t(g.members[k])]), ahead[k]);
        stack.finish(c.pieces);
    }
}

bool paintsOverClear(const LayerComposite& composite, const Clip* clip) {
    return !clip && !composite.pieces.empty() && composite.pieces.front().depth > 0;
}

void runComposite(Target& t, const LayerComposite& composite, const Clip* clip, IntRect area, bool overClear) {
    area = area.intersected(t.buffer.rect);
    if (area.empty()) return;
    assert(!overClear || paintsOverClear(composite, clip));
    for (const CoarsePiece& piece : composite.pieces) {
        const PixelBuffer& s = piece.pixels;
        const int f = levelFactor(piece.depth);
        if (overClear) {  // the first piece writes all of the area, the rest go over it
            compositeUpsampled(t.buffer, s, piece.depth, piece.opacity, area, true);
            overClear = false;
            continue;
        }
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
