#pragma once

#include <memory>
#include <vector>

#include "canvas/engine/RenderTarget.h"

namespace quelm::detail {

// Far beyond any canvas a blur spreads everything to nothing anyway; capping its deviation (in
// pixels) keeps its margins in integer range and its cost that of the coarsest level it runs at.
inline constexpr double kMaxBlurSigma = 16384;

inline int levelFactor(int levels) { return 1 << std::clamp(levels, 0, 30); }

// A rectangle at one level mapped to a coarser level (covering every touched pixel).
IntRect toCoarser(IntRect r, int levels);

// A transparency layer over `base` (pixels of the parent) that draws like its parent until a blur
// is added.
std::shared_ptr<Target> makeLayer(const Target& parent, IntRect base);
void addBlur(Target& layer, double variance);

// Layers are drawn, blurred and composited when their parent's draws run, not when their body
// returns: then every layer of a frame is drawn side by side on the pool, one a thread, instead of
// one after the other with each small step split over threads that mostly wait.
struct PendingLayer {
    std::shared_ptr<Target> layer;  // its recorded draws; sealed against further drawing
    float opacity = 1;
    // Once drawn and blurred: at the parent's level + depth. A sparse layer (a few small shapes far
    // apart) is drawn and blurred as separate pieces whose blurred extents never meet.
    std::vector<PixelBuffer> pieces;
    int depth = 0;  // levels coarser than the parent
};

// Pixels `depth` levels coarser than the parent, to be composited at `opacity`.
struct CoarsePiece {
    PixelBuffer pixels;
    int depth = 0;
    float opacity = 1;
};

// Layers composited into their parent as one recorded draw. Blurred layers that follow one another
// are smooth, so where they overlap they are combined at the coarse resolution they were blurred at
// and only the result is brought back up and composited: a frame with dozens of large glows pays
// for one full-resolution composite instead of one each. Source-over is associative, so combining
// them in draw order gives the same picture. Groups whose reach never meets stay apart, each
// composited over its own pixels at its own depth: combining them would only fill the space between.
// Within a group, a coarse layer is composited on its own where bringing it up to fold it into finer
// ones would cost more.
struct LayerComposite {
    std::vector<PendingLayer> layers;
    std::shared_ptr<const Clip> clip;  // the parent context's, shared by every layer
    IntRect visible;                   // the parent's pixels the layers can reach
    std::vector<CoarsePiece> pieces;   // once resolved, composited in this order
};

// Hands a finished layer (its body has returned) to its parent, to be composited source-over
// through `clip` at `opacity` in draw order.
void finishLayer(Target& parent, std::shared_ptr<const Clip> clip, std::shared_ptr<Target> layer, float opacity);

// Draws, blurs and combines the layers waiting in `t`'s recorded composites (before its draws run).
void resolveLayers(Target& t);

// Source-over onto `area` of `d` of pixels `levels` coarser, at `opacity`, brought up on the fly
// exactly as `levels` bilinear doublings (upsample2x) would, skipping what is clear. With
// `overClear`, `area` is taken to be clear whatever it holds: every pixel of it is written as
// source-over onto clear would leave it, and none is read.
void compositeUpsampled(PixelBuffer& d, const PixelBuffer& s, int levels, float opacity, IntRect area,
                        bool overClear = false);

// Paints a resolved composite over `area` of the target (one band of a flush). With `overClear`
// (only where paintsOverClear allows it), `area` is taken to be clear whatever it holds, and every
// pixel of it is written.
void runComposite(Target& t, const LayerComposite& composite, const Clip* clip, IntRect area, bool overClear = false);
// Whether the composite can be painted onto an area taken to be clear without that area being
// cleared first: unclipped, its first piece brought up from a coarser level.
bool paintsOverClear(const LayerComposite& composite, const Clip* clip);

}  // namespace quelm::detail
