/*
 * Draws the launch glow and the vignette as vector fills. The glow paints the area black, then
 * adds a blurred radial glow and six blurred white motes around the centre. Both breathe with b,
 * which swings between 0 and 1 with the sine of 0.7 t. The vignette stays clear out to 0.3 R and
 * darkens outward.
 */
#include "host/LaunchOverlays.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"

namespace quelm {

namespace {

void drawGlow(GraphicsContext& ctx, Point c, double b) {
    const double r = 80 + 50 * b;
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(0.6 * r));
        const Gradient g{Color::rgb(0.4, 0.2, 0.6, 0.35 * b), Color::rgb(0.3, 0.1, 0.5, 0.1 * b), Color::clear()};
        layer.fill(Path::ellipse({c.x - r, c.y - r, 2 * r, 2 * r}), Shading::radial(g, c, 0, r));
    });
}

void drawMotes(GraphicsContext& ctx, Point c, double t, double b) {
    for (int i = 0; i < 6; ++i) {
        // The six motes start a third of pi apart, spaced evenly around the circle, and all turn
        // together at 0.12 radians per unit of t.
        const double a = 0.12 * t + i * std::numbers::pi / 3;
        const double d = 25 + 18 * b + 5 * i;
        const double s = 2.5 + 1.5 * b;
        const double o = 0.2 * b * (0.5 + 0.5 * std::sin(t + i));
        ctx.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(5));
            const Point p{c.x + d * std::cos(a), c.y + d * std::sin(a)};
            layer.fill(Path::ellipse({p.x - s, p.y - s, 2 * s, 2 * s}), Color::white().opacity(o));
        });
    }
}

}  // namespace

void drawLaunchGlow(GraphicsContext& ctx, Size size, double t) {
    ctx.fill(Path::rect({0, 0, size.width, size.height}), Color::black());
    const double b = 0.5 + 0.5 * std::sin(0.7 * t);
    const Point c{0.5 * size.width, 0.5 * size.height};
    drawGlow(ctx, c, b);
    drawMotes(ctx, c, t, b);
}

void drawVignette(GraphicsContext& ctx, Size size) {
    // R reaches past the corners: for an 800 by 600 view it is 560, while each corner lies 500
    // from the centre.
    const double R = 0.7 * std::max(size.width, size.height);
    const Point c{0.5 * size.width, 0.5 * size.height};
    const Gradient g{Color::clear(), Color::clear(), Color::black().opacity(0.15), Color::black().opacity(0.5)};
    ctx.fill(Path::rect({0, 0, size.width, size.height}), Shading::radial(g, c, 0.3 * R, R));
}

}  // namespace quelm
