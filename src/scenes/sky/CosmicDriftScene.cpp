/*
 * Renders a drifting deep-space view: a shifting gradient, a blurred diagonal dust lane, three
 * groups of nebulae, dust motes, three parallax layers of stars, shooting stars and tap ripples.
 * setup draws every star, nebula and mote from one SplitMix64 with the fixed seed, and draw paints
 * them back to front with scene time t. Taps append ripple records in view points; each ripple's
 * sparkles are recomputed every frame by sparklesAt from its birth time, so no particle state is
 * stored. The static position and particle helpers depend only on a record, the size and t.
 */
#include "scenes/sky/CosmicDriftScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/ShootingStars.h"

namespace quelm {

namespace {

// Eighteen nebulae take these by index modulo 10, so nebulae 10–17 reuse entries 0–7 before
// jitter.
constexpr std::array<RgbEntry, 10> kNebulaPalette{{{0.85, 0.45, 0.12},
                                                   {0.75, 0.3, 0.08},
                                                   {0.15, 0.55, 0.7},
                                                   {0.1, 0.42, 0.62},
                                                   {0.9, 0.55, 0.15},
                                                   {0.65, 0.25, 0.1},
                                                   {0.12, 0.48, 0.55},
                                                   {0.8, 0.6, 0.2},
                                                   {0.2, 0.35, 0.58},
                                                   {0.7, 0.35, 0.12}}};
// Indexed by star layer 0–2; layer 2 moves eight times faster than layer 0 and gets the largest
// stars.
constexpr std::array<double, 3> kLayerSpeed{0.0005, 0.0015, 0.004};
constexpr std::array<std::pair<double, double>, 3> kLayerSize{{{0.3, 1}, {0.8, 2}, {1.5, 3.5}}};
constexpr std::array<RgbEntry, 3> kRingColors{{{1.3, 0.8, 0.5}, {1.1, 0.6, 1.3}, {0.5, 0.8, 1.4}}};

// The three depths of nebulae: nearer groups are smaller, sharper and wander faster.
struct NebulaGroup {
    int first, last;              // indices into the list, inclusive
    double blurPerWidth;          // blur radius as a fraction of W
    double wanderRate;            // f
    double wanderAmplitude;       // A
    double breathRate;            // pr
    double breathAmplitude;       // pa
    double scale;                 // z
    std::array<double, 3> stops;  // evenly spaced stop opacities, then one clear stop
    int stopCount;
};
// The ranges 0–7, 8–13 and 14–17 cover exactly the eighteen nebulae made in setup, so both counts
// must change together.
constexpr std::array<NebulaGroup, 3> kNebulaGroups{{
    {0, 7, 0.12, 8, 0.06, 0.12, 0.06, 1.2, {0.55, 0.28, 0.08}, 3},
    {8, 13, 0.06, 10, 0.04, 0.18, 0.05, 0.8, {0.45, 0.18, 0.04}, 3},
    {14, 17, 0.03, 12, 0.03, 0.22, 0.06, 0.5, {0.35, 0.1, 0}, 2},
}};

// Shared by shootingStar and drawShootingStars, so a queried meteor matches the drawn one.
const ShootingStarStyle kShootingStars{
    .periodStep = 7,
    .periodBase = 12,
    .phaseStep = 4.2,
    .window = 1.8,
    .fadeIn = 0.15,
    .fadeOutStart = 0.7,
    .fadeOutLength = 0.3,
    .startYSpread = 0.25,
    .startYWrap = 0.4,
    .tiltSpread = 0.2,
    .tiltBase = 0.3,
    .runX = 0.3,
    .runY = 0.25,
    .tailLength = 60,
    .tailDrop = 0.8,
    .color = Color::rgb(1.6, 1.5, 1.8),
    .tailOpacity = 0.8,
};

}  // namespace

CosmicDriftScene::CosmicDriftScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void CosmicDriftScene::setup() {
    // Stars, nebulae and motes draw from this one generator in that order; changing any count or
    // draw shifts every later value.
    SplitMix64 rng(seed);

    std::vector<StarData> stars;
    stars.reserve(300);
    for (int i = 0; i < 300; ++i) {
        StarData s{};
        s.id = i;
        // Indices 0–99 go to layer 0, 100–219 to layer 1 and 220–299 to layer 2.
        s.layer = i < 100 ? 0 : (i < 220 ? 1 : 2);
        s.x = rangeDraw(rng, 0, 1);
        s.y = rangeDraw(rng, 0, 1);
        s.brightness = rangeDraw(rng, 0.15, 1);
        const auto [lo, hi] = kLayerSize[static_cast<std::size_t>(s.layer)];
        s.size = rangeDraw(rng, lo, hi);
        s.speed = kLayerSpeed[static_cast<std::size_t>(s.layer)] * rangeDraw(rng, 0.7, 1.3);
        s.twinkleRate = rangeDraw(rng, 0.2, 1.2);
        s.twinkleOffset = rangeDraw(rng, 0, kTau);
        s.warmth = rangeDraw(rng, 0, 1);
        stars.push_back(s);
    }

    std::vector<NebulaData> nebulae;
    nebulae.reserve(18);
    for (std::size_t i = 0; i < 18; ++i) {
        const RgbEntry& p = kNebulaPalette[i % kNebulaPalette.size()];
        NebulaData n{};
        // Centres span −0.2 to 1.2, so some nebulae sit partly outside the view; each channel then
        // jitters ±0.06 around the palette colour.
        n.cx = rangeDraw(rng, -0.2, 1.2);
        n.cy = rangeDraw(rng, -0.2, 1.2);
        n.radius = rangeDraw(rng, 0.15, 0.55);
        n.r = p.r + rangeDraw(rng, -0.06, 0.06);
        n.g = p.g + rangeDraw(rng, -0.06, 0.06);
        n.b = p.b + rangeDraw(rng, -0.06, 0.06);
        n.driftX = rangeDraw(rng, -0.002, 0.002);
        n.driftY = rangeDraw(rng, -0.0015, 0.0015);
        n.phase = rangeDraw(rng, 0, kTau);
        nebulae.push_back(n);
    }

    std::vector<DustMote> dust;
    dust.reserve(40);
    for (int i = 0; i < 40; ++i) {
        DustMote m{};
        m.x = rangeDraw(rng, 0, 1);
        m.y = rangeDraw(rng, 0, 1);
        m.size = rangeDraw(rng, 0.5, 2);
        m.brightness = rangeDraw(rng, 0.08, 0.25);
        m.driftSpeed = rangeDraw(rng, 0.0003, 0.0012);
        m.phase = rangeDraw(rng, 0, kTau);
        dust.push_back(m);
    }

    stars_ = std::move(stars);
    nebulae_ = std::move(nebulae);
    dust_ = std::move(dust);
}

void CosmicDriftScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    // Ripples keep the tap point in view points, which is why drawRipples ignores size.
    if (!location) return;
    appendCapped(ripples_, RippleData{ids_.next(), location->x, location->y, elapsed()}, rippleCap);
}

void CosmicDriftScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackground(ctx, size, t);
    drawDustLane(ctx, size, t);
    drawNebulae(ctx, size, t);
    drawDust(ctx, size, t);
    drawStars(ctx, size, t);
    drawShootingStars(ctx, size, t);
    drawRipples(ctx, size, t);
}

void CosmicDriftScene::drawBackground(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // p cycles 0 to 1 about every 314 time units: the base colour goes from (0.03, 0.01, 0.12) at
    // p = 0 to (0.08, 0.025, 0.06) at p = 1, and b and c are warmer and cooler scalings of it.
    const double p = std::sin(0.02 * t) * 0.5 + 0.5;
    const double ar = p * 0.05 + 0.03, ag = p * 0.015 + 0.01, ab = (1 - p) * 0.06 + 0.06;
    const Color a = Color::rgb(ar, ag, ab);
    const Color b = Color::rgb(1.8 * ar, 1.3 * ag, 0.6 * ab);
    const Color c = Color::rgb(0.6 * ar, 1.8 * ag, 1.5 * ab);
    ctx.fill(Path::rect({0, 0, W, H}), Shading::linear({a, b, c}, {0.5 * W + 0.3 * W * std::sin(0.03 * t), 0},
                                                       {0.5 * W + 0.3 * W * std::cos(0.02 * t), H}));
}

void CosmicDriftScene::drawDustLane(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height, M = std::max(W, H);
    const double o = std::sin(0.025 * t) * 0.01 + 0.055;
    const double r0 = 0.28 * M;
    blurredLayer(ctx, 0.15 * M, [&](GraphicsContext& layer) {
        // Eight ellipses run from (−0.2 W, 1.1 H) at v = 0 to (1.2 W, −0.1 H) at v = 1; half-width
        // is 0.6 r0 at the ends and near r0 mid-lane, and colour turns from cool to warm along it.
        for (int i = 0; i <= 7; ++i) {
            const double v = i / 7.0;
            const double s = r0 * (0.4 * std::sin(std::numbers::pi * v) + 0.6);
            const double cx = 1.4 * v * W - 0.2 * W + 25 * std::sin(0.01 * t + 2 * v);
            const double cy = 1.2 * (1 - v) * H - 0.1 * H;
            layer.fill(Path::ellipse({cx - s, cy - 0.4 * s, 2 * s, 0.8 * s}),
                       Color::rgb(0.5 * v + 0.2, 0.25 * (1 - v) + 0.15, 0.35 * (1 - v) + 0.15, o));
        }
    });
}

void CosmicDriftScene::drawNebulae(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height, M = std::max(W, H);
    for (const NebulaGroup& group : kNebulaGroups) {
        blurredLayer(ctx, group.blurPerWidth * W, [&](GraphicsContext& layer) {
            for (int i = group.first; i <= group.last; ++i) {
                const NebulaData& n = nebulae_[static_cast<std::size_t>(i)];
                const double X =
                    (group.wanderAmplitude * std::sin(n.phase + n.driftX * t * group.wanderRate) + n.cx) * W;
                const double Y =
                    (group.wanderAmplitude * std::cos(n.phase + n.driftY * t * group.wanderRate) + n.cy) * H;
                const double breath = group.breathAmplitude * std::sin(group.breathRate * t + n.phase) + 1;
                // With radius 0.3, group scale 1.2 and breath 1, R = 0.36 M, which is 360 points
                // on a 1000-point view.
                const double R = M * n.radius * group.scale * breath;
                const Color c = Color::rgb(n.r, n.g, n.b);
                // A two-stop group uses only the first two opacities before the clear stop; its
                // stops[2] is ignored.
                const Gradient gradient =
                    group.stopCount == 3
                        ? Gradient{c.opacity(group.stops[0]), c.opacity(group.stops[1]), c.opacity(group.stops[2]),
                                   Color::clear()}
                        : Gradient{c.opacity(group.stops[0]), c.opacity(group.stops[1]), Color::clear()};
                layer.fill(Path::disc({X, Y}, R), Shading::radial(gradient, {X, Y}, 0, R));
            }
        });
    }
}

Point CosmicDriftScene::motePosition(const DustMote& m, double t) {
    // Fractions of the view: x advances at driftSpeed and y at 0.3 of it, each folded back into
    // one unit.
    return {wrap(m.x + m.driftSpeed * t + 10, 1), wrap(m.y + 0.3 * m.driftSpeed * t + 10, 1)};
}

// Only x moves: at 0.0005 a layer-0 star crosses once in about 2000 time units, at 0.004 a layer-2
// star in about 250, before the 0.7–1.3 per-star factor.
Point CosmicDriftScene::starPosition(const StarData& s, double t) { return {wrap(s.x + s.speed * t + 10, 1), s.y}; }

void CosmicDriftScene::drawDust(GraphicsContext& ctx, Size size, double t) const {
    for (const DustMote& m : dust_) {
        const Point p = motePosition(m, t);
        const double opacity = m.brightness * (0.3 * std::sin(0.5 * t + m.phase) + 0.7);
        ctx.fill(Path::disc({p.x * size.width, p.y * size.height}, m.size / 2), Color::rgb(0.9, 0.75, 0.6, opacity));
    }
}

void CosmicDriftScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        // tw runs 0.65–1.0; it scales opacity and shrinks the disc to 0.8 of size at its dimmest.
        const double tw = (std::sin(s.twinkleRate * t + s.twinkleOffset) + 1) * 0.5 * 0.35 + 0.65;
        const double o = s.brightness * tw;
        const Point p = starPosition(s, t);
        const Point center{p.x * size.width, p.y * size.height};
        const double d = s.size * (0.2 * tw + 0.8);
        const bool bright = s.brightness > 0.7;
        const double boost = bright ? 1.35 : 1;
        const double w = s.warmth;
        // Warmth 0 gives (0.85, 0.7, 1.0), warmth 1 gives (1.0, 0.9, 0.7); stars brighter than 0.7
        // have every channel raised by 1.35.
        const Color c =
            Color::rgb(boost * (0.15 * w + 0.85), boost * ((0.8 + 0.1 * w) - 0.1 * (1 - w)), boost * (1 - 0.3 * w));
        ctx.fill(Path::disc(center, d / 2), c.opacity(o));
        // Only bright stars of the nearest layer get a faint halo, four times the core radius.
        if (bright && s.layer == 2) ctx.fill(Path::disc(center, 2 * d), c.opacity(0.06 * o));
    }
}

std::optional<ShootingStar> CosmicDriftScene::shootingStar(int slot, Size size, double t) {
    return shootingStarAt(kShootingStars, slot, size, t);
}

void CosmicDriftScene::drawShootingStars(GraphicsContext& ctx, Size size, double t) const {
    drawShootingStarSlots(ctx, kShootingStars, size, t);
}

CosmicDriftScene::Sparkles CosmicDriftScene::sparklesAt(const RippleData& ripple, double t) {
    const double age = t - ripple.birthTime;
    Sparkles sparkles{};
    // Seeding from the birth time gives the same ripple the same sparkles on every frame.
    SplitMix64 rng(tapSeed(ripple.birthTime));
    for (int j = 0; j < 16; ++j) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        // Life is 3.5–6.5 units. Each sparkle starts on one of sixteen spokes π/8 apart, turns
        // with age at 0.3–0.9 radians per unit and reaches 65–130 points out at end of life.
        const double life = 3 * u4 + 3.5;
        if (age >= life) continue;  // a dead sparkle takes no fifth draw: later ones shift
        const double u5 = unitDraw(rng);
        const double lambda = age / life;
        // Rises over the first 10% of life, then falls linearly to zero: age 1 with life 5 gives
        // lambda 0.2, a ≈ 0.89 and, for u2 = 0.5, D = 19.5 points.
        const double a = lambda < 0.1 ? lambda / 0.1 : std::max(0.0, 1 - (lambda - 0.1) / 0.9);
        const double phi = j * std::numbers::pi / 8 + (2 * u1 + 1) * age * 0.3;
        const double D = (0.5 * u2 + 0.5) * lambda * 130;
        const double tw = 0.25 * std::sin(2.5 * age + j) + 0.75;
        const double r = tw * (2 * u3 + 1.5) * a;
        sparkles[static_cast<std::size_t>(j)] =
            TapParticle{{ripple.x + D * std::cos(phi), ripple.y + D * std::sin(phi)}, r, tw * 0.5 * a, u5 > 0.5};
    }
    return sparkles;
}

void CosmicDriftScene::drawRipples(GraphicsContext& ctx, Size, double t) const {
    for (const RippleData& ripple : ripples_) {
        const double age = t - ripple.birthTime;
        if (!(age < rippleLifetime)) continue;
        const Point center{ripple.x, ripple.y};

        // The core glow reaches full strength at 0.3 units, then loses 0.5 per unit and is gone by
        // age 2.3; its radius grows from 15 points by 40 every 7 units.
        const double I = age < 0.3 ? age / 0.3 : 1 - 0.5 * (age - 0.3);
        if (I > 0) {
            const double p = age / 7;
            const double R = 40 * p + 15;
            blurredLayer(ctx, 30 * p + 20, [&](GraphicsContext& layer) {
                layer.fill(Path::disc(center, R), Shading::radial({Color::rgb(1.5, 1.2, 1.6, 0.3 * I),
                                                                   Color::rgb(1.1, 0.6, 1.3, 0.1 * I), Color::clear()},
                                                                  center, 0, R));
            });
        }

        blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
            for (int k = 0; k < 3; ++k) {
                // Three rings start 0.4 units apart; each grows over 5.5 units to radius 100, 140
                // or 180 as its stroke thins from 2 to 0.8 and it fades linearly. Ring 1 at age
                // 2.6 has radius 56, width 1.52 and opacity about 0.11.
                const double f = age - 0.4 * k;
                if (f <= 0) continue;
                const double q = f / 5.5;
                const double g = std::min(q, 1.0);
                const double fade = q > 1 ? 0 : std::max(1 - q, 0.0);
                if (!(fade > 0)) continue;  // a spent ring is invisible
                const RgbEntry& rc = kRingColors[static_cast<std::size_t>(k)];
                layer.stroke(Path::disc(center, (100 + 40 * k) * g), rc.color((1 - 0.15 * k) * fade * 0.22),
                             2 - 1.2 * g);
            }
        });

        const Sparkles sparkles = sparklesAt(ripple, t);
        blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
            fillTapParticles(layer, sparkles, Color::rgb(1.3, 0.9, 1.5), Color::rgb(0.8, 1.1, 1.4));
        });
    }
}

}  // namespace quelm
