/*
 * Animates a tilted solar system: a background glow with twinkling dots, orbit ellipses, a pulsing
 * central star, seven planets from a fixed table, their moons, tap shimmers and scanlines.
 * generate builds planets and moons from a constant seed. handleTap picks a planet from the tap
 * count, sometimes adds a click moon, and logs a shimmer. Each frame, draw sorts planets by depth
 * so nearer ones cover farther ones, and paints each planet's moons right after it. place is the
 * single source of a planet's position, used by planet, moon and shimmer drawing alike.
 */
#include "scenes/sky/GouraudSolarSystemScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// orbitRadius scales 0.42 of canvas width, orbitSpeed is radians per second of scene time, size is
// the drawn radius in px, and the colour is hue, saturation, brightness.
struct PlanetRow {
    double orbitRadius, orbitSpeed, size, baseHue, saturation, brightness;
    bool hasRing;
};
// Inner to outer, slowing outward. The rows of size 16, 22 and 18 exceed 14 and get seeded moons
// and bands; rows 3 and 5 carry rings.
constexpr std::array<PlanetRow, 7> kPlanetTable{{
    {0.12, 0.45, 8, 0.08, 0.50, 0.70, false},
    {0.20, 0.30, 12, 0.12, 0.55, 0.65, false},
    {0.30, 0.20, 16, 0.55, 0.50, 0.55, false},
    {0.42, 0.12, 22, 0.08, 0.65, 0.60, true},
    {0.54, 0.08, 14, 0.75, 0.40, 0.50, false},
    {0.66, 0.05, 18, 0.58, 0.45, 0.45, true},
    {0.80, 0.03, 10, 0.90, 0.30, 0.40, false},
}};

Point systemCenter(Size size) { return {0.5 * size.width, 0.48 * size.height}; }

// Where a planet stands at time t, how near it is, and how large it is drawn.
struct Placement {
    // Moves the planet toward the viewer for positive depth, so larger values are painted later.
    Point center;
    double depth;
    double radius;
};

// rx = 0.42·W·orbitRadius, ry = tilt·rx. With W=1000, orbitRadius 0.42, tilt 0.5 and a = π/2, the
// planet sits 88.2 px below the center at depth 0.5, and size 22 is drawn at radius 23.65.
Placement place(const GouraudSolarSystemScene::PlanetData& p, Size size, Point c, double t) {
    const double a = p.orbitSpeed * t + p.orbitPhase;
    const double rx = 0.42 * size.width * p.orbitRadius, ry = p.tilt * rx;
    const double depth = p.tilt * std::sin(a);
    return {{c.x + rx * std::cos(a), c.y + ry * std::sin(a)}, depth, p.size * (1 + 0.15 * depth)};
}

// Five concentric half-ellipse bands: the back half (above the center) or the front half.
void strokeRing(GraphicsContext& ctx, const GouraudSolarSystemScene::PlanetData& p, Point at, double r, double t,
                bool front) {
    const double lambda = 0.06 * t;
    // Flattening of 0.2 + 0.15·tilt; the bands span 1.4r to 2.04r.
    const double q = 0.2 + 0.15 * p.tilt;
    // Ring brightness swings between 0.25 and 0.55 over about 105 s, offset per planet by
    // orbitPhase.
    const double rho = 0.4 + 0.15 * std::cos(lambda - p.orbitPhase);
    for (int k = 0; k < 5; ++k) {
        const double rk = (1.4 + 0.16 * k) * r;
        Path band;
        if (front) {
            band.addEllipticalArc(at, rk, q * rk, 0, kPi, false);
        } else {
            band.addEllipticalArc(at, rk, q * rk, kPi, kTau, false);
        }
        ctx.stroke(band, Color::hsb(p.ringHue + 0.008 * k, 0.3, rho - 0.016 * k, 0.2), 0.128 * r);
    }
}

}  // namespace

GouraudSolarSystemScene::GouraudSolarSystemScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// One generator serves everything in order: phase then tilt for each table row, then the moon
// draws. Reordering any draw changes every later value.
void GouraudSolarSystemScene::generate() {
    SplitMix64 rng(seed);
    std::vector<PlanetData> planets;
    for (std::size_t i = 0; i < kPlanetTable.size(); ++i) {
        const PlanetRow& row = kPlanetTable[i];
        PlanetData p{};
        p.id = static_cast<int>(i);
        p.orbitRadius = row.orbitRadius;
        p.orbitSpeed = row.orbitSpeed;
        p.size = row.size;
        p.baseHue = row.baseHue;
        p.saturation = row.saturation;
        p.brightness = row.brightness;
        p.hasRing = row.hasRing;
        p.orbitPhase = kTau * unitDraw(rng);
        // Tilt lies between 0.35 and 0.6.
        p.tilt = 0.35 + 0.25 * unitDraw(rng);
        p.ringHue = p.baseHue + 0.05;
        planets.push_back(p);
    }
    // Planet ids stay 0 to 6 on every call, so moons kept in moons_ still find their parents.
    planets_ = std::move(planets);
    // Setup adds its moons to those already there: a second appearance brings three more.
    for (const PlanetData& p : planets_) {
        if (!(p.size > 14)) continue;
        MoonData m{};
        // Radius 1.8·size plus 0 to 10 px, speed 1.5 to 3.5, size 2 to 5, hue within ±0.075 of the
        // planet's.
        m.orbitRadius = 1.8 * p.size + 10 * unitDraw(rng);
        m.orbitSpeed = 1.5 + 2 * unitDraw(rng);
        m.orbitPhase = kTau * unitDraw(rng);
        m.size = 2 + 3 * unitDraw(rng);
        m.hue = p.baseHue + 0.15 * (unitDraw(rng) - 0.5);
        // The counter persists across calls, so moon ids never repeat.
        m.id = moonIdCounter_++;
        m.parentId = p.id;
        moons_.push_back(m);
    }
}

void GouraudSolarSystemScene::handleTap() {
    if (planets_.empty()) return;
    // The seed depends only on tap count; tap 3, for example, always seeds 166 and makes the same
    // choices.
    SplitMix64 rng(static_cast<std::uint64_t>(interaction.tapCount()) * 53 + 7);
    const double u1 = unitDraw(rng), u2 = unitDraw(rng);
    const std::size_t count = planets_.size();
    // The modulo keeps the index in range even for u2 = 1. The reference stays valid because
    // addClickMoon changes only moon lists.
    const PlanetData& planet = planets_[static_cast<std::size_t>(std::floor(u2 * count)) % count];
    if (!(u1 < 0.5)) {
        const double u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng), u6 = unitDraw(rng), u7 = unitDraw(rng);
        addClickMoon(planet, u3, u4, u5, u6, u7);
    }
    // Every tap logs a shimmer, and only the latest eight are kept.
    shimmers_.push_back({planet.id, elapsed()});
    if (shimmers_.size() > 8) shimmers_.erase(shimmers_.begin());
}

void GouraudSolarSystemScene::addClickMoon(const PlanetData& planet, double u3, double u4, double u5, double u6,
                                           double u7) {
    const auto ownedBy = [&](int moonId) {
        return std::any_of(moons_.begin(), moons_.end(),
                           [&](const MoonData& m) { return m.id == moonId && m.parentId == planet.id; });
    };
    // clickMoonIds_ is in insertion order, so the first match is this planet's oldest click moon,
    // removed from both lists at the cap.
    const auto clickMoons = std::count_if(clickMoonIds_.begin(), clickMoonIds_.end(), ownedBy);
    if (clickMoons >= maxClickMoonsPerPlanet) {
        const auto oldest = std::find_if(clickMoonIds_.begin(), clickMoonIds_.end(), ownedBy);
        const int oldestId = *oldest;
        clickMoonIds_.erase(oldest);
        std::erase_if(moons_, [&](const MoonData& m) { return m.id == oldestId; });
    }
    // Counts every moon of the planet after any removal. With size 22 and one seeded moon, k=1 and
    // the new orbit lies between 41 and 49 px.
    const auto k = static_cast<double>(
        std::count_if(moons_.begin(), moons_.end(), [&](const MoonData& m) { return m.parentId == planet.id; }));
    MoonData m{};
    m.id = moonIdCounter_++;
    m.parentId = planet.id;
    m.orbitRadius = 1.5 * planet.size + 8 * k + 8 * u3;
    m.orbitSpeed = 1.2 + 2.5 * u4;
    m.orbitPhase = kTau * u5;
    m.size = 1.5 + 3 * u6;
    m.hue = planet.baseHue + 0.2 * (u7 - 0.5);
    moons_.push_back(m);
    clickMoonIds_.push_back(m.id);
}

void GouraudSolarSystemScene::draw(GraphicsContext& ctx, Size size, double t) {
    const Point c = systemCenter(size);
    drawSpace(ctx, size, t);
    drawOrbits(ctx, size, c);
    drawStar(ctx, size, c, t);

    // The arrays are fixed at table size, so at most seven planets are drawn.
    std::array<const PlanetData*, kPlanetTable.size()> order{};
    std::array<double, kPlanetTable.size()> depth{};
    const std::size_t n = std::min(planets_.size(), order.size());
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = &planets_[i];
        depth[i] = place(planets_[i], size, c, t).depth;
    }
    // depth is indexed by position in planets_, recovered by pointer difference. The stable sort
    // keeps table order on ties.
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                     [&](const PlanetData* a, const PlanetData* b) {
                         return depth[static_cast<std::size_t>(a - planets_.data())] <
                                depth[static_cast<std::size_t>(b - planets_.data())];
                     });
    for (std::size_t i = 0; i < n; ++i) {
        drawPlanet(ctx, size, c, *order[i], t);
        // A moon is painted right after its planet, so any nearer planet later covers it wherever
        // it sits in its orbit.
        for (const MoonData& m : moons_) {
            if (m.parentId == order[i]->id) drawMoon(ctx, size, c, *order[i], m, t);
        }
    }
    drawShimmers(ctx, size, c, t);
    drawScanlines(ctx, size);
}

void GouraudSolarSystemScene::drawSpace(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // The glow tint shifts by ±0.01.
    const double l = 0.01 * std::sin(0.015 * t);
    blurredLayer(ctx, 80, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({0.2 * W, 0.1 * H, 0.5 * W, 0.4 * H}), Color::rgb(0.06 + l, 0.02, 0.1 + l, 0.2));
        layer.fill(Path::ellipse({0.5 * W, 0.5 * H, 0.4 * W, 0.3 * H}), Color::rgb(0.03, 0.04 + l, 0.08, 0.15));
    });
    SplitMix64 rng = frameSeed(9876);
    // Six draws per dot: diameter 0.3 to 1.8 px, twinkling between 0.75 and 1 of its base.
    for (int i = 0; i < 120; ++i) {
        const double x = unitDraw(rng) * W;
        const double y = unitDraw(rng) * H;
        const double d = 0.3 + 1.5 * unitDraw(rng);
        const double rate = 0.4 + 1.5 * unitDraw(rng);
        const double phase = 6.28 * unitDraw(rng);
        const double base = 0.25 + 0.5 * unitDraw(rng);
        const double v = base * (0.75 + 0.25 * std::sin(phase + rate * t));
        ctx.fill(discOfDiameter({x, y}, d), Color::rgb(0.9 * v, 0.95 * v, 1.1 * v, 0.5));
    }
}

void GouraudSolarSystemScene::drawOrbits(GraphicsContext& ctx, Size size, Point c) const {
    for (const PlanetData& p : planets_) {
        // Same rx and ry as place, so each planet runs along its drawn orbit.
        const double rx = 0.42 * size.width * p.orbitRadius, ry = p.tilt * rx;
        ctx.stroke(Path::ellipse({c.x - rx, c.y - ry, 2 * rx, 2 * ry}), Color::rgb(0.15, 0.12, 0.25, 0.1), 0.5);
    }
}

void GouraudSolarSystemScene::drawStar(GraphicsContext& ctx, Size, Point c, double t) const {
    // The pulse spans 0.84 to 1 every ~21 s, scaling a blurred outer glow, an inner glow and a
    // core lit from the upper left.
    const double P = 0.92 + 0.08 * std::sin(0.3 * t);
    fillBlurred(ctx, 50, Path::disc(c, 140), Color::rgb(1.2 * P, 0.7 * P, 0.2, 0.15));
    fillBlurred(ctx, 15, Path::disc(c, 56), Color::rgb(1.5 * P, P, 0.4, 0.3));
    const Gradient core{Color::rgb(2 * P, 1.6 * P, 0.8), Color::rgb(1.5 * P, P, 0.3), Color::rgb(P, 0.5 * P, 0.1)};
    ctx.fill(Path::disc(c, 28), Shading::radial(core, {c.x - 4.2, c.y - 4.2}, 0, 28));
}

void GouraudSolarSystemScene::drawPlanet(GraphicsContext& ctx, Size size, Point c, const PlanetData& p,
                                         double t) const {
    const Placement at = place(p, size, c, t);
    const double r = at.radius, px = at.center.x, py = at.center.y;
    // lambda turns the light direction over time; moons use the same rate, so their highlights
    // line up with the planets'.
    const double lambda = 0.06 * t, h = p.baseHue, s = p.saturation, b = p.brightness;
    // The back arcs go under the body and the front arcs go after it, so the ring appears to pass
    // behind and in front.
    if (p.hasRing) strokeRing(ctx, p, at.center, r, t, false);

    const double dark = std::max(b - 0.25, 0.05);
    const Gradient body{Color::hsb(h, 0.7 * s, std::min(b + 0.35, 1.0)), Color::hsb(h, s, b),
                        Color::hsb(h + 0.02, 1.1 * s, dark), Color::hsb(h + 0.03, 1.1 * s, 0.3 * dark)};
    ctx.fill(Path::disc(at.center, r),
             Shading::radial(body, {px + 0.35 * r * std::cos(lambda), py + 0.35 * r * std::sin(lambda)}, 0, 1.3 * r));
    fillBlurred(ctx, 0.125 * r,
                Path::disc({px + 0.245 * r * std::cos(lambda), py + 0.245 * r * std::sin(lambda)}, 0.25 * r),
                Color::white().opacity(0.25));
    blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
        layer.stroke(Path::disc(at.center, r + 1), Color::hsb(h, 0.3, 0.8, 0.15), 1.5);
    });
    if (p.size > 14) {
        // The band count comes from the unscaled size: 16 and 18 give 3, and 22 gives 4.
        const int bands = static_cast<int>(std::floor(p.size / 5));
        for (int i = 0; i < bands; ++i) {
            const double y = py - r + 2 * r * (i + 1) / (bands + 1);
            // Half the chord at height y. For r=22 and 4 bands, the top band sits 13.2 px above
            // center with half-width 17.6.
            const double w = std::sqrt(std::max(r * r - (y - py) * (y - py), 0.0));
            ctx.fill(Path::rect({px - w, y - 0.5, 2 * w, 1}),
                     Color::hsb(h + 0.05, 0.4, 0.5, 0.06 + 0.03 * std::sin(p.orbitPhase + 2.1 * i)));
        }
    }
    if (p.hasRing) strokeRing(ctx, p, at.center, r, t, true);
}

void GouraudSolarSystemScene::drawMoon(GraphicsContext& ctx, Size size, Point c, const PlanetData& planet,
                                       const MoonData& moon, double t) const {
    const Point pc = place(planet, size, c, t).center;
    const double lambda = 0.06 * t;
    const double beta = moon.orbitSpeed * t + moon.orbitPhase;
    const double mx = pc.x + moon.orbitRadius * std::cos(beta);
    // The moon orbit is flattened to 0.45 around the planet's current center.
    const double my = pc.y + 0.45 * moon.orbitRadius * std::sin(beta);
    const double m = moon.size;
    const Gradient shade{Color::hsb(moon.hue, 0.3, 0.7), Color::hsb(moon.hue, 0.4, 0.35),
                         Color::hsb(moon.hue, 0.3, 0.08)};
    ctx.fill(Path::disc({mx, my}, m),
             Shading::radial(shade, {mx + 0.35 * m * std::cos(lambda), my + 0.35 * m * std::sin(lambda)}, 0, 1.2 * m));
    fillBlurred(ctx, 2, Path::disc({mx + 0.21 * m * std::cos(lambda), my + 0.21 * m * std::sin(lambda)}, 0.15 * m),
                Color::white().opacity(0.2));
}

void GouraudSolarSystemScene::drawShimmers(GraphicsContext& ctx, Size size, Point c, double t) const {
    for (const ShimmerEvent& s : shimmers_) {
        const double a = t - s.birth;
        // A shimmer lasts 2.5 s, and its planet is found by id; records for missing ids are
        // skipped.
        if (!(a < 2.5)) continue;
        const auto planet =
            std::find_if(planets_.begin(), planets_.end(), [&](const PlanetData& p) { return p.id == s.planetId; });
        if (planet == planets_.end()) continue;
        const Point pc = place(*planet, size, c, t).center;
        // f fades from 1 to 0; R starts at the planet's size and grows 20 px/s.
        const double f = 1 - a / 2.5, R = 20 * a + planet->size;
        fillBlurred(ctx, 12 + 8 * a, Path::disc(pc, R), Color::hsb(planet->baseHue, 0.4, 1.2, 0.18 * f));
        for (int k = 0; k < 8; ++k) {
            // Eight dots spaced π/4 apart circle at 1.5 rad/s on an ellipse of 0.9R by 0.45R,
            // shrinking as f falls.
            const double theta = 1.5 * a + k * kPi / 4;
            const double d = 3 * f;
            const Point dot{pc.x + 0.9 * R * std::cos(theta), pc.y + 0.45 * R * std::sin(theta)};
            ctx.fill(discOfDiameter(dot, d), Color::white().opacity(0.3 * f));
        }
    }
}

void GouraudSolarSystemScene::drawScanlines(GraphicsContext& ctx, Size size) const {
    fillScanlines(ctx, size, Color::black().opacity(0.04));
}

}  // namespace quelm
