/*
 * Paints a rainy evening street in back-to-front layers: a banded sky with stars, a faint skyline,
 * two utility poles with sagging wires, a house, a block wall with a gate, a shop, bushes, a
 * grassy street with puddles, rain, a street lamp and a vignette. generate() fills the star,
 * raindrop and bush lists once from the seeded generator. Each draw pass reads those lists, the
 * fixed layout tables below and the time t. Taps go through addSplash into a capped list that
 * drawSplashes replays by age, while grass tufts are rebuilt from their own seed on every pass.
 */
#include "scenes/towns/ShimizuEveningScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

constexpr double pi = std::numbers::pi;

// x and y are fractions of the canvas width and height, while rx and ry are half-axes in points,
// so the shapes move as the canvas scales but keep their size.
struct Oval {
    double x, y, rx, ry;
};
// Row centres at 0.67 to 0.69 h put the bushes across the top of the wall, which starts at 0.66 h.
constexpr std::array<Oval, 5> kBushRows{
    {{0.12, 0.68, 35, 28}, {0.20, 0.69, 28, 22}, {0.62, 0.67, 32, 26}, {0.72, 0.68, 38, 30}, {0.88, 0.67, 30, 24}}};
// Each puddle's half-height is about a fifth of its half-width, so it reads as a flat oval on the
// street below 0.76 h.
constexpr std::array<Oval, 5> kPuddles{
    {{0.20, 0.82, 40, 8}, {0.45, 0.84, 55, 10}, {0.70, 0.80, 35, 7}, {0.35, 0.88, 30, 6}, {0.80, 0.86, 45, 9}}};

struct Block {
    double x, width, height;
};
// x and width are fractions of the width and height is in points; at a width of 400 the block
// {0.35, 0.03, 45} spans x 140 to 152 and rises 45 points.
constexpr std::array<Block, 17> kSkyline{{{0.02, 0.04, 25},
                                          {0.07, 0.03, 35},
                                          {0.11, 0.05, 20},
                                          {0.17, 0.03, 40},
                                          {0.21, 0.04, 30},
                                          {0.27, 0.06, 18},
                                          {0.35, 0.03, 45},
                                          {0.39, 0.05, 28},
                                          {0.46, 0.04, 35},
                                          {0.52, 0.03, 42},
                                          {0.57, 0.05, 22},
                                          {0.63, 0.04, 38},
                                          {0.68, 0.03, 30},
                                          {0.74, 0.06, 25},
                                          {0.82, 0.03, 48},
                                          {0.86, 0.05, 32},
                                          {0.93, 0.04, 28}}};

void strokeLine(GraphicsContext& ctx, Point a, Point b, Color c, double width) {
    ctx.stroke(Path::line(a, b), c, width);
}

template <std::size_t N>
void fillPolygon(GraphicsContext& ctx, const std::array<Point, N>& points, Color c) {
    ctx.fill(Path::polygon(points), c);
}

}  // namespace

ShimizuEveningScene::ShimizuEveningScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void ShimizuEveningScene::generate() {
    // All values come from one generator in a fixed order (stars, then drops, then bush marks), so
    // changing any count or range shifts every value drawn after it.
    SplitMix64 rng(seed);
    auto r = [&](double lo, double hi) { return rangeDraw(rng, lo, hi); };
    std::vector<StarData> stars;
    for (int i = 0; i < 60; ++i) {
        StarData s{};
        s.x = r(0, 1);
        s.y = r(0, 0.35);
        s.brightness = r(0.05, 0.25);
        s.size = r(0.4, 1.2);
        s.phase = r(0, kTau);
        stars.push_back(s);
    }
    std::vector<RaindropData> drops;
    for (int i = 0; i < 200; ++i) {
        RaindropData d{};
        // Drops range past both sides of the canvas, so the wobbling, slanted streaks also fill
        // the edges.
        d.x = r(-0.1, 1.1);
        d.speed = r(0.6, 1.4);
        d.length = r(12, 30);
        d.phase = r(0, 1);
        drops.push_back(d);
    }
    std::vector<BushData> bushes;
    for (const Oval& row : kBushRows) {
        BushData b{row.x, row.y, row.rx, row.ry, {}};
        const std::int64_t count = intRangeDraw(rng, 6, 12);
        for (std::int64_t k = 0; k < count; ++k) {
            Scratch s{};
            s.dx = r(-0.7, 0.7);
            s.dy = r(-0.6, 0.6);
            s.angle = r(-0.4, 0.4);
            b.scratches.push_back(s);
        }
        bushes.push_back(std::move(b));
    }
    // The lists are built in locals and moved in at the end, so each member is replaced whole.
    stars_ = std::move(stars);
    raindrops_ = std::move(drops);
    bushes_ = std::move(bushes);
}

void ShimizuEveningScene::addSplash() {
    // The host places every click before counting it; a count change without a place has
    // nowhere to show its rings.
    const std::optional<Point> at = interaction.tapLocation();
    if (!at) return;
    // drawSplashes ages a splash as t minus this elapsed() birth, so both times must come from the
    // same clock; splashCap bounds the list's length.
    appendCapped(puddleSplashes_, PuddleSplash{elapsed(), at->x, at->y}, splashCap);
}

// Each layer covers the earlier ones. The wall (0.66 to 0.76 h) hides the house bottom at 0.72 h,
// and the ground hides any bush base that dips below 0.76 h. Splashes and rain land over the
// puddles, and the lamp glow and vignette lie over the rain.
void ShimizuEveningScene::draw(GraphicsContext& ctx, Size size, double t) {
    const double w = size.width, h = size.height;
    drawSky(ctx, w, h, t);
    drawDistantCity(ctx, w, h);
    drawUtilityPoles(ctx, w, h);
    drawWires(ctx, w, h, t);
    drawMainHouse(ctx, w, h, t);
    drawWall(ctx, w, h);
    drawShop(ctx, w, h, t);
    drawBushes(ctx, w, h, t);
    drawGround(ctx, w, h, t);
    drawPuddles(ctx, w, h, t);
    drawRain(ctx, w, h, t);
    drawStreetLamp(ctx, w, h, t);
    drawVignette(ctx, w, h);
}

void ShimizuEveningScene::drawSky(GraphicsContext& ctx, double w, double h, double t) const {
    const Gradient sky{Color::rgb(0.14, 0.18, 0.42), Color::rgb(0.2, 0.26, 0.52), Color::rgb(0.28, 0.36, 0.58),
                       Color::rgb(0.35, 0.42, 0.58)};
    // Below 0.55 h the sky is its last colour, a plain fill; under the opaque wall and street (from
    // 0.66 h − 3 down) it is hidden, so it stops eight points into the street (more than a pixel
    // even on a small thumbnail). The gradient runs eight points past its end, over the plain part,
    // so the seam is the same colour.
    const double sky0 = 0.55 * h, hidden = std::min(h, 0.76 * h + 8);
    fillRect(ctx, 0, sky0, w, hidden - sky0, sky.colors[3]);
    ctx.fill(Path::rect({0, 0, w, sky0 + 8}), Shading::linear(sky, {w / 2, 0}, {w / 2, sky0}));

    // Three wavy bands sit at 0.05, 0.11 and 0.17 h. Each is the sum of two sines drifting with t,
    // closes 60 points below its base, and fades from 0.6 to 0.3 opacity going down.
    for (int i = 0; i < 3; ++i) {
        const double base = (0.05 + 0.06 * i) * h;
        Path band;
        band.move({-20, base + 40});
        // The outline runs from −20 to past the right edge, so neither end of a band opens a gap
        // while it drifts.
        for (double x = -20; x <= w + 40; x += 30) {
            band.line({x, base + 18 * std::sin(0.018 * (x + 3 * t + 80 * i)) +
                              10 * std::sin(0.032 * (x + 2.1 * t + 120 * i))});
        }
        band.line({w + 40, base + 60});
        band.line({-20, base + 60});
        band.closeSubpath();
        ctx.fill(band, Color::rgb(0.32, 0.38, 0.52, 0.6 - 0.15 * i));
    }

    for (const StarData& s : stars_) {
        const Point c{s.x * w, s.y * h};
        // The twinkle factor swings between 0 and 1, so each star runs from dark to its full
        // brightness; its halo, four times its size, gets 30% of that.
        const double b = s.brightness * (0.5 + 0.5 * std::sin(0.5 * t + s.phase));
        ctx.fill(Path::disc(c, 4 * s.size), Color::rgb(0.6, 0.7, 0.9, 0.3 * b));
        ctx.fill(Path::disc(c, s.size), Color::rgb(0.75, 0.82, 1.0, b));
    }
}

void ShimizuEveningScene::drawDistantCity(GraphicsContext& ctx, double w, double h) const {
    // Blocks stand on 0.42 h + 20 and the path closes at 0.42 h + 40, leaving a 20-point strip
    // under them. Each block adds four corners: base, up, across, down.
    const double base = 0.42 * h + 20;
    Path city;
    city.move({0, base});
    for (const Block& b : kSkyline) {
        const double left = b.x * w, right = left + b.width * w;
        city.line({left, base});
        city.line({left, base - b.height});
        city.line({right, base - b.height});
        city.line({right, base});
    }
    city.line({w, base});
    city.line({w, 0.42 * h + 40});
    city.line({0, 0.42 * h + 40});
    city.closeSubpath();
    ctx.fill(city, Color::rgb(0.22, 0.28, 0.48, 0.4));
}

void ShimizuEveningScene::drawUtilityPoles(GraphicsContext& ctx, double w, double h) const {
    const Color wood = Color::rgb(0.35, 0.32, 0.28), insulator = Color::rgb(0.5, 0.55, 0.45);
    struct Pole {
        double x, top, length, armHalf, armDrop, insulatorDrop;
        std::array<double, 4> offsets;
    };
    // Both poles end at the street line (0.22 h + 0.54 h and 0.25 h + 0.51 h are both 0.76 h);
    // offsets place four insulators along each crossarm, in points.
    const std::array<Pole, 2> poles{{{0.15 * w, 0.22 * h, 0.54 * h, 22, 12, 10, {-18, -8, 8, 18}},
                                     {0.82 * w, 0.25 * h, 0.51 * h, 20, 10, 8, {-16, -6, 6, 16}}}};
    for (const Pole& p : poles) {
        fillRect(ctx, p.x - 2.5, p.top, 5, p.length, wood);
        fillRect(ctx, p.x - p.armHalf, p.top + p.armDrop, 2 * p.armHalf, 3, wood);
        for (const double d : p.offsets) ctx.fill(Path::disc({p.x + d, p.top + p.insulatorDrop}, 2), insulator);
    }
}

void ShimizuEveningScene::drawWires(GraphicsContext& ctx, double w, double h, double t) const {
    const double x0 = 0.15 * w, x1 = 0.82 * w;
    for (int i = 0; i < 3; ++i) {
        // Wire i runs between the two poles' crossarms, 8 points below the wire above it.
        const double y0 = 0.22 * h + 14 + 8 * i, y1 = 0.25 * h + 12 + 8 * i;
        Path wire;
        wire.move({x0, y0});
        for (int j = 1; j <= 30; ++j) {
            const double f = j / 30.0;
            wire.line(
                {x0 + (x1 - x0) * f, y0 + (y1 - y0) * f + 20 * std::sin(pi * f) + 1.5 * std::sin(0.8 * t + 4 * f + i)});
        }
        ctx.stroke(wire, Color::rgb(0.25, 0.25, 0.3, 0.6), 1.2);
    }
}

void ShimizuEveningScene::drawMainHouse(GraphicsContext& ctx, double w, double h, double t) const {
    const double hx = 0.35 * w, hw = 0.32 * w, top = 0.38 * h, bottom = 0.72 * h, peak = 0.28 * h;
    const double cx = hx + hw / 2, eave = top + 4;
    fillRect(ctx, hx, top, hw, bottom - top, Color::rgb(0.55, 0.48, 0.38));
    const Color board = Color::rgb(0.42, 0.36, 0.28, 0.4);
    for (double x = hx + 12; x < hx + hw - 5; x += 14) strokeLine(ctx, {x, top + 2}, {x, bottom}, board, 0.8);
    fillPolygon<3>(ctx, {{{hx - 18, eave}, {cx, peak}, {hx + hw + 18, eave}}}, Color::rgb(0.25, 0.32, 0.48));
    const Color tile = Color::rgb(0.45, 0.52, 0.65, 0.3);
    for (int k = 0; k < 7; ++k) {
        // Tile lines sit from 0.15 to 0.87 of the way from peak to eave, and their half-width
        // scales by the same f, so their ends follow the roof slopes; each leaves a 10-point gap
        // at the ridge.
        const double f = 0.15 + 0.12 * k;
        const double y = peak + (eave - peak) * f, half = (hw / 2 + 18) * f;
        strokeLine(ctx, {cx - half, y}, {cx - 5, y}, tile, 0.6);
        strokeLine(ctx, {cx + 5, y}, {cx + half, y}, tile, 0.6);
    }
    fillRect(ctx, hx - 4, 0.52 * h, hw + 8, 5, Color::rgb(0.45, 0.55, 0.62));
    // The lit window is 70% of the wall wide and 32 points tall, and its opacity breathes by
    // ±0.05; the stroke after it splits the window at the centre line.
    fillRect(ctx, hx + 0.15 * hw, 0.52 * h + 10, 0.7 * hw, 32,
             Color::rgb(0.85, 0.75, 0.3, 0.75 + 0.05 * std::sin(0.3 * t)));
    strokeLine(ctx, {cx, 0.52 * h + 10}, {cx, 0.52 * h + 42}, Color::rgb(0.55, 0.5, 0.35, 0.6), 1.5);
    // This lighter triangle sits inside the roof, running from the wall tops to 6 points below the
    // peak, and is painted over it as the gable face.
    fillPolygon<3>(ctx, {{{hx + 3, top + 2}, {cx, peak + 6}, {hx + hw - 3, top + 2}}},
                   Color::rgb(0.62, 0.56, 0.45, 0.4));
    Path vent;
    const double vy = peak + 22;
    // Each move starts a new subpath, so the one stroke draws three separate dashes.
    vent.move({cx - 5, vy});
    vent.line({cx - 2, vy});
    vent.move({cx, vy});
    vent.line({cx + 2, vy});
    vent.move({cx + 5, vy});
    vent.line({cx + 7, vy});
    ctx.stroke(vent, Color::rgb(0.42, 0.36, 0.28, 0.6), 1.5);
}

void ShimizuEveningScene::drawWall(GraphicsContext& ctx, double w, double h) const {
    const double top = 0.66 * h, H = 0.1 * h, row = H / 3;
    fillRect(ctx, 0, top, w, H, Color::rgb(0.5, 0.58, 0.58));
    const Color course = Color::rgb(0.4, 0.48, 0.5, 0.4);
    for (const double y : {top, top + row, top + 2 * row, top + H}) strokeLine(ctx, {0, y}, {w, y}, course, 0.8);
    const Color joint = Color::rgb(0.4, 0.48, 0.5, 0.3);
    for (int r = 0; r < 3; ++r) {
        // The middle row's joints shift by 14, half the 28-point spacing, so the blocks are
        // staggered.
        const double s = r == 1 ? 14 : 0;
        for (double x = s; x < w; x += 28) strokeLine(ctx, {x, top + r * row}, {x, top + (r + 1) * row}, joint, 0.6);
    }
    fillRect(ctx, 0, top - 3, w, 4, Color::rgb(0.42, 0.48, 0.5));
    fillRect(ctx, 0.48 * w, top - 3, 0.08 * w, H + 3, Color::rgb(0.22, 0.28, 0.38, 0.7));
    const Color bar = Color::rgb(0.18, 0.18, 0.22, 0.7);
    for (int k = 0; k < 4; ++k) {
        // The four bars run from 6 points inside the gate's left edge to 6 inside its right; at w
        // = 400 they are (32 − 12) / 3 ≈ 6.7 points apart.
        const double x = 0.48 * w + 6 + k * (0.08 * w - 12) / 3;
        strokeLine(ctx, {x, top + 2}, {x, top + H - 2}, bar, 1.5);
    }
}

void ShimizuEveningScene::drawShop(GraphicsContext& ctx, double w, double h, double t) const {
    // The shop's bottom is the wall top, 0.66 h, so its front stands on the wall.
    const double sx = 0.72 * w, sy = 0.4 * h, sw = 0.24 * w, sb = 0.66 * h;
    fillRect(ctx, sx, sy, sw, sb - sy, Color::rgb(0.62, 0.58, 0.52));
    static constexpr std::array<RgbEntry, 3> panels{{{0.55, 0.75, 0.5}, {0.88, 0.8, 0.4}, {0.9, 0.55, 0.25}}};
    for (int k = 0; k < 3; ++k) fillRect(ctx, sx + k * sw / 3 + 2, sy + 5, sw / 3 - 4, 30, panels[k].color(0.65));
    const Color red = Color::rgb(0.85, 0.25, 0.2, 0.8), white = Color::rgb(0.95, 0.95, 0.9, 0.8);
    // Stripes alternate red and white from sy + 40 to sy + 56, and the eight ellipses centred at
    // sy + 57 scallop their lower edge.
    for (int k = 0; k < 14; ++k) fillRect(ctx, sx + k * sw / 14, sy + 40, sw / 14, 16, k % 2 == 0 ? red : white);
    for (int k = 0; k < 8; ++k) {
        ctx.fill(Path::ellipse({sx + k * sw / 8, sy + 53, sw / 8, 8}), Color::rgb(0.85, 0.25, 0.2, 0.7));
    }
    // The window runs from 60 points below the shop's top to 12 above its bottom; a glow inset by
    // 2 flickers over it.
    fillRect(ctx, sx + 8, sy + 60, sw - 16, sb - sy - 72, Color::rgb(0.35, 0.5, 0.7, 0.5));
    fillRect(ctx, sx + 10, sy + 62, sw - 20, sb - sy - 76,
             Color::rgb(0.8, 0.7, 0.35, 0.25 + 0.05 * std::sin(0.4 * t + 1)));
    static constexpr std::array<RgbEntry, 4> pennants{
        {{0.9, 0.5, 0.6}, {0.5, 0.8, 0.9}, {0.9, 0.85, 0.5}, {0.6, 0.8, 0.5}}};
    for (int k = 0; k < 6; ++k) {
        const double x0 = sx + 8 + k * sw / 7;
        fillPolygon<3>(ctx, {{{x0, sy + 57}, {x0 + sw / 14, sy + 65}, {x0 + sw / 7, sy + 57}}},
                       pennants[k % 4].color(0.5));
    }
    // The roof is painted last so it covers the top edge of the front.
    fillPolygon<3>(ctx, {{{sx - 5, sy + 2}, {sx + sw / 2, sy - 15}, {sx + sw + 5, sy + 2}}},
                   Color::rgb(0.55, 0.58, 0.62));
}

void ShimizuEveningScene::drawBushes(GraphicsContext& ctx, double w, double h, double t) const {
    const Color leaf = Color::rgb(0.28, 0.52, 0.35), shadow = Color::rgb(0.2, 0.4, 0.28, 0.4);
    const Color mark = Color::rgb(0.18, 0.35, 0.22, 0.5);
    for (const BushData& b : bushes_) {
        // One sway offset, phased by the bush's x, moves the leaves, shadow and marks together by
        // up to 1.5 points.
        const double bx = b.x * w, by = b.y * h, s = 1.5 * std::sin(10 * b.x + 0.4 * t);
        ctx.fill(Path::ellipse({bx - b.rx + s, by - b.ry, 2 * b.rx, 2 * b.ry}), leaf);
        ctx.fill(Path::ellipse({bx - 0.9 * b.rx + s, by, 1.8 * b.rx, 0.9 * b.ry}), shadow);
        for (const Scratch& sc : b.scratches) {
            // Marks stay within 0.56 rx and 0.42 ry of the centre, since dx and dy reach ±0.7 and
            // ±0.6 before scaling.
            const Point P{bx + 0.8 * b.rx * sc.dx + s, by + 0.7 * b.ry * sc.dy};
            Path v;
            // Each mark is a chevron whose two 6-point arms, at angle ± 0.4, meet at P.
            v.move({P.x - 6 * std::cos(sc.angle - 0.4), P.y - 6 * std::sin(sc.angle - 0.4)});
            v.line(P);
            v.line({P.x - 6 * std::cos(sc.angle + 0.4), P.y - 6 * std::sin(sc.angle + 0.4)});
            ctx.stroke(v, mark, 1.2);
        }
    }
}

void ShimizuEveningScene::drawGround(GraphicsContext& ctx, double w, double h, double t) const {
    const double g = 0.76 * h;
    ctx.fill(
        Path::rect({0, g, w, 0.24 * h}),
        Shading::linear(Gradient{Color::rgb(0.32, 0.38, 0.42), Color::rgb(0.25, 0.3, 0.35)}, {w / 2, g}, {w / 2, h}));
    const Color blade = Color::rgb(0.3, 0.48, 0.32);
    for (const GrassTuft& tuft : grassTufts(w)) {
        const double x = tuft.x, bend = 1.5 * std::sin(0.6 * t + 0.1 * x);
        strokeLine(ctx, {x, g}, {x + bend, g - tuft.height}, blade.opacity(0.5), 1);
        strokeLine(ctx, {x + 2, g}, {x + 3 + 0.8 * bend, g - 0.7 * tuft.height}, blade.opacity(0.4), 0.8);
    }
}

std::vector<ShimizuEveningScene::GrassTuft> ShimizuEveningScene::grassTufts(double w) {
    // Tufts are not stored: each call rebuilds them from a generator made by frameSeed(grassSeed)
    // for the current width.
    SplitMix64 rng = frameSeed(grassSeed);
    std::vector<GrassTuft> tufts;
    // Each step adds a tuft with chance 0.3 and advances 8 to 18 points. A 400-point canvas gives
    // about 30 steps and roughly nine tufts; a width of 5 or less gives none.
    for (double x = 5; x < w;) {
        if (rangeDraw(rng, 0, 1) < 0.3) tufts.push_back({x, rangeDraw(rng, 4, 10)});
        x += rangeDraw(rng, 8, 18);
    }
    return tufts;
}

void ShimizuEveningScene::drawPuddles(GraphicsContext& ctx, double w, double h, double t) const {
    for (const Oval& p : kPuddles) {
        const double px = p.x * w, py = p.y * h;
        ctx.fill(ellipseAbout({px, py}, p.rx, p.ry), Color::rgb(0.28, 0.35, 0.48, 0.4));
        // u climbs from 0 to 1 every 2.5 seconds (3 / 1.2), growing a flat ring from 0.3 rx to rx
        // as it fades out, and 7 p.x staggers the puddles. At t = 0 the puddle at x 0.2 has u ≈
        // 0.47 and a ring of about 0.63 rx.
        const double u = std::fmod(1.2 * t + 7 * p.x, 3) / 3, rr = p.rx * (0.3 + 0.7 * u);
        ctx.stroke(ellipseAbout({px, py}, rr, 0.3 * rr), Color::rgb(0.5, 0.6, 0.7, 0.3 * (1 - u)), 0.8);
    }
    drawSplashes(ctx, t);
}

void ShimizuEveningScene::drawSplashes(GraphicsContext& ctx, double t) const {
    for (const PuddleSplash& s : puddleSplashes_) {
        const double age = t - s.birth;
        // A splash draws only when its age is strictly between 0 and splashLife.
        if (!(age > 0 && age < splashLife)) continue;
        // The overall fade falls linearly from 0.5 at birth to zero at age 2.
        const double fade = 0.5 * (1 - 0.5 * age);
        for (const double delay : {0.0, 0.15, 0.3}) {
            // Rings start 0, 0.15 and 0.3 s apart, and each grows from radius 5 to 45 over 1.5 s
            // while fading; a ring whose delay has not passed is clamped at radius 5. At age 0.5
            // the first ring has radius ≈ 18 and opacity 0.375 × 0.67 ≈ 0.25.
            const double p = std::clamp((age - delay) / 1.5, 0.0, 1.0), r = 5 + 40 * p;
            ctx.stroke(ellipseAbout({s.x, s.y}, r, 0.3 * r), Color::rgb(0.6, 0.7, 0.8, fade * (1 - p)), 1);
        }
    }
}

void ShimizuEveningScene::drawRain(GraphicsContext& ctx, double w, double h, double t) const {
    for (const RaindropData& d : raindrops_) {
        // A drop falls once per 1.8 / speed seconds: 3 s at speed 0.6, about 1.3 s at 1.4.
        const double period = 1.8 / d.speed;
        // y runs from −0.1 h to 1.1 h, so each streak starts above the canvas and leaves below it
        // before wrapping.
        const double y = (std::fmod(t + d.phase * period, period) / period * 1.2 - 0.1) * h;
        const double x = d.x * w + 3 * std::sin(0.3 * t + 10 * d.phase);
        // Faster drops are brighter (opacity 0.22 at speed 0.6, 0.32 at 1.4), and every streak
        // leans 1.5 points to the left.
        strokeLine(ctx, {x, y}, {x - 1.5, y + d.length}, Color::rgb(0.55, 0.65, 0.8, 0.12 * d.speed + 0.15), 0.8);
    }
}

void ShimizuEveningScene::drawStreetLamp(GraphicsContext& ctx, double w, double h, double t) const {
    // The arm starts at x 0.15 w, the first pole's x, and the head hangs 18 points to its right; f
    // flickers the glow and bulb by ±0.05.
    const double lx = 0.15 * w, ly = 0.35 * h, hx = lx + 18, f = 0.05 * std::sin(0.5 * t);
    strokeLine(ctx, {lx, ly}, {hx, ly - 5}, Color::rgb(0.35, 0.32, 0.28), 2);
    fillPolygon<4>(ctx, {{{hx - 8, ly - 5}, {hx + 8, ly - 5}, {hx + 5, ly + 2}, {hx - 5, ly + 2}}},
                   Color::rgb(0.25, 0.25, 0.28));
    fillBlurred(ctx, 18, Path::disc({hx, ly + 1}, 24), Color::rgb(0.85, 0.8, 0.55, 0.35 + f));
    ctx.fill(Path::disc({hx, ly + 1}, 7.2), Color::rgb(0.95, 0.92, 0.75, 0.7 + f));
    // The light cone widens from the lamp head to 100 points across at the street line, 0.76 h.
    const std::array<Point, 4> cone{{{hx - 6, ly + 4}, {hx - 50, 0.76 * h}, {hx + 50, 0.76 * h}, {hx + 6, ly + 4}}};
    fillBlurred(ctx, 30, Path::polygon(cone), Color::rgb(0.85, 0.8, 0.55, 0.06));
}

void ShimizuEveningScene::drawVignette(GraphicsContext& ctx, double w, double h) const {
    // On 800 × 600, R = 600, so the radial shading runs from radius 180 to 600 about the centre,
    // clear at first and 55% black at its outer end.
    const double R = 0.75 * std::max(w, h);
    const Gradient g{Color::clear(), Color::clear(), Color::black().opacity(0.25), Color::black().opacity(0.55)};
    ctx.fill(outsideInscribedSquare(w, h, 0.3 * R), Shading::radial(g, {w / 2, h / 2}, 0.3 * R, R));
}

}  // namespace quelm
