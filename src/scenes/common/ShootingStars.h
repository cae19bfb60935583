#pragma once

#include <optional>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"

namespace quelm {

// How one scene's shooting-star slots pass: slot i repeats every periodStep·i + periodBase
// seconds, shifted by phaseStep·i, and streaks for `window` seconds along a path picked from
// its cycle number, so each pass of a slot takes its own line.
struct ShootingStarStyle {
    double periodStep;
    double periodBase;
    double phaseStep;
    double window;
    double fadeIn;         // fraction of the pass spent fading in
    double fadeOutStart;   // fraction at which fading out begins ...
    double fadeOutLength;  // ... and the fraction it takes
    double startYSpread;   // sy = fmod(startYSpread·|cos 5.3n| + 0.02, startYWrap)
    double startYWrap;
    double tiltSpread;  // θ = tiltSpread·sin 1.3n + tiltBase
    double tiltBase;
    double runX;  // head = (sx + cos θ·runX·e, sy + sin θ·runY·e) in fractions of W, H
    double runY;
    double tailLength;  // points at full alpha
    double tailDrop;    // the tail's vertical extent relative to its horizontal one
    Color color;
    double tailOpacity;
};

struct ShootingStar {
    Point head;
    Point tailEnd;
    double alpha;
};

// Where slot `slot` is at scene time t, or nothing while it rests.
std::optional<ShootingStar> shootingStarAt(const ShootingStarStyle& style, int slot, Size size, double t);

// Draws slots 0, 1 and 2: a tapering streak and a bright head.
void drawShootingStarSlots(GraphicsContext& ctx, const ShootingStarStyle& style, Size size, double t);

}  // namespace quelm
