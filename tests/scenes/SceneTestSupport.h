#pragma once

#include <vector>

#include "canvas/Surface.h"
#include "scenes/SceneView.h"

namespace quelm::testing {

// The pixels a scene view renders at clock time `now` on a canvas of w × h points.
inline std::vector<float> renderPixels(SceneView& scene, int w, int h, double now) {
    Surface surface(w, h, 1);
    scene.render(surface, now);
    return {surface.pixels(), surface.pixels() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4};
}

}  // namespace quelm::testing
