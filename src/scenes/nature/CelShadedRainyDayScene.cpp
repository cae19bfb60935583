/*
 * Builds a fixed meadow from a seeded generator once in setup, then paints every frame as a stack
 * of layers from sky to overlay, each layer a pure function of the stored data and the scene time.
 * Each click records a bloom and a rain burst that share one birth time. The rain and dust levels
 * combine a slow ramp over the first 25 seconds with the bursts still alive. Bloom specks are
 * regenerated every frame from a seed derived from the bloom's birth, so a bloom looks the same
 * each time it is drawn without storing its specks.
 */
#include "scenes/nature/CelShadedRainyDayScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Indexed by 7 * u() % 7 in setup; the modulo keeps the index below 7 even for a draw of exactly
// 1.
constexpr std::array<RgbEntry, 7> kPetalColours{{
    {1.0, 0.3, 0.35},
    {1.0, 0.85, 0.15},
    {0.3, 0.55, 1.0},
    {1.0, 0.5, 0.8},
    {1.0, 0.6, 0.2},
    {0.85, 0.4, 0.95},
    {0.95, 0.95, 0.95},
}};

// Both dust tables are brighter than white: the specks sparkle.
constexpr std::array<RgbEntry, 5> kPixieDustColours{{
    {1.4, 1.2, 0.6},
    {1.2, 1.3, 1.5},
    {1.3, 0.9, 1.2},
    {0.8, 1.3, 1.0},
    {1.5, 1.3, 0.4},
}};

// Indexed by the colourIndex that bloomSpecks stores, which is always 0 to 4.
constexpr std::array<RgbEntry, 5> kBloomDustColours{{
    {1.1, 0.5, 0.6},
    {0.5, 0.8, 1.1},
    {1.0, 0.9, 0.4},
    {0.8, 0.5, 1.0},
    {0.5, 1.0, 0.6},
}};

// One expanding ring of a bloom: it starts delay seconds after the click and is drawn in colour.
struct Ring {
    double delay;
    RgbEntry colour;
};

// The rings start 0.3 s apart and each widens for 3.5 s, so the last one is spent at 4.4 s, inside
// the 5 s bloom lifetime.
constexpr std::array<Ring, 4> kBloomRings{{
    {0.0, {1.1, 0.9, 0.3}},
    {0.3, {1.0, 0.6, 0.9}},
    {0.6, {0.5, 0.9, 1.1}},
    {0.9, {0.8, 1.0, 0.5}},
}};

// Black at the given opacity; every outline in the scene is stroked with it.
Color ink(double opacity) { return Color::black().opacity(opacity); }

// Where a flower's blossom sits: at full height from the start, swaying.
Point blossomCenter(const CelShadedRainyDayScene::FlowerData& f, Size size, double s) {
    // s is the sway factor in -1..1. The stem tip scales height and sway by growth, but the
    // blossom does not, so before 8 s the blossom sits above the stem tip.
    return {f.x * size.width + f.swayAmp * s, f.y * size.height - f.stemH};
}

// The period is 2π / 0.8, about 7.9 s; the per-flower phase keeps the flowers out of step.
double sway(const CelShadedRainyDayScene::FlowerData& f, double t) { return std::sin(0.8 * t + f.swayPhase); }

}  // namespace

CelShadedRainyDayScene::CelShadedRainyDayScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void CelShadedRainyDayScene::setup() {
    // A fixed seed gives the same layout on every setup; the draws are consumed in order, so
    // adding or moving a draw changes every value after it.
    SplitMix64 rng(seed);
    auto u = [&rng] { return unitDraw(rng); };

    std::vector<FlowerData> flowers;
    for (int i = 0; i < 55; ++i) {
        FlowerData f{};
        const RgbEntry& c = kPetalColours[static_cast<std::size_t>(static_cast<int>(7 * u()) % 7)];
        f.petalR = c.r;
        f.petalG = c.g;
        f.petalB = c.b;
        f.x = 0.05 + 0.9 * u();
        f.y = 0.65 + 0.25 * u();
        f.leafG = 0.35 + 0.25 * u();
        f.stemH = 30 + 60 * u();
        f.size = 6 + 10 * u();
        f.swayPhase = kTau * u();
        f.swayAmp = 2 + 4 * u();
        // Truncating 3 * u() gives 0 to 2, so flowers normally get 4 to 6 petals.
        f.petalCount = static_cast<std::int64_t>(3 * u()) + 4;
        // Plus or minus 1: which side of the stem the leaf sits on.
        f.leafSide = u() > 0.5 ? 1 : -1;
        flowers.push_back(f);
    }
    std::vector<CloudData> clouds;
    for (int i = 0; i < 10; ++i) {
        CloudData c{};
        c.y = 0.03 + 0.18 * u();
        c.w = 0.15 + 0.25 * u();
        c.h = 0.04 + 0.04 * u();
        c.speed = 0.008 + 0.015 * u();
        c.shade = 0.15 + 0.18 * u();
        // A start offset in canvas widths along the cloud's wrapping path.
        c.xOffset = u();
        clouds.push_back(c);
    }
    std::vector<PuddleData> puddles;
    for (int i = 0; i < 12; ++i) {
        PuddleData p{};
        // Puddles stay on the lower ground: centres from 0.075 to 0.925 of the width and 0.86 to
        // 0.98 of the height.
        p.cx = 0.075 + 0.85 * u();
        p.cy = 0.86 + 0.12 * u();
        p.rx = 0.03 + 0.05 * u();
        p.ry = 0.008 + 0.012 * u();
        p.shade = 0.25 + 0.1 * u();
        puddles.push_back(p);
    }
    // The members are replaced only after all three lists are built.
    flowers_ = std::move(flowers);
    clouds_ = std::move(clouds);
    puddles_ = std::move(puddles);
}

void CelShadedRainyDayScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    // A tap without a location adds nothing.
    if (!location) return;
    const double birth = elapsed();
    // The bloom and the rain burst share one birth, so the bloom's specks and the rain surge
    // follow the same clock.
    appendCapped(blooms_, Bloom{ids_.next(), location->x, location->y, birth}, bloomCap);
    appendCapped(rainBursts_, RainBurst{birth}, rainBurstCap);
}

// Linear from 0.15 at t = 0 to 1 at t = 8, for example 0.575 at t = 4; it stays at 1 after that.
double CelShadedRainyDayScene::growth(double t) { return std::min(0.15 + 0.85 * std::min(t / 8, 1.0), 1.0); }

// Each live burst rises linearly to 1 over 0.3 s and falls back to 0 at 5 s. The sum is capped at
// 1.5 and weighted 0.3 on top of a base that reaches 1 at 25 s. Example: t = 10 with one burst
// 0.15 s old gives 0.4 + 0.3 * 0.5 = 0.55.
double CelShadedRainyDayScene::rainIntensity(double t) const {
    double sum = 0;
    for (const RainBurst& burst : rainBursts_) {
        const double a = t - burst.birth;
        // Bursts born after t, or older than their lifetime, add nothing.
        if (a < 0 || a >= rainBurstLifetime) continue;
        sum += a < 0.3 ? a / 0.3 : std::max(0.0, 1 - (a - 0.3) / 4.7);
    }
    return std::min(std::min(t / 25, 1.0) + 0.3 * std::min(sum, 1.5), 1.0);
}

// Each burst rises as 2a to 1 at 0.5 s and falls to 0 at 5 s; the base tops out at 0.5. Example: t
// = 5 with a burst 1 s old gives 0.1 + 0.889, about 0.99.
double CelShadedRainyDayScene::dustIntensity(double t) const {
    double sum = 0;
    for (const RainBurst& burst : rainBursts_) {
        const double a = t - burst.birth;
        if (a < 0 || a >= rainBurstLifetime) continue;
        sum += a < 0.5 ? 2 * a : std::max(0.0, 1 - (a - 0.5) / 4.5);
    }
    return std::min(0.5 * std::min(t / 25, 1.0) + std::min(sum, 1.0), 1.0);
}

// From 180 drops when dry up to 530 at full intensity.
int CelShadedRainyDayScene::rainDropCount(double intensity) { return static_cast<int>(350 * intensity) + 180; }

std::vector<Point> CelShadedRainyDayScene::hillRidge(Size size, int k) {
    const double W = size.width, H = size.height;
    // Far hill (k = 0): base 0.48H, amplitude 0.04H. Near hill (k = 1): base 0.56H, amplitude
    // 0.06H, with a higher frequency and a shifted phase.
    const double b = (0.48 + 0.08 * k) * H;
    const double A = (0.04 + 0.02 * k) * H;
    const double f = 2.5 + 1.5 * k;
    const double p = 1.7 * k;
    std::vector<Point> ridge;
    ridge.reserve(61);
    for (int i = 0; i <= 60; ++i) {
        const double y = b - A * std::sin(p + f * kPi * i / 60) - 0.4 * A * std::cos(0.6 * f * kPi * i / 60 + 2);
        // Heights are floored to a multiple of 4, giving the stepped cel look; for example, 101.7
        // becomes 100.
        ridge.push_back({i / 60.0 * W, 4 * std::floor(y / 4)});
    }
    return ridge;
}

// Back to front: each call paints over the ones before it, and the outline overlay comes last.
void CelShadedRainyDayScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawClouds(ctx, size, t);
    drawDistantHills(ctx, size, t);
    drawGround(ctx, size, t);
    drawPuddles(ctx, size, t);
    drawPuddleRipples(ctx, size, t);
    drawFlowerStems(ctx, size, t);
    drawFlowerLeaves(ctx, size, t);
    drawFlowerPetals(ctx, size, t);
    drawDropletsOnPetals(ctx, size, t);
    drawPixieDust(ctx, size, t);
    drawBlooms(ctx, size, t);
    drawRain(ctx, size, t);
    drawCelOutlineOverlay(ctx, size, t);
}

void CelShadedRainyDayScene::drawSky(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // Five bands fill the top 60%, each 6% darker than the one above; the extra point of height
    // hides seams between bands.
    const double e1 = 0.6 * H / 5;
    for (int i = 0; i < 5; ++i) {
        const double k = 0.8 - 0.06 * i;
        ctx.fill(Path::rect({0, i * e1, W, e1 + 1}), Color::rgb(0.34 * k, 0.352 * k, 0.4 * k));
    }
    // Flat green under the sky bands; drawGround later covers it from 0.62H down.
    ctx.fill(Path::rect({0, 0.6 * H, W, 0.4 * H}), Color::rgb(0.22, 0.28, 0.2));
}

void CelShadedRainyDayScene::drawClouds(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (const CloudData& c : clouds_) {
        // The cloud travels over a span of 1.4 widths shifted left by 0.2, so it enters and leaves
        // off screen; the +1 keeps the argument positive for t ≥ 0.
        const double cx = (wrap(c.speed * t + c.xOffset + 1, 1.4) - 0.2) * W;
        const double cy = c.y * H, cw = c.w * W, ch = c.h * H;
        const Color A = Color::rgb(c.shade * 0.75, c.shade * 0.78, c.shade * 0.82);
        const Color B = Color::rgb(c.shade * 0.85, c.shade * 0.88, c.shade * 0.92);
        const Path body = Path::roundedRect({cx - 0.5 * cw, cy - 0.2 * ch, cw, ch}, 0.35 * ch);
        const Path puff = Path::roundedRect({cx - 0.2 * cw, cy - 0.55 * ch, 0.5 * cw, 0.65 * ch}, 0.3 * ch);
        // A darker underside is filled first and sits lower, so the body and puff drawn over it
        // leave a shadowed bottom edge.
        ctx.fill(Path::roundedRect({cx - 0.45 * cw, cy + 0.15 * ch, cw, 0.8 * ch}, 0.3 * ch), A);
        ctx.fill(body, B);
        ctx.fill(puff, B);
        ctx.stroke(body, ink(0.5), 1.5);
        ctx.stroke(puff, ink(0.4), 1);
    }
}

void CelShadedRainyDayScene::drawDistantHills(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    for (int k = 0; k < 2; ++k) {
        const std::vector<Point> ridge = hillRidge(size, k);
        Path hill;
        hill.move({0, H});
        // The fill runs up from the bottom-left corner, along the ridge and back down to the
        // bottom-right; only the ridge itself gets an outline.
        for (const Point& p : ridge) hill.line(p);
        hill.line({W, H});
        hill.closeSubpath();
        const double g = 0.2 + 0.06 * k;
        ctx.fill(hill, Color::rgb(0.8 * g, g, 0.7 * g));
        Path outline;
        outline.addLines(ridge);
        ctx.stroke(outline, ink(0.35), 1.5);
    }
}

void CelShadedRainyDayScene::drawGround(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    const double g0 = 0.62 * H;
    // Four equal bands from 0.62H to the bottom, each slightly darker than the last.
    const double e2 = (H - g0) / 4;
    const std::array<Color, 4> bands{Color::rgb(0.22, 0.42, 0.15), Color::rgb(0.21, 0.40, 0.1425),
                                     Color::rgb(0.20, 0.38, 0.135), Color::rgb(0.19, 0.36, 0.1275)};
    for (int k = 0; k < 4; ++k) ctx.fill(Path::rect({0, g0 + k * e2, W, e2 + 1}), bands[static_cast<std::size_t>(k)]);
}

void CelShadedRainyDayScene::drawPuddles(GraphicsContext& ctx, Size size, double) const {
    for (const PuddleData& p : puddles_) {
        const double px = p.cx * size.width, py = p.cy * size.height;
        const double a = p.rx * size.width, b = p.ry * size.height, s = p.shade;
        const Path water = Path::ellipse({px - a, py - b, 2 * a, 2 * b});
        ctx.fill(water, Color::rgb(0.7 * s, 0.75 * s, s));
        // A half-opacity highlight over the upper middle of the water.
        ctx.fill(Path::ellipse({px - 0.6 * a, py - 0.4 * b, 1.2 * a, 0.5 * b}),
                 Color::rgb(0.9 * s, 0.92 * s, 1.1 * s, 0.5));
        ctx.stroke(water, ink(0.3), 1);
    }
}

void CelShadedRainyDayScene::drawPuddleRipples(GraphicsContext& ctx, Size size, double t) const {
    for (std::size_t i = 0; i < puddles_.size(); ++i) {
        const PuddleData& p = puddles_[i];
        // Each puddle gets its own ripple period, 2.5 s plus 0.3 s per index, so the puddles do
        // not ripple in step.
        const double T = 2.5 + 0.3 * static_cast<double>(i);
        for (int j = 0; j < 2; ++j) {
            // The two ripples of a puddle run half a period apart. Example: i = 0, t = 1, j = 1
            // gives T = 2.5 and q = 2.25, so the ring is at 72% of rx with opacity 0.04, nearly
            // faded.
            const double q = std::fmod(1.1 * static_cast<double>(i) + 0.5 * T * j + t, T);
            const double r = p.rx * size.width * (q / T) * 0.8;
            ctx.stroke(Path::ellipse({p.cx * size.width - r, p.cy * size.height - 0.3 * r, 2 * r, 0.6 * r}),
                       Color::white().opacity(0.4 * (1 - q / T)), 1);
        }
    }
}

void CelShadedRainyDayScene::drawFlowerStems(GraphicsContext& ctx, Size size, double t) const {
    const double G = growth(t);
    for (const FlowerData& f : flowers_) {
        const double rootX = f.x * size.width, rootY = f.y * size.height;
        // Sway grows with the flower, so a young stem barely moves.
        const double dx = G * f.swayAmp * sway(f, t);
        Path stem;
        stem.move({rootX, rootY});
        stem.quadCurve({rootX + dx, rootY - G * f.stemH}, {rootX + 0.3 * dx, rootY - 0.5 * G * f.stemH});
        ctx.stroke(stem, Color::rgb(0.15, 0.8 * f.leafG, 0.1), 2.5);
        // A thin ink line over the green stroke gives the outlined look.
        ctx.stroke(stem, ink(0.35), 0.8);
    }
}

void CelShadedRainyDayScene::drawFlowerLeaves(GraphicsContext& ctx, Size size, double t) const {
    const double G = growth(t);
    for (const FlowerData& f : flowers_) {
        // The leaf sits at 45% of the current stem height, 8 points to the leafSide, and scales
        // with growth.
        const double ly = f.y * size.height - 0.45 * G * f.stemH;
        const double lx = f.x * size.width + 0.3 * G * f.swayAmp * sway(f, t) + 8 * f.leafSide - 5 * G;
        const Path leaf = Path::ellipse({lx, ly - 2.5 * G, 10 * G, 5 * G});
        ctx.fill(leaf, Color::rgb(0.18, f.leafG, 0.12));
        ctx.fill(Path::ellipse({lx, ly, 10 * G, 2 * G}), Color::rgb(0.1, 0.6 * f.leafG, 0.08, 0.5));
        ctx.stroke(leaf, ink(0.4), 0.8);
    }
}

void CelShadedRainyDayScene::drawFlowerPetals(GraphicsContext& ctx, Size size, double t) const {
    const Color centerColour = Color::rgb(1.6, 1.4, 0.5);
    for (const FlowerData& f : flowers_) {
        const Point h = blossomCenter(f, size, sway(f, t));
        // The light tone can pass 1 in a channel, as the dust colours do.
        const Color light = Color::rgb(1.3 * f.petalR, 1.3 * f.petalG, 1.3 * f.petalB);
        const Color dark = Color::rgb(0.85 * f.petalR, 0.85 * f.petalG, 0.85 * f.petalB, 0.4);
        const double count = static_cast<double>(f.petalCount);
        for (std::int64_t j = 0; j < f.petalCount; ++j) {
            // The petals turn together at 0.05 rad/s, spaced evenly around the blossom at 0.7 of
            // its size.
            const double alpha = 0.05 * t + kTau * static_cast<double>(j) / count;
            const Point p{h.x + 0.7 * f.size * std::cos(alpha), h.y + 0.7 * f.size * std::sin(alpha)};
            const Path petal = discOfDiameter(p, f.size);
            ctx.fill(petal, light);
            // A half-opacity darker ellipse over the lower half of each petal gives a flat shaded
            // band.
            ctx.fill(Path::ellipse({p.x - 0.5 * f.size, p.y, f.size, 0.4 * f.size}), dark);
            ctx.stroke(petal, ink(0.4), 0.8);
        }
        const Path center = Path::disc(h, 0.35 * f.size);
        ctx.fill(center, centerColour);
        ctx.stroke(center, ink(0.5), 0.8);
    }
}

void CelShadedRainyDayScene::drawDropletsOnPetals(GraphicsContext& ctx, Size size, double t) const {
    const double G = growth(t);
    for (std::size_t i = 0; i < flowers_.size(); ++i) {
        const FlowerData& f = flowers_[i];
        const double fi = static_cast<double>(i);
        const double s = sway(f, t);
        const double dx0 = f.x * size.width + G * f.swayAmp * s;
        // Drops start just above the grown stem tip and fall a distance F that grows with the
        // stem.
        const double dy0 = f.y * size.height - G * f.stemH - 0.3 * f.size;
        const double F = 0.3 * G * f.stemH + 10;
        const double T = 3.5 + 0.2 * fi;
        for (int k = 0; k < 2; ++k) {
            // Each drop loops with its own period; k shifts the second drop by 1.8 s.
            const double q = std::fmod(t + 1.8 * k + 0.7 * fi, T) / T;
            const double c = std::cos(0.5 * fi + k * kPi / 2);
            const double d = 2 + 1.5 * (1 - q);
            // Full 0.6 for most of the fall, fading to 0 over the last 15%; for example, q = 0.925
            // gives 0.3.
            const double opacity = q < 0.85 ? 0.6 : 0.6 * (1 - (q - 0.85) / 0.15);
            ctx.fill(
                Path::ellipse({dx0 + 0.4 * f.size * c + 0.5 * f.size * c * q - d / 2, dy0 + F * q - d / 2, d, 1.3 * d}),
                Color::rgb(0.7, 0.8, 1.1, opacity));
        }
    }
}

void CelShadedRainyDayScene::drawPixieDust(GraphicsContext& ctx, Size size, double t) const {
    const double e = dustIntensity(t);
    // From 2 specks per flower at zero intensity up to 10 at full intensity.
    const int perFlower = static_cast<int>(8 * e) + 2;
    const double V = 1.8 * e + 1;
    blurredLayer(ctx, 1.5, [&](GraphicsContext& layer) {
        for (std::size_t h = 0; h < flowers_.size(); ++h) {
            const FlowerData& f = flowers_[h];
            const Point center = blossomCenter(f, size, sway(f, t));
            for (int k = 0; k < perFlower; ++k) {
                // D is a fixed per-speck number from the flower and speck indices; every angle,
                // size, colour and timing below is derived from it with fmod, with no random
                // draws.
                const double D = static_cast<double>(37 * static_cast<int>(h) + 13 * k) * 0.731;
                const double beta = std::fmod(2.7 * D + (std::fmod(D, 0.2) + 0.3) * t, kTau);
                const double P = std::fmod(3.1 * D, 1.2);
                // Each speck cycles through a 3-unit life at its own rate and rises 25 points over
                // it.
                const double life = std::fmod(D + (std::fmod(1.7 * D, 0.1) + 0.15) * t, 3) / 3;
                // Fades in over the first 10% of its life and out over the last 20%; for example,
                // life 0.9 gives m = 0.5.
                const double m = life < 0.1 ? life / 0.1 : (life > 0.8 ? (1 - life) / 0.2 : 1);
                const double tau = std::sin(5 * D + (std::fmod(2.3 * D, 2) + 3) * t);
                const RgbEntry& c = kPixieDustColours[static_cast<std::size_t>(static_cast<std::int64_t>(100 * D) % 5)];
                const double R = f.size * (P + 0.8);
                const double Z = (std::fmod(4.7 * D, 2) + 1) * (0.5 * e + 0.7);
                const Point at{center.x + 3 * std::sin(0.5 * t + D) + R * std::cos(beta),
                               center.y + 0.3 * R * std::sin(beta) - 25 * life};
                // The opacity can exceed 1 at full intensity; the canvas clamps it. A speck between
                // lives (m = 0) or at the bottom of its twinkle shows nothing and is skipped.
                const double opacity = (0.5 * tau + 0.5) * m * 0.6 * V;
                if (!(opacity > 0)) continue;
                layer.fill(discOfDiameter(at, Z), c.scaled(V, opacity));
            }
        }
    });

    // Sparkle crosses appear only above intensity 0.4, on every third flower, reaching 0.3 opacity
    // at full intensity.
    if (e <= 0.4) return;
    const double strength = 0.3 * (e - 0.4) / 0.6;
    for (std::size_t i = 0; i < flowers_.size(); i += 3) {
        const FlowerData& f = flowers_[i];
        const Point h = blossomCenter(f, size, sway(f, t));
        const double wave = 0.5 * std::sin(2 * t + 1.3 * static_cast<double>(i)) + 0.5;
        const double l = wave * 0.8 * f.size;
        const Color colour = Color::rgb(1.3, 1.2, 0.8, strength * wave);
        ctx.stroke(Path::line({h.x - l, h.y}, {h.x + l, h.y}), colour, 0.5);
        ctx.stroke(Path::line({h.x, h.y - l}, {h.x, h.y + l}), colour, 0.5);
    }
}

void CelShadedRainyDayScene::drawBlooms(GraphicsContext& ctx, Size, double t) const {
    for (const Bloom& bloom : blooms_) {
        const double age = t - bloom.birth;
        // Expired blooms are skipped and stay in the list until the cap displaces them.
        if (age < bloomLifetime) drawBloom(ctx, bloom, age);
    }
}

void CelShadedRainyDayScene::drawBloom(GraphicsContext& ctx, const Bloom& bloom, double a) const {
    const Point center{bloom.x, bloom.y};
    // The glow ramps up over 0.3 s, then fades to 0 by 2.3 s while its radius grows 6 points per
    // second.
    const double g = a < 0.3 ? a / 0.3 : std::max(0.0, 1 - 0.5 * (a - 0.3));
    if (g > 0) {
        const double R = 15 + 6 * a;
        ctx.fill(Path::disc(center, R),
                 Shading::radial({Color::rgb(1.2, 1.0, 0.4, 0.18 * g), Color::clear()}, center, 0, R));
    }
    for (const Ring& ring : kBloomRings) {
        if (a <= ring.delay) continue;
        // Example: a = 1.0 for the 0.3 s ring gives p = 0.2, a radius of 13, opacity 0.36 and a
        // width of 2.2.
        const double p = (a - ring.delay) / 3.5;
        const double opacity = p > 1 ? 0 : 0.45 * (1 - p);
        if (opacity <= 0) continue;  // a spent ring is invisible
        ctx.stroke(Path::disc(center, 65 * std::min(p, 1.0)), ring.colour.color(opacity), 2.5 - 1.5 * std::min(p, 1.0));
    }

    for (const Speck& speck : bloomSpecks(bloom, a)) {
        ctx.fill(discOfDiameter(speck.center, speck.diameter),
                 kBloomDustColours[static_cast<std::size_t>(speck.colourIndex)].color(speck.opacity));
    }
}

std::vector<CelShadedRainyDayScene::Speck> CelShadedRainyDayScene::bloomSpecks(const Bloom& bloom, double a) {
    std::vector<Speck> specks;
    // Seeded from the birth time, so each frame rebuilds the same specks for the same bloom.
    SplitMix64 rng(tapSeed(bloom.birth));
    for (int k = 0; k < 12; ++k) {
        const double theta = kTau * unitDraw(rng);
        const double u2 = unitDraw(rng);
        const double fallSpeed = 6 + 12 * unitDraw(rng);
        const double u4 = unitDraw(rng);
        const double life = 2.5 + 2 * unitDraw(rng);
        if (a >= life) continue;
        const int colourIndex = static_cast<int>(5 * unitDraw(rng)) % 5;
        const double p = a / life;
        // Between p = 0.1 and 0.3 this passes 1, for example 1.14 at p = 0.2, so a speck swells
        // past its base size before shrinking.
        const double v = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - (p - 0.3) / 0.7);
        const double r = (0.3 + 0.5 * u2) * p * 80;
        // Specks spread outward first and start falling 0.8 s after the click.
        const double fall = a > 0.8 ? (a - 0.8) * fallSpeed : 0;
        specks.push_back({k,
                          {bloom.x + r * std::cos(theta), bloom.y + 0.5 * r * std::sin(theta) + fall},
                          (3 + 4 * u4) * v,
                          colourIndex,
                          0.6 * v});
    }
    return specks;
}

void CelShadedRainyDayScene::drawRain(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const double I = rainIntensity(t);
    // Drop count and all per-drop values depend only on the index, intensity and time, so there is
    // no per-drop state.
    const int N = rainDropCount(I);
    const double wind = 0.08 * std::sin(0.15 * t);
    const double dropOpacity = 0.2 * I + 0.6;
    for (int i = 0; i < N; ++i) {
        const double A = 7.31 * i + 1.23;
        // Each drop gets its own fall period; heavier rain shortens the longest periods.
        const double T = 0.6 + (1.3 - 0.5 * I) * std::fmod(3.7 * A, 0.6);
        const double c = std::fmod(0.13 * A + t, T) / T;
        const double x = (std::fmod(13.37 * A, 1) + wind + 0.5 * wind * c) * W;
        // Drops start 0.1H above the top and pass 0.05H below the bottom, so they enter and leave
        // off screen.
        const double y = 1.15 * c * H - 0.1 * H;
        const double length = (0.6 * I + 0.7) * (std::fmod(2.1 * A, 8) + 10);
        const double width = (0.4 * I + 0.8) * (std::fmod(1.3 * A, 1.2) + 1.8);
        const double K = std::fmod(0.731 * A, 0.4) + 0.6;
        ctx.stroke(Path::line({x, y}, {x + 8 * wind, y + length}), Color::rgb(0.65 * K, 0.75 * K, 1.1 * K, dropOpacity),
                   width);
        // During the last 12% of its fall, a drop leaves a widening, fading splash ring near the
        // bottom of the canvas.
        if (c > 0.88) {
            const double c2 = (c - 0.88) / 0.12;
            const double P = (4 * I + 5) * c2;
            ctx.stroke(Path::ellipse({x - P, 0.92 * H + std::fmod(2.3 * A, 0.08 * H) - 0.3 * P, 2 * P, 0.6 * P}),
                       Color::white().opacity((0.2 * I + 0.4) * (1 - c2)), 0.8);
        }
    }
    // Puddle shimmer appears only above intensity 0.25, reaching 0.2 opacity at full intensity.
    if (I <= 0.25) return;
    for (const PuddleData& p : puddles_) {
        const double B = std::sin(4 * t + 20 * p.cx);
        ctx.fill(Path::ellipse({p.cx * W - 0.4 * p.rx * W, p.cy * H - 0.5 * p.ry * H, 0.8 * p.rx * W, 0.5 * p.ry * H}),
                 Color::rgb(1.1, 1.1, 1.3, 0.2 * (I - 0.25) / 0.75 * (0.3 * B + 0.7)));
    }
}

void CelShadedRainyDayScene::drawCelOutlineOverlay(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // The lines lie 12 points apart and never overlap: one path strokes the same picture.
    Path lines;
    const int rows = static_cast<int>(H / 3);
    for (int n = 0; n < rows; n += 4) {
        lines.move({0, 3.0 * n});
        lines.line({W, 3.0 * n});
    }
    ctx.stroke(lines, ink(0.018), 0.5);

    // Each corner gets a dark triangle with legs of 15% of the shorter side; the signs point the
    // legs inward.
    const double l = 0.15 * std::min(W, H);
    const std::array<Point, 4> corners{{{0, 0}, {W, 0}, {0, H}, {W, H}}};
    for (const Point& q : corners) {
        const double sx = q.x == 0 ? 1 : -1;
        const double sy = q.y == 0 ? 1 : -1;
        const std::array<Point, 3> corner{{q, {q.x + sx * l, q.y}, {q.x, q.y + sy * l}}};
        ctx.fill(Path::polygon(corner), ink(0.12));
    }
}

}  // namespace quelm
