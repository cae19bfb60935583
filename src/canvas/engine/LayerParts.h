#pragma once

#include <vector>

#include "canvas/engine/Layers.h"
#include "core/Geometry.h"

namespace quelm {
class ThreadPool;
}

// What the layer sources (Layers.cpp, LayerDrawing.cpp, LayerStacking.cpp) share.

namespace quelm::detail {

ThreadPool& poolOf(const Target& t);

double sigmaAtParent(const Target& layer);
// How many levels coarser than its parent a layer ends up once blurred.
int finalDepth(const Target& layer);

// Keeps only `keep` of the buffer (which must contain it), where that sheds a good part of it: a
// thin margin costs less to carry along than copying the rest.
void cropTo(PixelBuffer& buf, IntRect keep);

// Rectangles gathered into groups whose bounds never meet: `members` indexes the rectangles, in
// their order.
struct Group {
    IntRect bounds;
    std::vector<int> members;
};
std::vector<Group> groupsApart(const std::vector<IntRect>& rects);

// Combines a composite's drawn layers: each group of pieces whose reach meets into as few as pay.
void combineLayers(LayerComposite& c, ThreadPool& pool);

}  // namespace quelm::detail
