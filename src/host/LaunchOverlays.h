#pragma once

#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"

namespace quelm {

// The launch glow: black, a violet glow breathing at the center and six white motes circling it.
// `t` is wall-clock seconds since 1 January 2001, so the phase differs from launch to launch.
void drawLaunchGlow(GraphicsContext& ctx, Size size, double t);

// The fixed darkening towards the window's edges, over every scene.
void drawVignette(GraphicsContext& ctx, Size size);

}  // namespace quelm
