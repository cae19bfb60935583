/*
 * Builds straight-alpha colours from RGB, HSB or grey components and turns them premultiplied;
 * every constructor goes through rgb, so opacity is always clamped to [0, 1] while colour channels
 * pass unclamped.
 */
#include "canvas/Color.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

float clampedOpacity(double o) {
    if (!(o > 0)) return 0;  // also NaN
    return float(std::min(o, 1.0));
}

}  // namespace

Color Color::rgb(double r, double g, double b, double opacity) {
    return {float(r), float(g), float(b), clampedOpacity(opacity)};
}

Color Color::hsb(double hue, double saturation, double brightness, double opacity) {
    // Wraps hue into [0, 1) and maps an infinite or NaN hue to 0: hue 1.25 gives h 0.25, sector
    // 1.5, i 1, f 0.5.
    double h = hue - std::floor(hue);
    if (!std::isfinite(h)) h = 0;
    const double sector = h * 6;
    // Keeps i at 5 should h * 6 reach 6.
    const int i = std::min(int(sector), 5);
    const double f = sector - i;
    const double v = brightness;
    const double p = v * (1 - saturation);
    const double q = v * (1 - saturation * f);
    const double t = v * (1 - saturation * (1 - f));
    switch (i) {
        case 0: return rgb(v, t, p, opacity);
        case 1: return rgb(q, v, p, opacity);
        case 2: return rgb(p, v, t, opacity);
        case 3: return rgb(p, q, v, opacity);
        case 4: return rgb(t, p, v, opacity);
        default: return rgb(v, p, q, opacity);
    }
}

Color Color::grey(double white, double opacity) { return rgb(white, white, white, opacity); }

// Scales the existing alpha rather than replacing it.
Color Color::opacity(double o) const { return {r, g, b, a * clampedOpacity(o)}; }

PremulColor premultiplied(Color c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

}  // namespace quelm
