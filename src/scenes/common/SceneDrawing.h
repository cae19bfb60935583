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
#include "canvas/Shading.h"
#include "core/Geometry.h"

namespace quelm {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTau = 2 * std::numbers::pi;

// The fractional part v − ⌊v⌋: wraps any value, negative ones included, into 0..<1.
inline double frac(double v) { return v - std::floor(v); }

// `v` wrapped into 0..<period, negative values included: the remainder of v by period (exact, as
// fmod is), moved up by one period when negative. For v ≥ 0 it is fmod(v, period) itself.
inline double wrap(double v, double period) {
    double r = std::fmod(v, period);
    if (r < 0) r += period;
    return r < period ? r : 0;  // a tiny negative remainder can round up to the period itself
}

// A colour-table entry: sRGB components, possibly above 1 for colours brighter than white.
struct RgbEntry {
    double r, g, b;

    Color color(double opacity = 1) const { return Color::rgb(r, g, b, opacity); }
    // Every component times k (a shade or a brightness), at the given opacity.
    Color scaled(double k, double opacity = 1) const { return Color::rgb(k * r, k * g, k * b, opacity); }
};

// The ellipse of radii rx and ry about c.
inline Path ellipseAbout(Point c, double rx, double ry) { return Path::ellipse({c.x - rx, c.y - ry, 2 * rx, 2 * ry}); }

// The disc of diameter d centered at c.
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

// One path filled with `shading` in a layer of its own, blurred by `radius` points.
inline void fillBlurred(GraphicsContext& ctx, double radius, const Path& path, const Shading& shading) {
    blurredLayer(ctx, radius, [&](GraphicsContext& layer) { layer.fill(path, shading); });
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

// The seed of a tap record's own stream: birth × scale truncated to an unsigned integer, unmasked.
// A birth that is negative (the clock set back), not finite or too large for the conversion counts
// as 0.
inline std::uint64_t birthSeed(double birth, double scale) {
    const double scaled = birth * scale;
    if (!std::isfinite(scaled) || scaled < 0 || scaled >= 18446744073709551616.0) return 0;
    return static_cast<std::uint64_t>(scaled);
}

// The largest multiple of `cell` not above v: the pixel-art scenes lay every shape on such a grid.
inline double snapDown(double v, double cell) { return cell * std::floor(v / cell); }

// The canvas w × h less the square inscribed in the circle of radius r about its center: where a
// vignette's radial gradient is still clear inside r, filling only this leaves the same picture
// for less work.
inline Path outsideInscribedSquare(double w, double h, double r) {
    Path p;
    p.addRect({0, 0, w, h});
    const double a = r / std::numbers::sqrt2, cx = w / 2, cy = h / 2;
    if (a <= 0) return p;
    // Wound the other way: a hole under the non-zero rule.
    const std::array<Point, 4> hole{{{cx - a, cy - a}, {cx - a, cy + a}, {cx + a, cy + a}, {cx + a, cy - a}}};
    p.addPolygon(hole);
    return p;
}

// One axis-aligned rectangle, the renderer's fast path; for scenes built of many small blocks.
inline void fillRect(GraphicsContext& ctx, double x, double y, double width, double height, Color c) {
    ctx.fill(Path::rect({x, y, width, height}), c);
}

}  // namespace quelm
