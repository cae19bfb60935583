#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Path.h"
#include "core/Geometry.h"

namespace quelm {

inline constexpr double kTau = 2 * std::numbers::pi;

// The fractional part v − ⌊v⌋: wraps any value, negative ones included, into 0..<1.
inline double frac(double v) { return v - std::floor(v); }

// A colour-table entry: sRGB components, possibly above 1 for colours brighter than white.
struct RgbEntry {
    double r, g, b;

    Color color(double opacity = 1) const { return Color::rgb(r, g, b, opacity); }
    // Every component times k (a shade or a brightness), at the given opacity.
    Color scaled(double k, double opacity = 1) const { return Color::rgb(k * r, k * g, k * b, opacity); }
};

// The disc of diameter d centred at c.
inline Path discOfDiameter(Point c, double d) { return Path::disc(c, d / 2); }

// A transparency group whose whole content is blurred by a Gaussian of standard deviation `radius`
// points before it is composited over what lies below.
template <typename Body>
void blurredLayer(GraphicsContext& ctx, double radius, Body&& body) {
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(radius));
        body(layer);
    });
}

// Fine horizontal scanlines: a band of height 1 every 3 points from the top, in `shade`. Separate
// rectangles, because the renderer fills lone axis-aligned rectangles on its fast path.
inline void fillScanlines(GraphicsContext& ctx, Size size, Color shade) {
    for (double y = 0; y < size.height; y += 3) ctx.fill(Path::rect({0, y, size.width, 1}), shade);
}

// One round particle of a tap effect as drawn at a given moment; `primary` picks the first of the
// effect's two colours (a coin the particle draws from the tap's stream).
struct TapParticle {
    Point center;
    double radius;
    double opacity;
    bool primary;
};

// A tap's particles in stream order; an entry is empty where that particle is not drawn now.
template <std::size_t N>
using TapParticles = std::array<std::optional<TapParticle>, N>;

template <std::size_t N>
void fillTapParticles(GraphicsContext& ctx, const TapParticles<N>& particles, Color primary, Color secondary) {
    for (const std::optional<TapParticle>& p : particles) {
        if (!p) continue;
        ctx.fill(Path::disc(p->center, p->radius), (p->primary ? primary : secondary).opacity(p->opacity));
    }
}

// A seed from a non-negative real, such as a scene time in whole steps: its integer part. A value
// that is negative, not finite or 2^64 or more has no such conversion and seeds as 0.
inline std::uint64_t wholeSeed(double v) {
    if (!(v >= 0 && v < 18446744073709551616.0)) return 0;
    return static_cast<std::uint64_t>(v);
}

}  // namespace quelm
