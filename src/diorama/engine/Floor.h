#pragma once

// Renderer internals (not for scenes): the endless floor cut into pieces by the lights that reach it, less
// what lies flat on it and hides it, and its faint mirror image of what glows.

#include <vector>

#include "diorama/engine/DrawList.h"

namespace quelm::diorama {

class SurfacePass;

// Adds the floors' pieces to `list.draws`: each shaded with only the lights that reach it, those wholly in
// fog with none, cut away under what lies flat on the floor and hides it from the eye (a road, a rug), which
// is itself bounded by its box and, where many lights reach it, cut into pieces of the floor's grid.
void addFloor(DrawList& list, const View& view, const Scene& scene);

// Adds the floor's mirror image of what glows in `draws` (at `reflectivity` of its light) where the floor
// has marked the target's alpha, in linear light; leaves the target encoding what is blended.
void drawMirrorImage(SurfacePass& surfaces, const std::vector<DrawItem>& draws, float reflectivity, double now,
                     const Frustum& frustum);

}  // namespace quelm::diorama
