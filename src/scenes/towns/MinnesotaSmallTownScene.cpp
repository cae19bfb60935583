/*
 * Paints a small town at dusk as fixed layers drawn back to front on every frame. generate() fills
 * the star, building, tree and firefly tables from one seeded generator; draw() then reads those
 * tables with the frame time t, so these layers stay empty until generate() has run. Taps go
 * through addFirefly(), which stores a birth time and a point; drawFireflies() turns each stored
 * firefly's age into its position and brightness.
 */
#include "scenes/towns/MinnesotaSmallTownScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

MinnesotaSmallTownScene::MinnesotaSmallTownScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void MinnesotaSmallTownScene::generate() {
    // Every value comes from one fixed seed in a fixed order, so the town is identical on every
    // run. Adding, removing or reordering a single draw shifts every value after it.
    SplitMix64 rng(seed);
    auto r = [&](double lo, double hi) { return rangeDraw(rng, lo, hi); };

    std::vector<StarData> stars;
    for (int i = 0; i < 200; ++i) {
        StarData s{};
        s.x = r(0, 1);
        // Stars stay in the top 38% of the height, above the horizon at 46%.
        s.y = r(0, 0.38);
        s.brightness = r(0.15, 1.0);
        s.size = r(0.3, 1.6);
        s.twinkleRate = r(0.3, 1.5);
        s.phase = r(0, kTau);
        stars.push_back(s);
    }
    std::vector<BuildingData> buildings;
    // Buildings are laid left to right from 0.12 with a gap of 0.01–0.03 after each. Seven widths
    // of at most 0.1 and six gaps of at most 0.03 put the last right edge no further than 0.12 +
    // 0.7 + 0.18 = 1.0, and no nearer than 0.60.
    double edge = 0.12;
    for (int i = 0; i < 7; ++i) {
        BuildingData b{};
        b.x = edge;
        b.width = r(0.06, 0.1);
        b.height = r(0.08, 0.18);
        // Only about half the buildings get a peaked roof; a roofPeak of 0 tells drawBuildings to
        // skip the roof.
        b.roofPeak = boolDraw(rng) ? r(0.02, 0.05) : 0;
        b.hue = r(0.04, 0.12);
        b.hasLitWindow = boolDraw(rng);
        b.windowRows = intRangeDraw(rng, 1, 3);
        b.windowCols = intRangeDraw(rng, 2, 4);
        buildings.push_back(b);
        edge += b.width + r(0.01, 0.03);
    }
    std::vector<TreeData> trees;
    for (int i = 0; i < 12; ++i) {
        TreeData t{};
        t.x = r(0, 1);
        t.trunkH = r(0.04, 0.09);
        t.canopyR = r(0.02, 0.05);
        t.swayPhase = r(0, kTau);
        t.depth = r(0, 1);
        trees.push_back(t);
    }
    // Far to near, so nearer trees are drawn over farther ones.
    std::stable_sort(trees.begin(), trees.end(),
                     [](const TreeData& a, const TreeData& b) { return a.depth < b.depth; });
    std::vector<FireflyData> fireflies;
    for (int i = 0; i < 25; ++i) {
        FireflyData f{};
        f.baseX = r(0, 1);
        f.baseY = r(0.4, 0.8);
        f.driftR = r(0.01, 0.04);
        f.blinkRate = r(0.4, 1.2);
        f.phase = r(0, kTau);
        f.driftPX = r(0, kTau);
        f.driftPY = r(0, kTau);
        fireflies.push_back(f);
    }
    stars_ = std::move(stars);
    buildings_ = std::move(buildings);
    trees_ = std::move(trees);
    fireflies_ = std::move(fireflies);
}

void MinnesotaSmallTownScene::addFirefly() {
    const std::optional<Point> at = interaction.tapLocation();
    if (!at) return;
    // The point is the tap location, kept in canvas points, while the generated fireflies use
    // fractions of the canvas size.
    appendCapped(extraFireflies_, ExtraFirefly{elapsed(), at->x, at->y}, extraFireflyCap);
}

double MinnesotaSmallTownScene::extraFireflyBrightness(double age) {
    // The negated test also rejects a NaN age.
    if (!(age > 0 && age < extraFireflyLife)) return 0;
    // The first factor ramps up to full over the first 0.5 s. The second factor reaches zero at
    // age 8. At age 7, for example, the result is 1 × 0.5 × 0.8 = 0.4.
    return std::min(2 * age, 1.0) * std::max(0.0, 1 - (age - 6) / 2) * 0.8;
}

void MinnesotaSmallTownScene::draw(GraphicsContext& ctx, Size size, double t) {
    // The layers are painted in back-to-front order, so moving a call changes which layer covers
    // which.
    const double w = size.width, h = size.height;
    drawSky(ctx, w, h, t);
    drawStars(ctx, w, h, t);
    drawClouds(ctx, w, h, t);
    drawDistantPrairie(ctx, w, h);
    drawWaterTower(ctx, w, h);
    drawGrainElevator(ctx, w, h);
    drawChurch(ctx, w, h, t);
    drawMainStreet(ctx, w, h);
    drawBuildings(ctx, w, h, t);
    drawDiner(ctx, w, h, t);
    drawTrees(ctx, w, h, t);
    drawStreetLamps(ctx, w, h, t);
    drawFireflies(ctx, w, h, t);
    drawVignette(ctx, w, h);
}

void MinnesotaSmallTownScene::drawSky(GraphicsContext& ctx, double w, double h, double t) const {
    // This shifts the red of the two upper middle stops by ±0.02, over a period of about 209 s.
    const double s = 0.02 * std::sin(0.03 * t);
    const Gradient g{Color::rgb(0.08, 0.06, 0.18), Color::rgb(0.18 + s, 0.12, 0.30), Color::rgb(0.45 + s, 0.25, 0.35),
                     Color::rgb(0.75, 0.45, 0.25), Color::rgb(0.85, 0.55, 0.20)};
    // The opaque prairie hides everything from the horizon (0.46 h) down; the sky stops eight points
    // below it (more than a pixel even on a small thumbnail), under the prairie, so the picture is
    // the same.
    ctx.fill(Path::rect({0, 0, w, std::min(h, 0.46 * h + 8)}), Shading::linear(g, {w / 2, 0}, {w / 2, 0.55 * h}));
}

void MinnesotaSmallTownScene::drawStars(GraphicsContext& ctx, double w, double h, double t) const {
    for (const StarData& s : stars_) {
        ctx.fill(
            Path::disc({s.x * w, s.y * h}, s.size),
            Color::rgb(0.95, 0.92, 0.85, s.brightness * (0.65 + 0.35 * std::sin(s.twinkleRate * t + s.phase)) * 0.7));
    }
}

void MinnesotaSmallTownScene::drawClouds(GraphicsContext& ctx, double w, double h, double t) const {
    struct Cloud {
        double rate, offset, cy, cw, ch;
    };
    static constexpr std::array<Cloud, 3> clouds{
        {{0.003, 0.2, 0.15, 0.14, 0.025}, {0.002, 0.55, 0.10, 0.18, 0.02}, {0.004, 0.8, 0.20, 0.10, 0.018}}};
    const Color tint = Color::rgb(0.85, 0.60, 0.35, 0.12);
    for (const Cloud& c : clouds) {
        // The modulo wraps each cloud across 1.3 widths, from −0.15 w to 1.15 w. Even the widest
        // cloud, with a half-width of 0.09 w, is fully off-canvas at both ends, so the wrap is
        // never seen. The first cloud starts at 0.05 w and wraps every 1.3 / 0.003 ≈ 433 s.
        const double x = (std::fmod(c.rate * t + c.offset, 1.3) - 0.15) * w;
        const double cw = c.cw * w, ch = c.ch * h;
        ctx.fill(ellipseAbout({x, c.cy * h}, cw / 2, ch / 2), tint);
    }
}

void MinnesotaSmallTownScene::drawDistantPrairie(GraphicsContext& ctx, double w, double h) const {
    const double hy = 0.46 * h;
    const Gradient ground{Color::rgb(0.30, 0.35, 0.15), Color::rgb(0.18, 0.22, 0.10), Color::rgb(0.12, 0.15, 0.08)};
    ctx.fill(Path::rect({0, hy, w, h - hy}), Shading::linear(ground, {0, hy}, {0, h}));
    // Measured in points, so a wider canvas shows more of the same outline.
    Path ridge;
    ridge.move({0, hy});
    for (double x = 0; x < w + 10; x += 3) {
        // The absolute value keeps the ridge above the horizon. The three sines sum to at most 11,
        // so the ridge rises between 4 and 15 points above hy.
        ridge.line(
            {x,
             hy - 4 - std::abs(6 * std::sin(0.02 * x + 1.5) + 3 * std::sin(0.07 * x + 0.3) + 2 * std::sin(0.15 * x))});
    }
    // Closing down to hy at the right edge lets the fill cover only the strip between the ridge
    // and the horizon.
    ridge.line({w, hy});
    ridge.closeSubpath();
    ctx.fill(ridge, Color::rgb(0.08, 0.10, 0.06, 0.7));
}

void MinnesotaSmallTownScene::drawWaterTower(GraphicsContext& ctx, double w, double h) const {
    const double hy = 0.46 * h, tx = 0.82 * w, ty = hy - 0.15 * h;
    const Color leg = Color::rgb(0.25, 0.22, 0.20, 0.6);
    // The three legs run from just under the tank (ty + 10) down to the horizon.
    for (const double lx : {tx - 12, tx, tx + 12}) fillRect(ctx, lx - 1, ty + 10, 2, hy - ty - 10, leg);
    ctx.fill(Path::ellipse({tx - 16, ty, 32, 18}), Color::rgb(0.50, 0.48, 0.45, 0.5));
    ctx.fill(Path::ellipse({tx - 12, ty - 6, 24, 10}), Color::rgb(0.45, 0.43, 0.40, 0.5));
}

void MinnesotaSmallTownScene::drawGrainElevator(GraphicsContext& ctx, double w, double h) const {
    const double hy = 0.46 * h, ex = 0.25 * w, ey = hy - 0.14 * h;
    fillRect(ctx, ex - 12, ey, 24, 0.14 * h, Color::rgb(0.35, 0.32, 0.28, 0.55));
    const std::array<Point, 3> roof{{{ex - 14, ey}, {ex, ey - 14}, {ex + 14, ey}}};
    ctx.fill(Path::polygon(roof), Color::rgb(0.30, 0.28, 0.25, 0.55));
}

void MinnesotaSmallTownScene::drawChurch(GraphicsContext& ctx, double w, double h, double t) const {
    const double hy = 0.46 * h, cx = 0.4 * w, ny = hy - 0.1 * h, ty = ny - 0.09 * h;
    fillRect(ctx, cx - 14, ny, 28, 0.1 * h, Color::rgb(0.85, 0.82, 0.75, 0.35));
    fillRect(ctx, cx - 4, ty, 8, 0.09 * h, Color::rgb(0.80, 0.78, 0.72, 0.4));
    const std::array<Point, 3> steeple{{{cx - 4, ty}, {cx, ty - 16}, {cx + 4, ty}}};
    ctx.fill(Path::polygon(steeple), Color::rgb(0.70, 0.68, 0.65, 0.45));
    // The lit window's opacity swings between 0.15 and 0.35.
    ctx.fill(Path::roundedRect({cx - 4, ny + 6, 8, 12}, 1),
             Color::rgb(1.0, 0.85, 0.40, 0.25 + 0.1 * std::sin(0.15 * t)));
}

void MinnesotaSmallTownScene::drawMainStreet(GraphicsContext& ctx, double w, double h) const {
    const double sy = 0.65 * h;
    fillRect(ctx, 0, sy, w, 0.1 * h, Color::rgb(0.20, 0.19, 0.17, 0.4));
    const Color dash = Color::rgb(0.80, 0.75, 0.50, 0.12);
    // Dashes are 12 points long every 24 points, centred on the street's mid-line.
    for (double x = 10; x < w; x += 24) fillRect(ctx, x, sy + 0.05 * h - 0.5, 12, 1, dash);
}

void MinnesotaSmallTownScene::drawBuildings(GraphicsContext& ctx, double w, double h, double t) const {
    const double sy = 0.65 * h;
    for (const BuildingData& b : buildings_) {
        // Each building stands on the street's top edge at 0.65 h and rises bh above it.
        const double bx = b.x * w, bw = b.width * w, bh = b.height * h, wy = sy - bh;
        fillRect(ctx, bx, wy, bw, bh, Color::rgb(0.55 + b.hue, 0.48 + 0.5 * b.hue, 0.40, 0.35));
        if (b.roofPeak > 0) {
            const std::array<Point, 3> roof{{{bx - 2, wy}, {bx + bw / 2, wy - b.roofPeak * h}, {bx + bw + 2, wy}}};
            ctx.fill(Path::polygon(roof), Color::rgb(0.40, 0.30, 0.25, 0.35));
        }
        if (!b.hasLitWindow) continue;
        const auto rows = static_cast<double>(b.windowRows), cols = static_cast<double>(b.windowCols);
        for (std::int64_t j = 1; j <= b.windowRows; ++j) {
            for (std::int64_t k = 1; k <= b.windowCols; ++k) {
                // Windows are spaced evenly by dividing by count + 1. With 3 columns and bw = 60,
                // their centres sit at 15, 30 and 45 from the left wall.
                const double cx = bx + static_cast<double>(k) * bw / (cols + 1);
                const double cy = wy + static_cast<double>(j) * bh / (rows + 1);
                fillRect(
                    ctx, cx - 2, cy - 2, 4, 4,
                    Color::rgb(1.0, 0.88, 0.45, 0.22 + 0.08 * std::sin(0.1 * t + 0.8 * static_cast<double>(j + k))));
            }
        }
    }
}

void MinnesotaSmallTownScene::drawDiner(GraphicsContext& ctx, double w, double h, double t) const {
    const double sy = 0.65 * h, dx = 0.62 * w, dw = 0.12 * w, dh = 0.07 * h, dy = sy - dh;
    ctx.fill(Path::roundedRect({dx, dy, dw, dh}, 3), Color::rgb(0.50, 0.25, 0.25, 0.35));
    ctx.fill(Path::roundedRect({dx + 4, dy + 4, dw - 8, 0.5 * dh}, 1),
             Color::rgb(1.0, 0.90, 0.55, 0.25 + 0.05 * std::sin(0.12 * t)));
    // The neon sign is bright while sin(3t) > −0.2. That covers about 56% of each 2.1 s cycle; for
    // the rest it dims to 0.2.
    const double so = std::sin(3 * t) > -0.2 ? 0.6 : 0.2;
    ctx.fill(Path::roundedRect({dx + 0.25 * dw, dy - 8, 0.5 * dw, 6}, 2), Color::rgb(1.0, 0.30, 0.30, so));
    // The halo's opacity follows the same on/off value, so the halo blinks with the sign.
    fillBlurred(ctx, 8, Path::roundedRect({dx + 0.25 * dw - 3, dy - 11, 0.5 * dw + 6, 12}, 2),
                Color::rgb(1.0, 0.25, 0.25, 0.3 * so));
}

void MinnesotaSmallTownScene::drawTrees(GraphicsContext& ctx, double w, double h, double t) const {
    for (const TreeData& tree : trees_) {
        // Depth scales a tree from 0.6 to 1.0 and moves its base from 0.75 h down to 0.80 h.
        // Nearer trees are therefore bigger, lower and more opaque, and the sort in generate()
        // draws them last.
        const double q = 0.6 + 0.4 * tree.depth, cx = tree.x * w, gy = 0.75 * h + 0.05 * tree.depth * h;
        const double th = tree.trunkH * h * q;
        fillRect(ctx, cx - 1.5 * q, gy - th, 3 * q, th, Color::rgb(0.25, 0.20, 0.15, 0.4 * q));
        const double r = tree.canopyR * w * q, sway = 2 * std::sin(0.4 * t + tree.swayPhase);
        // The canopy ellipse is centred on the trunk top. Its radius scales with width, not
        // height. Only the canopy sways, by ±2 points.
        ctx.fill(Path::ellipse({cx - r + sway, gy - th - 0.8 * r, 2 * r, 1.6 * r}),
                 Color::rgb(0.12, 0.20, 0.10, 0.4 * q));
    }
}

void MinnesotaSmallTownScene::drawStreetLamps(GraphicsContext& ctx, double w, double h, double t) const {
    // Each lamp's phase is ten times its position, so neighbouring lamps glow out of step.
    static constexpr std::array<std::array<double, 2>, 5> lamps{
        {{0.18, 1.8}, {0.35, 3.5}, {0.52, 5.2}, {0.70, 7.0}, {0.88, 8.8}}};
    const double ly = 0.65 * h - 0.08 * h;
    for (const auto& [fraction, phase] : lamps) {
        const double x = fraction * w;
        fillRect(ctx, x - 1, ly, 2, 0.08 * h, Color::rgb(0.30, 0.28, 0.25, 0.4));
        // The glow stays between 0.30 and 0.40 opacity; the core is 0.2 brighter.
        const double g = 0.35 + 0.05 * std::sin(0.5 * t + phase);
        fillBlurred(ctx, 12, discOfDiameter({x, ly}, 20), Color::rgb(1.0, 0.88, 0.55, g));
        ctx.fill(discOfDiameter({x, ly}, 6), Color::rgb(1.0, 0.92, 0.65, g + 0.2));
    }
}

void MinnesotaSmallTownScene::drawFireflies(GraphicsContext& ctx, double w, double h, double t) const {
    const Color glow = Color::rgb(0.95, 0.90, 0.40), core = Color::rgb(0.98, 0.95, 0.55);
    for (const FireflyData& f : fireflies_) {
        const double b = std::sin(f.blinkRate * t + f.phase);
        // A firefly shows only on the rising half of its sine. With the 0.05 cut-off below, b must
        // exceed about 0.071.
        if (b < 0) continue;
        const double a = 0.7 * b;
        if (a <= 0.05) continue;
        // The drift radius is a fraction applied to both w and h, so on a non-square canvas the
        // wander path is an ellipse, not a circle.
        const Point c{(f.baseX + f.driftR * std::sin(0.3 * t + f.driftPX)) * w,
                      (f.baseY + f.driftR * std::cos(0.25 * t + f.driftPY)) * h};
        fillBlurred(ctx, 5, discOfDiameter(c, 8), glow.opacity(0.4 * a));
        ctx.fill(discOfDiameter(c, 3), core.opacity(a));
    }
    for (const ExtraFirefly& f : extraFireflies_) {
        const double age = t - f.birth;
        if (!(age > 0 && age < extraFireflyLife)) continue;
        const double k = extraFireflyBrightness(age);
        // A tapped firefly climbs 8 points per second from the tap point and sways ±20 points
        // sideways, with a period of about 10.5 s.
        const Point c{f.originX + 20 * std::sin(0.6 * age), f.originY - 8 * age};
        fillBlurred(ctx, 6, discOfDiameter(c, 10), glow.opacity(0.35 * k));
        ctx.fill(discOfDiameter(c, 4), core.opacity(k));
    }
}

void MinnesotaSmallTownScene::drawVignette(GraphicsContext& ctx, double w, double h) const {
    // R is half the diagonal. On a 400 × 300 canvas, R = 250, and the shading runs from radius 125
    // outward to the corners at 250, reaching 35% black there.
    const double R = std::sqrt(w * w + h * h) / 2;
    ctx.fill(outsideInscribedSquare(w, h, R / 2),
             Shading::radial(Gradient{Color::clear(), Color::clear(), Color::black().opacity(0.35)}, {w / 2, h / 2},
                             R / 2, R));
}

}  // namespace quelm
