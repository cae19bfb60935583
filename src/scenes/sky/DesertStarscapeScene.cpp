/*
 * Paints a desert night onto the canvas each frame from scene time alone. setup builds 380 stars
 * from the fixed seed, and handleTap appends one ripple record per tap. draw then paints eight
 * layers back to front: sky, Milky Way, stars, shooting stars, shimmer, dunes, sand and ripples.
 * The static helpers (shootingStar, duneRidge, sandAt, sparksAt) work out geometry from size and t
 * without touching scene state, and the drawing methods call those same helpers, so a caller gets
 * exactly what is painted.
 */
#include "scenes/sky/DesertStarscapeScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Fixed seeds handed to frameSeed for the Milky Way cloud blobs and for the sand grains.
constexpr std::uint64_t kCloudSeed = 999;
constexpr std::uint64_t kSandSeed = 333;

// Shared by shootingStar and drawShootingStars, so a queried shooting star matches the drawn one.
const ShootingStarStyle kShootingStars{
    .periodStep = 8,
    .periodBase = 10,
    .phaseStep = 3.5,
    .window = 1.5,
    .fadeIn = 0.1,
    .fadeOutStart = 0.6,
    .fadeOutLength = 0.4,
    .startYSpread = 0.2,
    .startYWrap = 0.35,
    .tiltSpread = 0.15,
    .tiltBase = 0.35,
    .runX = 0.35,
    .runY = 0.2,
    .tailLength = 70,
    .tailDrop = 0.6,
    .color = Color::rgb(1.6, 1.5, 1.7),
    .tailOpacity = 0.7,
};

// base is the ridge's mean height as a fraction of canvas height.
struct Dune {
    double base;
    Color color;
};
// Ordered far to near with bases moving down the screen; drawDunes paints them in this order, so
// nearer dunes cover farther ones.
const std::array<Dune, 3> kDunes{
    {{0.72, Color::rgb(0.16, 0.1, 0.07)}, {0.78, Color::rgb(0.2, 0.13, 0.08)}, {0.85, Color::rgb(0.24, 0.16, 0.1)}}};

}  // namespace

DesertStarscapeScene::DesertStarscapeScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// The seed is constant, so every setup yields the same field; the seven draws per star must keep
// this order or every star changes.
void DesertStarscapeScene::setup() {
    SplitMix64 rng(seed);
    std::vector<Star> stars;
    stars.reserve(380);
    for (int i = 0; i < 380; ++i) {
        Star s{};
        s.x = rangeDraw(rng, 0, 1);
        // y stays below 0.68, above the shimmer line and the dunes, whose bases start at 0.72.
        s.y = rangeDraw(rng, 0, 0.68);
        s.brightness = rangeDraw(rng, 0.05, 1);
        s.size = rangeDraw(rng, 0.2, 3);
        s.rate = rangeDraw(rng, 0.3, 1.6);
        s.offset = rangeDraw(rng, 0, kTau);
        s.warmth = rangeDraw(rng, 0, 1);
        stars.push_back(s);
    }
    // Replaces the field rather than appending, so calling setup again never doubles the stars.
    stars_ = std::move(stars);
}

// A tap with no location is ignored. The birth time seeds the ripple's sparks, so sparksAt can
// rebuild them at any t without storing them.
void DesertStarscapeScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    const double birth = elapsed();
    appendCapped(ripples_, SandRipple{ids_.next(), location->x, location->y, birth, tapSeed(birth)}, rippleCap);
}

// Back to front: dunes come after the shimmer, sand lies over the dunes, and tap ripples go over
// everything.
void DesertStarscapeScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawMilkyWay(ctx, size, t);
    drawStars(ctx, size, t);
    drawShootingStars(ctx, size, t);
    drawShimmer(ctx, size, t);
    drawDunes(ctx, size, t);
    drawSand(ctx, size, t);
    drawRipples(ctx, size, t);
}

void DesertStarscapeScene::drawSky(GraphicsContext& ctx, Size size, double t) const {
    // s swings by ±0.02 with a period of about 628 s, slowly warming the red of the lower stops.
    const double s = 0.02 * std::sin(0.01 * t);
    const Gradient sky{Color::rgb(0.02, 0.02, 0.09), Color::rgb(s + 0.04, 0.03, 0.14), Color::rgb(s + 0.08, 0.05, 0.16),
                       Color::rgb(s + 0.15, 0.08, 0.14), Color::rgb(s + 0.22, 0.12, 0.1)};
    ctx.fill(Path::rect({0, 0, size.width, size.height}), Shading::linear(sky, {0, 0}, {0, 0.72 * size.height}));
}

void DesertStarscapeScene::drawMilkyWay(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // The band is a closed lens of two cubic curves running 20 px past each side, so its blurred
    // ends never show at the canvas edges.
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        layer.opacity = 0.15;
        Path band;
        band.move({-20, 0.38 * H});
        band.curve({W + 20, 0.12 * H}, {0.3 * W, 0.08 * H}, {0.7 * W, 0.05 * H});
        band.curve({-20, 0.5 * H}, {0.7 * W, 0.18 * H}, {0.3 * W, 0.22 * H});
        band.closeSubpath();
        layer.fill(band, Color::rgb(0.7, 0.55, 1.1));
    });
    blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
        layer.opacity = 0.08;
        SplitMix64 rng = frameSeed(kCloudSeed);
        for (int i = 0; i < 12; ++i) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
            // Twelve blobs with x across the width, y from 0.08 to 0.38 of the height, radius 30
            // to 90 and hue 0.6 to 0.8.
            layer.fill(Path::disc({u1 * W, (0.3 * u2 + 0.08) * H}, 60 * u3 + 30), Color::hsb(0.2 * u4 + 0.6, 0.5, 1.1));
        }
    });
}

void DesertStarscapeScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (const Star& s : stars_) {
        // tw ranges from 0.5 to 1.
        const double tw = 0.25 * std::sin(s.rate * t + s.offset) + 0.75;
        const double boost = s.brightness > 0.85 ? 1.3 : 1;
        const double w = s.warmth;
        // size is a diameter. Warmth 1 gives rgb(1, 0.85, 0.75) and warmth 0 gives rgb(0.9, 1, 1),
        // both times 1.3 for stars brighter than 0.85.
        ctx.fill(Path::disc({s.x * W, s.y * H}, s.size / 2),
                 Color::rgb(boost * (0.1 * w + 0.9), boost * (0.15 * (1 - w) + 0.85), boost * (0.25 * (1 - w) + 0.75),
                            s.brightness * tw));
    }
    blurredLayer(ctx, 2, [&](GraphicsContext& layer) {
        const Color glint = Color::rgb(1.5, 1.4, 1.7);
        for (const Star& s : stars_) {
            // Only bright, large stars get a cross glint, and tw is recomputed exactly as above so
            // the glint pulses with its star.
            if (!(s.brightness > 0.85 && s.size > 2)) continue;
            const double tw = 0.25 * std::sin(s.rate * t + s.offset) + 0.75;
            layer.opacity = s.brightness * tw * 0.2;
            // For example, size 2.5 at tw 1 gives arms of 7.5 px, a cross 15 px wide.
            const double arm = 3 * s.size * tw;
            const double X = s.x * W, Y = s.y * H;
            layer.stroke(Path::line({X - arm, Y}, {X + arm, Y}), glint, 0.5);
            layer.stroke(Path::line({X, Y - arm}, {X, Y + arm}), glint, 0.5);
        }
    });
}

std::optional<ShootingStar> DesertStarscapeScene::shootingStar(int slot, Size size, double t) {
    return shootingStarAt(kShootingStars, slot, size, t);
}

void DesertStarscapeScene::drawShootingStars(GraphicsContext& ctx, Size size, double t) const {
    drawShootingStarSlots(ctx, kShootingStars, size, t);
}

void DesertStarscapeScene::drawShimmer(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    blurredLayer(ctx, 15, [&](GraphicsContext& layer) {
        layer.opacity = 0.06;
        // Six flat ellipses centred at x = i·W/5 (i = 0 to 5), bobbing ±8 px around 0.68·H with
        // staggered phases.
        for (int i = 0; i <= 5; ++i) {
            layer.fill(Path::ellipse({i * W / 5 - 50, 0.68 * H + 8 * std::sin(0.8 * t + 1.5 * i) - 5, 100, 10}),
                       Color::rgb(1.1, 0.8, 0.4));
        }
    });
}

// dune must be 0, 1 or 2 because it indexes kDunes directly. Points run every 2 px from x = 0 up
// to W, which gives floor(W/2)+1 points, matching the reserve.
std::vector<Point> DesertStarscapeScene::duneRidge(int dune, Size size, double t) {
    const double W = size.width, H = size.height;
    const double i = dune;
    const double base = kDunes[static_cast<std::size_t>(dune)].base;
    // Amplitude is 0.03, 0.025 or 0.02 of the height for dunes 0, 1 and 2.
    const double A = 0.03 - 0.005 * i;
    const double phi = std::sin(0.08 * t) * 0.005 * 5;
    std::vector<Point> ridge;
    ridge.reserve(static_cast<std::size_t>(W / 2) + 1);
    for (long k = 0; 2.0 * k <= W; ++k) {
        const double x = 2.0 * k;
        // v runs from 0 to π across the width. With W=800, H=600, dune 0 at t=0 and x=0, both
        // sines are 0, so y = 0.72·600 = 432.
        const double v = std::numbers::pi * x / W;
        const double y = base * H + A * (std::sin(phi + 1.2 * i + (1.8 + 0.4 * i) * v) * H) +
                         0.012 * H * std::sin(2.5 * i + (3.5 + i) * v);
        ridge.push_back({x, y});
    }
    return ridge;
}

void DesertStarscapeScene::drawDunes(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (int i = 0; i < 3; ++i) {
        const std::vector<Point> ridge = duneRidge(i, size, t);
        Path dune;
        // The outline starts at bottom-left, follows the ridge and closes at bottom-right, making
        // a filled solid under the ridge.
        dune.reserve(ridge.size() + 4, ridge.size() + 4);
        dune.move({0, H});
        for (const Point& p : ridge) dune.line(p);
        dune.line({W, H});
        dune.closeSubpath();
        ctx.fill(dune, kDunes[static_cast<std::size_t>(i)].color);
    }
}

std::array<DesertStarscapeScene::Grain, 45> DesertStarscapeScene::sandAt(Size size, double t) {
    std::array<Grain, 45> grains{};
    SplitMix64 rng = frameSeed(kSandSeed);
    // Each grain takes five draws in a fixed order.
    for (Grain& g : grains) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng);
        // x wraps through fmod at a speed of 0.005 to 0.02 widths per second, so a grain crosses
        // the canvas in 50 to 200 s.
        const double X = std::fmod(u1 + (0.015 * u3 + 0.005) * t, 1.0) * size.width;
        // y lies between 0.7 and 0.95 of the height, bobbing ±3 px.
        const double Y = (0.25 * u2 + 0.7) * size.height + 3 * std::sin(1.5 * t + 10 * u1);
        // Diameter 0.5 to 1.7 px, opacity 0.1 to 0.35.
        g = {{X, Y}, 1.2 * u5 + 0.5, 0.25 * u4 + 0.1};
    }
    return grains;
}

void DesertStarscapeScene::drawSand(GraphicsContext& ctx, Size size, double t) const {
    for (const Grain& g : sandAt(size, t)) {
        // corner is the top-left of the grain's bounding square.
        ctx.fill(Path::ellipse({g.corner.x, g.corner.y, g.size, g.size}), Color::rgb(0.55, 0.4, 0.25, g.opacity));
    }
}

DesertStarscapeScene::Sparks DesertStarscapeScene::sparksAt(const SandRipple& ripple, double t) {
    // Recomputed from the ripple's own seed each call; sparks that have died stay default-valued.
    const double age = t - ripple.birth;
    Sparks sparks{};
    SplitMix64 rng(ripple.seed);
    for (int j = 0; j < 18; ++j) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng),
                     u6 = unitDraw(rng);
        const double life = 3 * u6 + 3.5;
        if (age >= life) continue;  // a dead spark takes no seventh draw: later ones shift
        const double u7 = unitDraw(rng);
        const double lambda = age / life;
        // The envelope rises over the first 15 % of life and then falls to 0. For life 5: age 0.5
        // gives 0.67, and age 3 gives 1 − 0.45/0.85 ≈ 0.47.
        const double a = lambda < 0.15 ? lambda / 0.15 : std::max(0.0, 1 - (lambda - 0.15) / 0.85);
        const double phi = kTau * u1;
        const double m = std::sin(1.2 * age + kTau * u4);
        const double tw = 0.3 * std::sin(3 * age + kTau * u4) + 0.7;
        // Drift outward reaches 40 to 100 px at end of life on an ellipse flattened to 0.4; the
        // spark also rises 15 to 45 px/s and sways ±12 px.
        const double D = (0.6 * u2 + 0.4) * lambda * 100;
        const double rise = (30 * u3 + 15) * age;
        const double r = tw * (2.5 * u5 + 1.5) * a;
        sparks[static_cast<std::size_t>(j)] =
            TapParticle{{ripple.x + D * std::cos(phi) + 12 * m, ripple.y + 0.4 * D * std::sin(phi) - rise},
                        r,
                        tw * 0.55 * a,
                        u7 > 0.5};
    }
    return sparks;
}

void DesertStarscapeScene::drawRipples(GraphicsContext& ctx, Size, double t) const {
    for (const SandRipple& ripple : ripples_) {
        const double age = t - ripple.birth;
        // Expired records stay in ripples_ until appendCapped removes them; they are only skipped
        // here.
        if (!(age < rippleLifetime)) continue;
        const Point center{ripple.x, ripple.y};

        // Glow intensity reaches 1 at 0.5 s, then falls to 0 at 3.5 s.
        const double I = age < 0.5 ? 2 * age : std::max(0.0, 1 - (age - 0.5) / 3);
        if (I > 0) {
            const double p = age / 7;
            // Radius grows from 20 to 100 px and blur from 30 to 70 over the 7 s lifetime.
            const double R = 80 * p + 20;
            blurredLayer(ctx, 40 * p + 30, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({ripple.x - R, ripple.y - 0.4 * R, 2 * R, 0.8 * R}),
                           Shading::radial(
                               {Color::rgb(1.4, 1, 0.4, 0.18 * I), Color::rgb(1.1, 0.7, 0.3, 0.06 * I), Color::clear()},
                               center, 0, R));
            });
        }

        for (int k = 0; k < 4; ++k) {
            // Four rings start 0.3 s apart, each expanding over 5 s to 80 + 30k px. For k=2 at age
            // 2.6: f=2, q=0.4, R=56, alpha 0.6·0.6·0.2 = 0.072.
            const double f = age - 0.3 * k;
            if (f <= 0) continue;
            const double q = f / 5;
            const double g = std::min(q, 1.0);
            const double fade = q > 1 ? 0 : std::max(1 - q, 0.0);
            if (!(fade > 0)) continue;  // a spent ring is invisible
            const double R = (80 + 30 * k) * g;
            ctx.stroke(Path::ellipse({ripple.x - R, ripple.y - 0.3 * R, 2 * R, 0.6 * R}),
                       Color::rgb(1.2, 0.85, 0.4, fade * (1 - 0.2 * k) * 0.2), 1.5 - 0.8 * g);
        }

        const Sparks sparks = sparksAt(ripple, t);
        blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
            fillTapParticles(layer, sparks, Color::rgb(1.4, 1.1, 0.5), Color::rgb(1.2, 0.9, 0.55));
        });
    }
}

}  // namespace quelm
