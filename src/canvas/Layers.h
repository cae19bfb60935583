#pragma once

#include <memory>
#include <vector>

#include "canvas/RenderTarget.h"

namespace quelm::detail {

inline int levelFactor(int levels) { return 1 << std::clamp(levels, 0, 30); }

// A rectangle at one level mapped to a coarser level (covering every touched pixel).
IntRect toCoarser(IntRect r, int levels);

// A transparency layer over `base` (pixels of the parent) that draws like its parent until a blur
// is added.
std::shared_ptr<Target> makeLayer(const Target& parent, IntRect base);
void addBlur(Target& layer, double variance);

// Blurs a finished layer and hands it to its parent, to be composited source-over through `clip`
// at `opacity` in draw order. The layer's pixels move out of it.
void finishLayer(Target& parent, std::shared_ptr<const Clip> clip, Target& layer, float opacity);

// Blurred layers that follow one another are smooth, so they are combined at the coarse resolution
// they were blurred at and only the result is brought back up and composited: a frame with dozens
// of large glows pays for one full-resolution composite instead of one each. Source-over is
// associative, so the order of the stack is the order of the draws.
struct PendingLayer {
    PixelBuffer pixels;  // at the parent's level + depth; unallocated when nothing is visible
    int depth = 1;       // levels coarser than the parent
    float opacity = 1;   // not yet applied to the pixels
};

struct LayerStack {
    std::shared_ptr<const Clip> clip;  // shared by every entry
    IntRect visible;                   // the parent's pixels the entries can reach
    std::vector<PendingLayer> entries;  // bottom first; depths grow strictly upwards
};

// Composites the layers waiting on `t` into it (as a recorded draw). Called before anything else is
// drawn into `t` or its pixels are needed.
void settleLayers(Target& t);

}  // namespace quelm::detail
