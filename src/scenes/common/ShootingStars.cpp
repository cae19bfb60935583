/*
 * Computes where each of a scene's three shooting-star slots is at scene time t, from the style,
 * the slot index and t alone, and draws the ones in flight. No state is kept between frames.
 */
#include "scenes/common/ShootingStars.h"

#include <algorithm>
#include <cmath>

#include "canvas/Path.h"
#include "canvas/Shading.h"

namespace quelm {

std::optional<ShootingStar> shootingStarAt(const ShootingStarStyle& style, int slot, Size size, double t) {
    const double i = slot;
    const double period = style.periodStep * i + style.periodBase;
    const double shifted = style.phaseStep * i + t;
    const double c = std::fmod(shifted, period);
    // Example: with periodStep 2, periodBase 8, phaseStep 3 and window 2, slot 1's period is 10.
    // At t = 18, c = 1 and f = 0.5, so the star streaks; at t = 25, c = 8, so it rests.
    if (!(c < style.window)) return std::nullopt;

    const double f = c / style.window;
    const double alpha =
        std::min(std::min(f / style.fadeIn, 1.0), std::max(0.0, 1 - (f - style.fadeOutStart) / style.fadeOutLength));
    // The cycle index, plus 100 per slot, seeds sx, sy and θ, so a slot takes a new line on each
    // pass.
    const double n = 100 * i + std::floor(shifted / period);
    const double sx = std::fmod(0.6 * std::fabs(std::sin(3.7 * n)) + 0.2, 1.0);
    const double sy = std::fmod(style.startYSpread * std::fabs(std::cos(5.3 * n)) + 0.02, style.startYWrap);
    const double theta = style.tiltSpread * std::sin(1.3 * n) + style.tiltBase;
    // Ease in and out: e is 0.125 at f = 0.25, 0.5 at f = 0.5, and 0.875 at f = 0.75.
    const double e = f < 0.5 ? 2 * f * f : 1 - (2 - 2 * f) * (2 - 2 * f) / 2;

    const Point head{(sx + std::cos(theta) * style.runX * e) * size.width,
                     (sy + std::sin(theta) * style.runY * e) * size.height};
    const double tail = style.tailLength * alpha;
    const Point tailEnd{head.x - tail * std::cos(theta), head.y - tail * std::sin(theta) * style.tailDrop};
    return ShootingStar{head, tailEnd, alpha};
}

void drawShootingStarSlots(GraphicsContext& ctx, const ShootingStarStyle& style, Size size, double t) {
    for (int slot = 0; slot < 3; ++slot) {
        const std::optional<ShootingStar> star = shootingStarAt(style, slot, size, t);
        if (!star || star->alpha <= 0) continue;  // a pass at alpha 0 leaves no trace
        const Color c = style.color;
        ctx.stroke(
            Path::line(star->head, star->tailEnd),
            Shading::linear({c.opacity(style.tailOpacity * star->alpha), c.opacity(0)}, star->head, star->tailEnd),
            1.5);
        ctx.fill(Path::disc(star->head, 2), c.opacity(0.9 * star->alpha));
    }
}

}  // namespace quelm
