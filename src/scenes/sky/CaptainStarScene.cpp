/*
 * Paints a dusty ochre planet scene in back-to-front passes. generate, run from setup, fills the
 * rock, dust, streak and peak lists from one SplitMix64 with the fixed seed, so every run lays
 * them out alike. The draw passes turn those fractions of the view into points and animate them
 * with scene time t. Stars, desert streaks and the near ridge come from frameSeed generators
 * instead of stored lists. Each tap adds a glow record that drawTapGlows expands and fades over
 * four time units.
 */
#include "scenes/sky/CaptainStarScene.h"

#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

CaptainStarScene::CaptainStarScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void CaptainStarScene::generate() {
    // All four lists share one generator in a fixed order, so adding or reordering a draw shifts
    // every value after it. x and y are fractions of the view; rock and mote sizes and streak
    // widths are in points.
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };
    std::vector<RockData> rocks;
    for (int i = 0; i < 12; ++i) {
        RockData r{};
        r.x = u();
        r.y = 0.15 + 0.45 * u();
        r.size = 8 + 25 * u();
        r.drift = 0.003 + 0.006 * u();
        r.phase = kTau * u();
        r.rotation = kTau * u();
        rocks.push_back(r);
    }
    std::vector<DustMote> dust;
    for (int i = 0; i < 80; ++i) {
        DustMote m{};
        m.x = u();
        m.y = u();
        m.speed = 0.002 + 0.005 * u();
        m.size = 0.5 + 2.5 * u();
        m.phase = kTau * u();
        dust.push_back(m);
    }
    std::vector<SkyStreak> streaks;
    for (int i = 0; i < 6; ++i) {
        SkyStreak s{};
        s.y = 0.05 + 0.35 * u();
        s.width = 40 + 120 * u();
        s.speed = 0.5 + 1.5 * u();
        s.alpha = 0.02 + 0.04 * u();
        streaks.push_back(s);
    }
    std::vector<Peak> peaks;
    for (int i = 0; i < 20; ++i) {
        Peak p{};
        p.x = u();
        p.h = 0.05 + 0.15 * u();
        p.w = 0.02 + 0.06 * u();
        peaks.push_back(p);
    }
    rocks_ = std::move(rocks);
    dust_ = std::move(dust);
    streaks_ = std::move(streaks);
    distantPeaks_ = std::move(peaks);
}

void CaptainStarScene::handleTap() {
    // The place depends on the count alone, so every live copy puts the glow in the same place.
    SplitMix64 rng(static_cast<std::uint64_t>(interaction.tapCount()) * 31 + 77);
    TapGlow glow{};
    // x lands in 0.2–0.8 of the width and y in 0.5–0.8 of the height, over the lower middle of the
    // view.
    glow.x = 0.2 + 0.6 * unitDraw(rng);
    glow.y = 0.5 + 0.3 * unitDraw(rng);
    glow.birth = elapsed();
    tapGlows_.push_back(glow);
    // At most five records are kept, so a sixth tap drops the oldest; expired glows stay listed
    // until pushed out and are skipped when drawn.
    if (tapGlows_.size() > 5) tapGlows_.erase(tapGlows_.begin());
}

// Painter's order: the stars, dust and streaks come after the rocks and outpost, so they show over
// them wherever they overlap.
void CaptainStarScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawDistantMountains(ctx, size);
    drawDesertFloor(ctx, size);
    drawFloatingRocks(ctx, size, t);
    drawOutpost(ctx, size, t);
    drawStars(ctx, size, t);
    drawDust(ctx, size, t);
    drawSkyStreaks(ctx, size, t);
    drawTapGlows(ctx, size, t);
}

void CaptainStarScene::drawSky(GraphicsContext& ctx, Size size, double t) const {
    // s swings by ±0.02 over about 157 time units (2π/0.04), warming the red of every stop
    // slightly.
    const double s = 0.02 * std::sin(0.04 * t);
    const Gradient sky{Color::rgb(0.18 + s, 0.14 + 0.5 * s, 0.08), Color::rgb(0.55 + s, 0.38, 0.15),
                       Color::rgb(0.72 + s, 0.52, 0.22)};
    ctx.fill(Path::rect({0, 0, size.width, size.height}),
             Shading::linear(sky, {size.width / 2, 0}, {size.width / 2, 0.65 * size.height}));
}

void CaptainStarScene::drawDistantMountains(GraphicsContext& ctx, Size size) const {
    const double W = size.width, H = size.height, b = 0.6 * H;
    Path far;
    far.move({0, b});
    // Peaks are joined in list order from a baseline at 0.6 H; h of 0.05–0.20 puts a vertex
    // 0.035–0.14 H above it.
    for (const Peak& p : distantPeaks_) far.line({p.x * W, b - 0.7 * p.h * H});
    far.line({W, b});
    far.closeSubpath();
    ctx.fill(far, Color::rgb(0.25, 0.18, 0.12, 0.35));

    SplitMix64 rng = frameSeed(7788);
    Path near;
    near.move({0, b + 5});
    // Fifteen evenly spaced vertices sit 0.02–0.10 H above a baseline five points below the far
    // ridge's.
    for (int i = 0; i <= 14; ++i) near.line({i / 14.0 * W, b + 5 - (0.02 + 0.08 * unitDraw(rng)) * H});
    near.line({W, b + 5});
    near.closeSubpath();
    ctx.fill(near, Color::rgb(0.2, 0.14, 0.09, 0.5));
}

void CaptainStarScene::drawDesertFloor(GraphicsContext& ctx, Size size) const {
    const double W = size.width, H = size.height;
    const Gradient floor{Color::rgb(0.35, 0.25, 0.14), Color::rgb(0.22, 0.16, 0.10), Color::rgb(0.12, 0.09, 0.06)};
    ctx.fill(Path::rect({0, 0.6 * H, W, 0.4 * H}), Shading::linear(floor, {W / 2, 0.6 * H}, {W / 2, H}));

    SplitMix64 rng = frameSeed(2233);
    for (int i = 0; i < 25; ++i) {
        const double x = unitDraw(rng) * W;
        const double y = (0.6 * H + 10) + (0.4 * H - 10) * unitDraw(rng);
        const double length = 8 + 30 * unitDraw(rng);
        // depth is the streak's place down the 0.4 H floor: with H = 500, y = 400 gives depth 0.5,
        // a 1-point streak at opacity 0.2, so lower streaks are thicker and darker.
        const double depth = (y - 0.6 * H) / (0.4 * H);
        ctx.fill(Path::rect({x, y, length, depth + 0.5}), Color::rgb(0.18, 0.13, 0.08, 0.15 + 0.1 * depth));
    }
}

void CaptainStarScene::drawFloatingRocks(GraphicsContext& ctx, Size size, double t) const {
    for (const RockData& r : rocks_) {
        const double cx = r.x * size.width + 5 * std::sin(20 * r.drift * t + 1.5 * r.phase);
        const double cy = r.y * size.height + 12 * std::sin(r.phase + 50 * r.drift * t);
        std::array<Point, 5> outline;
        for (int k = 0; k < 5; ++k) {
            const double a = r.rotation + k * kTau / 5;
            // Each vertex radius lies between 0.2 and 1.0 of size, giving a lumpy pentagon.
            const double radius = r.size * (0.6 + 0.4 * std::sin(r.phase + 2.3 * a));
            outline[k] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
        }
        const double g = 0.25 + 0.04 * std::sin(0.2 * t + r.phase);
        ctx.fill(Path::polygon(outline), Color::rgb(g + 0.1, g, 0.6 * g, 0.6));
        fillBlurred(ctx, 6, Path::ellipse({cx - r.size / 2, cy + 0.8 * r.size, r.size, 0.3 * r.size}),
                    Color::rgb(0.05, 0.03, 0.02, 0.15));
    }
}

void CaptainStarScene::drawOutpost(GraphicsContext& ctx, Size size, double t) const {
    // Anchored 52% across and 62% down, just below the floor line; the offsets below are fixed
    // points, so the outpost does not scale with the view.
    const double bx = 0.52 * size.width, by = 0.62 * size.height;
    const double g = 0.03 * std::sin(0.15 * t);
    const double p = 0.92 + 0.08 * std::sin(0.25 * t);

    const std::array<Point, 4> tower{
        {{bx - 13.75, by}, {bx - 8.25, by - 90}, {bx + 8.25, by - 94.5}, {bx + 13.75, by}}};
    ctx.fill(Path::polygon(tower), Color::rgb(g + 0.25, g + 0.3, g + 0.4, 0.35));

    for (int k = 0; k < 5; ++k) {
        const double w = 11 * (1 - 0.05 * k);
        const double s = 0.12 + 0.06 * std::sin(0.3 * t + 1.2 * k);
        ctx.fill(Path::rect({bx - w / 2, by - 15 * (k + 1) - 4, w, 3}), Color::rgb(s + 0.5, s + 0.6, s + 0.8, 0.2));
    }
    ctx.fill(Path::ellipse({bx - 8, by - 102.5, 16, 10.4}), Color::rgb(g + 0.3, g + 0.35, g + 0.5, 0.3));
    fillBlurred(ctx, 15, discOfDiameter({bx, by - 45}, 30), Color::rgb(0.9 * p, 0.6 * p, 0.2, 0.15));
    ctx.fill(Path::rect({bx - 3, by - 38, 6, 4}), Color::rgb(1.1 * p, 0.75 * p, 0.3, 0.5));
    ctx.fill(Path::rect({bx + 31.5, by - 33, 3, 35}), Color::rgb(0.22, 0.18, 0.14, 0.4));
    // Lit while sin(1.8 t) > 0.6: about 1.03 of every 3.49 time units, roughly 30% of each cycle.
    if (std::sin(1.8 * t) > 0.6)
        fillBlurred(ctx, 4, discOfDiameter({bx + 33, by - 33}, 6), Color::rgb(0.9, 0.3, 0.15, 0.5));
}

void CaptainStarScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double skyDepth = 0.55 * size.height;
    SplitMix64 rng = frameSeed(3344);
    for (int i = 0; i < 100; ++i) {
        const double x = unitDraw(rng) * size.width;
        const double y = unitDraw(rng) * skyDepth;
        const double d = 0.5 + 1.5 * unitDraw(rng);
        const double rate = 0.5 + 1.5 * unitDraw(rng);
        const double phase = 6.28 * unitDraw(rng);
        const double base = 0.3 + 0.4 * unitDraw(rng);
        const double v = base * (0.7 + 0.3 * std::sin(phase + rate * t));
        // Opacity falls from 0.4 at the top to 0.16 at the bottom of the 0.55 H star band.
        ctx.fill(discOfDiameter({x, y}, d), Color::rgb(1.1 * v, 0.9 * v, 0.7 * v, 0.4 * (1 - 0.6 * y / skyDepth)));
    }
}

void CaptainStarScene::drawDust(GraphicsContext& ctx, Size size, double t) const {
    for (const DustMote& m : dust_) {
        // The 1.1 period leaves each mote off the right edge for a tenth of its cycle; speed 0.005
        // makes one cycle 220 time units.
        const double px = std::fmod(m.x + m.speed * t, 1.1) * size.width;
        const double py = m.y * size.height + 8 * std::sin(0.5 * t + m.phase);
        ctx.fill(discOfDiameter({px, py}, m.size),
                 Color::rgb(0.7, 0.55, 0.35, 0.2 + 0.15 * std::sin(0.3 * t + m.phase)));
    }
}

void CaptainStarScene::drawSkyStreaks(GraphicsContext& ctx, Size size, double t) const {
    for (const SkyStreak& s : streaks_) {
        // The travel span is W + 2·width, shifted left by width, so each streak enters fully left
        // of the view and leaves fully right of it.
        const double sx = wrap(10 * s.speed * t, size.width + 2 * s.width) - s.width;
        const double sy = s.y * size.height + 3 * std::sin(0.1 * t + 5 * s.y);
        ctx.fill(Path::rect({sx, sy, s.width, 0.5}), Color::rgb(0.6, 0.45, 0.25, s.alpha));
    }
}

void CaptainStarScene::drawTapGlows(GraphicsContext& ctx, Size size, double t) const {
    for (const TapGlow& glow : tapGlows_) {
        const double age = t - glow.birth;
        if (!(age < 4)) continue;
        // At age 2 the disc has radius 60, blur 37 and opacity 0.075.
        const double R = 25 * age, f = 1 - age / 4;
        fillBlurred(ctx, 12 + 0.5 * R, Path::disc({glow.x * size.width, glow.y * size.height}, R + 10),
                    Color::rgb(0.8 * f, 0.5 * f, 0.15, 0.15 * f));
    }
}

}  // namespace quelm
