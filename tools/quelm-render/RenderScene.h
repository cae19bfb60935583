#pragma once

#include <string>
#include <vector>

#include "canvas/Surface.h"
#include "core/Geometry.h"
#include "core/SceneKind.h"

namespace quelm {

struct Click {
    Point location;
    double time;  // scene seconds
};

struct RenderRequest {
    SceneKind kind = SceneKind::cosmicDrift;
    Size size{1024, 768};
    double scale = 1;
    double time = 20;
    std::vector<Click> clicks;
};

// Renders one frame of a scene as the window shows it: black, then the scene over it. Clicks are
// replayed in time order before the frame. Returns false for a scene that is not built yet; throws
// std::runtime_error, saying why, when a diorama could not be drawn.
bool renderScene(const RenderRequest& request, Surface& out);

}  // namespace quelm
