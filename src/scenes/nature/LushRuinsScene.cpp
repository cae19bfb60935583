/*
 * Paints a rainforest ruin back to front on every frame, with one private method per layer called
 * in a fixed order from draw. Each layer takes its random values from a stream seeded by a
 * per-layer constant, in a fixed order; only sine terms of the time t move anything. The one
 * stored state is gusts_, filled by taps. A gust drives three things: a rightward push on the
 * vines through currentGustAt, a glow, and a set of leaves and droplets that gustFrame rebuilds
 * from the gust's birth time at any age.
 */
#include "scenes/nature/LushRuinsScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// A ruin column: position is a fraction of the view's width and height is in points. A broken
// column is drawn at 60% of that height and has no capital.
struct Column {
    double position, height;
    bool broken;
};
// The five columns of the midground stairway, read only by drawMidgroundRuins.
constexpr std::array<Column, 5> kColumns{{
    {0.16, 90, false},
    {0.26, 65, true},
    {0.36, 95, false},
    {0.56, 70, true},
    {0.66, 85, false},
}};

// Wing colours picked by butterfly index modulo four, so butterflies 4 and 5 reuse the first two
// entries.
constexpr std::array<RgbEntry, 4> kButterflyColours{{
    {0.2, 0.5, 1.0},
    {1.0, 0.6, 0.1},
    {0.9, 0.2, 0.5},
    {0.3, 0.9, 0.4},
}};

// A blurred layer composited at its own opacity.
template <typename Body>
void fadedBlurredLayer(GraphicsContext& ctx, double radius, double opacity, Body&& body) {
    // The opacity is set on a copy, so the caller's ctx keeps its own opacity for the layers drawn
    // after this one.
    GraphicsContext faded = ctx;
    faded.opacity = opacity;
    blurredLayer(faded, radius, std::forward<Body>(body));
}

}  // namespace

LushRuinsScene::LushRuinsScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

// A tap with no location records nothing. The birth time comes from elapsed() and is later
// compared with the draw time t.
void LushRuinsScene::handleTap() {
    const std::optional<Point>& location = interaction.tapLocation();
    if (!location) return;
    // The new gust is appended under the limit gustCap.
    appendCapped(gusts_, Gust{location->x, location->y, elapsed()}, gustCap);
}

// Each gust adds 0.5·(1 − age/2.5), falling linearly from 0.5 to 0. For example, ages 1 s and 2 s
// give 0.3 + 0.1 = 0.4, which drawVines scales to an 8 pt sideways shift at the vine tips. A gust
// at age exactly 0, or older than 2.5 s, adds nothing, although it stays stored until gustLifetime
// ends.
double LushRuinsScene::currentGustAt(double t) const {
    double sum = 0;
    for (const Gust& g : gusts_) {
        const double age = t - g.birth;
        if (age > 0 && age < 2.5) sum += 0.5 * std::max(0.0, 1 - age / 2.5);
    }
    return sum;
}

// The order is the painting order, back to front: each call covers what came before it, and the
// haze goes over everything, gusts included.
void LushRuinsScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawCanopy(ctx, size, t);
    drawGodRays(ctx, size, t);
    drawDistantTemple(ctx, size, t);
    drawWaterfall(ctx, size, t);
    drawMidgroundRuins(ctx, size, t);
    drawVines(ctx, size, t);
    drawMoss(ctx, size, t);
    drawTreeRoots(ctx, size, t);
    drawForegroundStone(ctx, size, t);
    drawPuddles(ctx, size, t);
    drawSteam(ctx, size, t);
    drawDrips(ctx, size, t);
    drawButterflies(ctx, size, t);
    drawLeafGusts(ctx, size, t);
    drawHumidityHaze(ctx, size, t);
}

// Nothing is drawn when there are no stops or the band is empty, inverted or NaN. A single stop, a
// non-axis-aligned transform, or a flipped or zero vertical scale (d ≤ 0) all take the shaded
// fallback.
void LushRuinsScene::fillVerticalGradient(GraphicsContext& ctx, double width, double y0, double y1,
                                          std::span<const Color> stops) {
    if (stops.empty() || !(y1 > y0)) return;
    const Transform pm = ctx.pixelTransform();
    if (!pm.isAxisAligned() || !(pm.d > 0) || stops.size() < 2) {
        ctx.fill(Path::rect({0, y0, width, y1 - y0}), Shading::linear(Gradient(stops), {0, y0}, {0, y1}));
        return;
    }
    const double segments = static_cast<double>(stops.size() - 1);
    // top and bottom are the band's edges in device rows, found through row = d·y + ty.
    const double top = pm.d * y0 + pm.ty, bottom = pm.d * y1 + pm.ty;
    // Example: with d = 2, ty = 0 and the band 0..10, the loop visits rows 0 to 19. Row 5 has its
    // centre at 5.5, which is user y 2.75, so t = 0.275. With four stops that becomes 0.825 along
    // the 3 segments, giving k = 0 and f = 0.825.
    for (double row = std::floor(top); row < bottom; ++row) {
        // The colour the gradient takes at the row's pixel centres, its ends padded.
        const double t = std::clamp(((row + 0.5 - pm.ty) / pm.d - y0) / (y1 - y0), 0.0, 1.0) * segments;
        // At the bottom end t equals the segment count, so k is held at size − 2 with f = 1, and
        // the last row gets exactly the last stop.
        const std::size_t k = std::min(static_cast<std::size_t>(t), stops.size() - 2);
        const double f = t - static_cast<double>(k);
        const Color& a = stops[k];
        const Color& b = stops[k + 1];
        // The first and last rows are clipped to the band, so a partial row never paints outside
        // y0..y1.
        const double from = (std::max(row, top) - pm.ty) / pm.d, to = (std::min(row + 1, bottom) - pm.ty) / pm.d;
        // The colour is rebuilt from r, g and b only, so any alpha in the stops is dropped.
        ctx.fill(Path::rect({0, from, width, to - from}),
                 Color::rgb(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f));
    }
}

void LushRuinsScene::drawCanopy(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const std::array<Color, 4> depth{Color::rgb(0.01, 0.04, 0.02), Color::rgb(0.02, 0.08, 0.04),
                                     Color::rgb(0.03, 0.10, 0.05), Color::rgb(0.02, 0.07, 0.03)};
    // The full-height backdrop; the masses and leaves are drawn over it.
    fillVerticalGradient(ctx, w, 0, h, depth);
    // One stream for the masses and then the leaves.
    SplitMix64 rng = frameSeed(canopySeed);
    blurredLayer(ctx, 25, [&](GraphicsContext& layer) {
        for (int i = 0; i < 30; ++i) {
            // Six draws per mass, taken before any use. If the count or order changes, every leaf
            // drawn after the masses moves.
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
            const double u4 = unitDraw(rng), u5 = unitDraw(rng), u6 = unitDraw(rng);
            const double bw = 60 + 120 * u3, bh = 30 + 60 * u4;
            // Horizontal sway of ±8 pt with a period of about 42 s. The y value keeps each mass in
            // the top 35% of the view.
            const double x = u1 * w + 8 * std::sin(0.15 * t + 6 * u6);
            const double y = 0.35 * h * u2;
            layer.fill(Path::ellipse({x - bw / 2, y - bh / 2, bw, bh}), Color::rgb(0.02, 0.08 + 0.08 * u5, 0.03, 0.7));
        }
    });
    // Leaves: 15 to 35 pt long. Each outline runs from (x, y) to the tip at (x + L, y + s/2) and
    // back, and the control points above and below give the two edges.
    for (int i = 0; i < 18; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double u5 = unitDraw(rng), u6 = unitDraw(rng), u7 = unitDraw(rng);
        const double x = u1 * w + 6 * std::sin(6 * u4 + (0.2 + 0.3 * u3) * t);
        const double y = 10 + 0.25 * h * u2;
        const double L = 15 + 20 * u5, s = 6 + 10 * u6;
        Path leaf;
        leaf.move({x, y});
        leaf.quadCurve({x + L, y + 0.5 * s}, {x + L / 2, y - s});
        leaf.quadCurve({x, y}, {x + L / 2, y + 2 * s});
        ctx.fill(leaf, Color::rgb(0.03, 0.06 + 0.1 * u7, 0.02, 0.8));
    }
}

void LushRuinsScene::drawGodRays(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The layer's opacity breathes between 0.09 and 0.15 over about 126 s.
    fadedBlurredLayer(ctx, 30, 0.12 + 0.03 * std::sin(0.05 * t), [&](GraphicsContext& layer) {
        SplitMix64 rng = frameSeed(godRaySeed);
        for (int i = 0; i < 5; ++i) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
            const double x = u1 * w + 15 * std::sin(0.03 * t + 6 * u3);
            const double spread = 40 + 80 * u2;
            // Each shaft is 10 pt wide at the top edge and widens to `spread` rightward and
            // 0.3·spread leftward by 0.8·h.
            const std::array<Point, 4> shaft{
                {{x - 5, 0}, {x + 5, 0}, {x + spread, 0.8 * h}, {x - 0.3 * spread, 0.8 * h}}};
            layer.fill(Path::polygon(shaft), Color::rgb(1.2, 1.1, 0.6));
        }
    });
}

// Ignores t, so the temple is still. Tier k is 180 − 24k wide, centred on cx and raised 22k. For
// example, tier 4 is 84 wide with its top at base − 110. Each tier up is 0.006 lighter.
void LushRuinsScene::drawDistantTemple(GraphicsContext& ctx, Size size, double /*t*/) const {
    const double cx = 0.45 * size.width, base = 0.55 * size.height;
    for (int k = 0; k < 5; ++k) {
        const double shade = 0.006 * k;
        ctx.fill(Path::rect({cx - (90 - 12 * k), base - 22 * (k + 1), 180.0 - 24 * k, 22}),
                 Color::rgb(0.08 + shade, 0.09 + shade, 0.07 + shade));
    }
    ctx.fill(Path::ellipse({cx - 10, base - 132, 20, 12}), Color::rgb(0.1, 0.09, 0.08));
    const std::array<Point, 3> spire{{{cx, base - 142}, {cx - 3, base - 130}, {cx + 3, base - 130}}};
    ctx.fill(Path::polygon(spire), Color::rgb(0.11, 0.1, 0.09));
    // The openings' stream runs on from tier to tier; the top tier has none.
    SplitMix64 rng = frameSeed(templeSeed);
    // Tiers 0 to 3 get floor(W/18) openings: 10, 8, 7 and 6, so 31 draws in all. Each opening is
    // 8×12, sitting 6 pt above its tier's lower edge.
    for (int i = 0; i < 4; ++i) {
        const double W = 180.0 - 24 * i;
        const int n = static_cast<int>(W / 18);
        for (int j = 0; j < n; ++j) {
            const double v = 0.06 + 0.02 * unitDraw(rng);
            ctx.fill(Path::rect({cx - W / 2 + 18 * j + 4, base - 22 * i - 18, 8, 12}), Color::rgb(v, v + 0.01, v, 0.6));
        }
    }
}

void LushRuinsScene::drawWaterfall(GraphicsContext& ctx, Size size, double t) const {
    const double wfX = 0.7 * size.width, wfTop = 0.28 * size.height, wfBot = 0.7 * size.height, wfW = 25;
    // Strands first, then the glowing pool ellipse centred on (wfX, wfBot), then the mist over
    // both.
    drawWaterfallStreams(ctx, wfX, wfTop, wfBot, wfW, t);
    fillBlurred(ctx, 12, Path::ellipse({wfX - 30, wfBot - 10, 60, 20}),
                Color::rgb(0.5, 0.8, 1.0, 0.15 + 0.05 * std::sin(2 * t)));
    drawWaterfallMist(ctx, wfX, wfBot, t);
}

void LushRuinsScene::drawWaterfallStreams(GraphicsContext& ctx, double wfX, double wfTop, double wfBot, double wfW,
                                          double t) const {
    blurredLayer(ctx, 6, [&](GraphicsContext& layer) {
        for (int i = 0; i < 8; ++i) {
            // m gives strand i its own sway speed, 0.5 + 0.2i, and its own phase. The eight
            // strands start wfW/8 apart.
            const double m = std::sin(1.3 * i + (0.5 + 0.2 * i) * t);
            const double x = wfX - wfW / 2 + i * wfW / 8 + 5 * m;
            Path stream;
            stream.move({x, wfTop});
            // The end point is at the bottom; the control points sit at 30% and 70% of the drop.
            stream.curve({x + 2.5 * m, wfBot}, {x + 3, wfTop + 0.3 * (wfBot - wfTop)},
                         {x + 5 * m, wfTop + 0.7 * (wfBot - wfTop)});
            layer.stroke(stream, Color::rgb(0.6, 0.85, 1.0, 0.15 + 0.05 * std::sin(0.7 * t + i)), 2);
        }
    });
}

void LushRuinsScene::drawWaterfallMist(GraphicsContext& ctx, double wfX, double wfBot, double t) const {
    SplitMix64 rng = frameSeed(mistSeed);
    blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
        // Ten puffs, 15 to 35 pt across, scattered ±25 pt around wfX and centred 8 pt above wfBot.
        // Each bobs ±12 pt on its own phase.
        for (int i = 0; i < 10; ++i) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
            const double d = 15 + 20 * u4;
            const Point c{wfX + 50 * (u1 - 0.5), wfBot + 25 * (u2 - 0.5) + 12 * std::sin(0.3 * t + 6 * u3) - 8};
            layer.fill(discOfDiameter(c, d), Color::white().opacity(0.04));
        }
    });
}

void LushRuinsScene::drawMidgroundRuins(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, base = 0.68 * size.height;
    const Color stone = Color::rgb(0.12, 0.11, 0.09), shadow = Color::rgb(0.08, 0.09, 0.07);
    // Six steps: each one is 11 pt narrower on each side and 14 pt higher than the one below, with
    // stone and shadow alternating. Example at w = 400: step 0 spans x 40..280, and step 5 spans
    // 95..225 with its top at base − 84.
    for (int i = 0; i < 6; ++i) {
        ctx.fill(Path::rect({0.1 * w + 11 * i, base - 14 * i, 0.6 * w - 22 * i, 14}), i % 2 == 0 ? stone : shadow);
    }
    // Three moss-strand heights, 0.2 to 0.4 of a column's height, drifting over about 126 s. Every
    // column shares them.
    const std::array<double, 3> strands{0.3 + 0.1 * std::sin(0.05 * t), 0.3 + 0.1 * std::sin(0.05 * t + 1),
                                        0.3 + 0.1 * std::sin(0.05 * t + 2)};
    const Color strandColour = Color::rgb(0.06, 0.08, 0.06, 0.3);
    for (const Column& c : kColumns) {
        // A broken column keeps 60% of its listed height (65 becomes 39).
        const double H = c.broken ? 0.6 * c.height : c.height;
        const double X = c.position * w - 7;
        ctx.fill(Path::rect({X, base - H, 14, H}), stone);
        if (!c.broken) ctx.fill(Path::rect({X - 3, base - H - 5, 20, 5}), stone);
        for (std::size_t k = 0; k < strands.size(); ++k) {
            const double s = strands[k] * H;
            ctx.fill(Path::rect({X + 2 + 4.0 * static_cast<double>(k), base - s, 1, s}), strandColour);
        }
    }
    // At 0.43·w: a dark 28×30 recess with a lighter rounded-top shape inside it.
    const double nx = 0.43 * w;
    ctx.fill(Path::rect({nx - 14, base - 70, 28, 30}), Color::rgb(0.07, 0.07, 0.06));
    ctx.fill(Path::ellipse({nx - 6, base - 66, 12, 10}), Color::rgb(0.1, 0.09, 0.08));
    ctx.fill(Path::rect({nx - 8, base - 58, 16, 12}), Color::rgb(0.1, 0.09, 0.08));
}

void LushRuinsScene::drawVines(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // g is up to 10 pt per fresh gust and sums across overlapping gusts.
    const double g = 20 * currentGustAt(t);
    SplitMix64 rng = frameSeed(vineSeed);
    const Color vine = Color::rgb(0.05, 0.14, 0.04, 0.7), leaf = Color::rgb(0.04, 0.16, 0.04, 0.7);
    for (int i = 0; i < 12; ++i) {
        // Each vine hangs from the top quarter, is 60 to 180 pt long, and takes 5 draws here plus
        // 4 for its leaves, 9 per vine.
        const double x0 = unitDraw(rng) * w, y0 = 0.25 * h * unitDraw(rng), L = 60 + 120 * unitDraw(rng);
        const double u4 = unitDraw(rng), u5 = unitDraw(rng);
        const double sw = 10 * std::sin(6 * u5 + (0.2 + 0.2 * u4) * t);
        Path stem;
        stem.move({x0, y0});
        // The stem's top stays fixed. The tip takes the full sway and gust shift, and the control
        // points take 0.3 and 0.8 of the sway and 0.5 and 0.8 of the gust.
        stem.curve({x0 + sw + g, y0 + L}, {x0 + 0.3 * sw + 0.5 * g, y0 + 0.3 * L},
                   {x0 + 0.8 * sw + 0.8 * g, y0 + 0.7 * L});
        ctx.stroke(stem, vine, 2);
        // The leaves sit on the straight line from the top to the tip, not on the curve.
        for (const double l : {0.2, 0.4, 0.6, 0.8}) {
            // Leaf sizes run from 4 to 8 pt.
            const double z = 4 + 4 * unitDraw(rng);
            ctx.fill(Path::ellipse({x0 + l * (sw + g) - z / 2, y0 + l * L - z / 3, z, 0.6 * z}), leaf);
        }
    }
}

// Ignores t. There are twenty patches in the middle 80% of the width, with their top-left corners
// between 0.55·h and 0.75·h.
void LushRuinsScene::drawMoss(GraphicsContext& ctx, Size size, double /*t*/) const {
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(mossSeed);
    for (int i = 0; i < 20; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng);
        ctx.fill(Path::ellipse({0.1 * w + 0.8 * w * u1, (0.55 + 0.2 * u2) * h, 8 + 18 * u3, 4 + 8 * u4}),
                 Color::rgb(0.04, 0.15 + 0.12 * u5, 0.03, 0.6));
    }
}

// Fixed shapes that scale with the view: two roots from the left edge, the second thinner and at
// 80% opacity, and one from the right edge.
void LushRuinsScene::drawTreeRoots(GraphicsContext& ctx, Size size, double /*t*/) const {
    const double w = size.width, h = size.height;
    const Color root = Color::rgb(0.1, 0.07, 0.04);
    Path r1;
    r1.move({0, 0.45 * h});
    r1.curve({0.25 * w, 0.68 * h}, {0.08 * w, 0.48 * h}, {0.18 * w, 0.62 * h});
    ctx.stroke(r1, root, 8);
    Path r2;
    r2.move({0.12 * w, 0.52 * h});
    r2.quadCurve({0.2 * w, 0.72 * h}, {0.22 * w, 0.58 * h});
    ctx.stroke(r2, root.opacity(0.8), 4);
    Path r3;
    r3.move({w, 0.5 * h});
    r3.curve({0.72 * w, 0.7 * h}, {0.9 * w, 0.55 * h}, {0.78 * w, 0.65 * h});
    ctx.stroke(r3, root, 6);
}

void LushRuinsScene::drawForegroundStone(GraphicsContext& ctx, Size size, double /*t*/) const {
    const double w = size.width, h = size.height;
    const std::array<Color, 2> floor{Color::rgb(0.09, 0.08, 0.07), Color::rgb(0.05, 0.06, 0.04)};
    // The floor band covers the lowest 22% of the view.
    fillVerticalGradient(ctx, w, 0.78 * h, h, floor);
    SplitMix64 rng = frameSeed(crackSeed);
    const Color crack = Color::rgb(0.04, 0.04, 0.03, 0.4);
    // Eight cracks start inside the floor band. Each runs up to ±15 pt across and 0 to 15 pt down.
    for (int i = 0; i < 8; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const Point a{u1 * w, 0.78 * h + 0.22 * h * u2};
        ctx.stroke(Path::line(a, {a.x + 30 * (u3 - 0.5), a.y + 15 * u4}), crack, 0.8);
    }
}

void LushRuinsScene::drawPuddles(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(puddleSeed);
    // One glint offset, ±3 pt, shared by every puddle, so all the glints slide together.
    const double glintShift = 3 * std::sin(0.2 * t);
    for (int i = 0; i < 6; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng);
        const double px = 0.1 * w + 0.8 * w * u1, py = 0.78 * h + 5 + u2 * (0.22 * h - 15);
        const double pw = 25 + 40 * u3, ph = 5 + 8 * u4;
        const double a = 0.2 + 0.1 * std::sin(0.6 * t + 6 * u5);
        // Three fills: a dark base, the surface inset 2 pt on each side and 1 pt top and bottom,
        // and a 6×2 glint 30% of the way across. The surface alpha a runs from 0.1 to 0.3, and the
        // glint uses 0.3a.
        ctx.fill(Path::ellipse({px, py, pw, ph}), Color::rgb(0.06, 0.1, 0.12, 0.5));
        ctx.fill(Path::ellipse({px + 2, py + 1, pw - 4, ph - 2}), Color::rgb(0.15, 0.35, 0.2, a));
        ctx.fill(Path::ellipse({px + 0.3 * pw + glintShift, py + 1, 6, 2}), Color::rgb(1.2, 1.1, 0.9, 0.3 * a));
    }
}

void LushRuinsScene::drawSteam(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    blurredLayer(ctx, 25, [&](GraphicsContext& layer) {
        SplitMix64 rng = frameSeed(steamSeed);
        for (int i = 0; i < 8; ++i) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng);
            const double o = 100 * u2;
            // Floored, so a clock set back before the start date still gives a puff in its cycle.
            const double v = wrap(0.15 * t + o, 3.0);
            // A puff grows from 20 to 95 pt and rises up to 150 pt above 0.75·h. Its opacity falls
            // to zero at the top of its cycle.
            const double B = 20 + 25 * v;
            const double x = 0.15 * w + 0.7 * w * u1 + 15 * std::sin(0.1 * t + o);
            layer.fill(Path::ellipse({x - B / 2, 0.75 * h - 50 * v - B / 2, B, 0.6 * B}),
                       Color::white().opacity(0.03 * std::max(0.0, 1 - v / 3)));
        }
    });
}

void LushRuinsScene::drawDrips(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double floor = 0.78 * h;
    SplitMix64 rng = frameSeed(dripSeed);
    for (int i = 0; i < 15; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double x = 0.1 * w + 0.8 * w * u1;
        const double y0 = (0.3 + 0.3 * u2) * h;
        const double v = 80 + 60 * u3;
        // T is the fall time from y0 to the floor, and each cycle adds a 0.5 s ripple. Example at
        // h = 600: floor 468, y0 = 270 and v = 99 give T = 2 s, so the cycle is 2.5 s. Since y0 is
        // at most 0.6·h, T is positive whenever h is.
        const double T = (floor - y0) / v;
        const double c = wrap(100 * u4 + t, T + 0.5);
        if (c < T) {
            ctx.fill(Path::ellipse({x - 1, y0 + c * v - 2, 2, 3}), Color::rgb(0.5, 0.7, 0.9, 0.3));
        } else {
            // The ripple widens at 20 pt/s to 10 pt, and its opacity reaches zero exactly as the
            // cycle restarts.
            const double A = 20 * (c - T);
            ctx.stroke(Path::ellipse({x - A, floor - 0.3 * A, 2 * A, 0.6 * A}),
                       Color::rgb(0.5, 0.7, 0.9, 0.15 * std::max(0.0, 1 - 2 * (c - T))), 0.8);
        }
    }
}

void LushRuinsScene::drawButterflies(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(butterflySeed);
    for (std::size_t i = 0; i < 6; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double phi = kTau * u4;
        // Each butterfly has its own wander speed, 0.1 to 0.5, and phase. Its wander is ±0.05·w
        // across and ±0.03·h down.
        const double s = (0.1 + 0.4 * u3) * t;
        const double x = (0.1 + 0.8 * u1 + 0.05 * std::sin(phi + s)) * w;
        const double y = (0.3 + 0.4 * u2 + 0.03 * std::cos(phi + 0.7 * s)) * h;
        // Wings are 2 to 4 pt tall and flap at 4 rad/s. The two wing ellipses sit on either side
        // of x, with a dark body between them.
        const double H = 3 + std::sin(4 * t + phi);
        const Color wing = kButterflyColours[i % kButterflyColours.size()].color(0.5);
        ctx.fill(Path::ellipse({x - 5, y - H / 2, 5, H}), wing);
        ctx.fill(Path::ellipse({x, y - H / 2, 5, H}), wing);
        ctx.fill(Path::ellipse({x - 1, y - 1.5, 2, 3}), Color::black().opacity(0.4));
    }
}

// A pure function of the gust and the age: the stream is seeded only from the gust's birth time,
// so every frame rebuilds the same leaves and droplets. p is the whole gust's progress, 0 to 1.
LushRuinsScene::GustFrame LushRuinsScene::gustFrame(const Gust& gust, double age) {
    GustFrame frame;
    const double p = age / gustLifetime;
    SplitMix64 rng(tapSeed(gust.birth));
    // Every element takes all its draws, drawn or not, so each always gets the same values.
    for (auto& slot : frame.leaves) {
        std::array<double, 10> u{};
        for (double& v : u) v = unitDraw(rng);
        // Each leaf lives 2.5 to 5 s, and its fade f reaches zero at the end of that life.
        const double L = 2.5 + 2.5 * u[9];
        if (age >= L) continue;
        const double q = age / L;
        const double f = q < 0.1 ? q / 0.1 : std::max(0.0, 1 - (q - 0.3) / 0.7);
        // A gust born just after this frame's time has not begun yet.
        if (!(f > 0)) continue;
        const double theta = kTau * u[0];
        // The outward distance follows the gust's progress p, not the leaf's own q, reaching 70 to
        // 160 pt at p = 1. Vertical scatter is halved, so the leaves spread in an ellipse.
        const double D = p * (70 + 90 * u[1]);
        // Lift rises to 25 pt at q = 0.3 and returns to 0 at q = 1. After 1 s a sink of 5 to 17
        // pt/s pulls the leaf down.
        const double lift = q < 0.3 ? 25 * q / 0.3 : 25 * (1 - (q - 0.3) / 0.7);
        const double sink = age > 1 ? (age - 1) * (5 + 12 * u[4]) : 0;
        const Point pos{gust.x + std::cos(theta) * D + (8 + 18 * u[3]) * std::sin(0.8 * age + kTau * u[2]),
                        gust.y + 0.5 * std::sin(theta) * D - lift + sink};
        // Angle: a start of 0 to 6 rad plus a spin of 2 to 5 rad/s. Length: 4 to 9 pt. Green: 0.12
        // to 0.30. Opacity: 0.7·f.
        slot = GustLeaf{pos, 6 * u[8] + age * (2 + 3 * u[7]), 4 + 5 * u[5], 0.12 + 0.18 * u[6], 0.7 * f};
    }
    for (auto& slot : frame.droplets) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        // Droplets live 1.5 to 3 s. f ramps up over the first 10% of that life, then falls
        // linearly to 0 at q = 1.
        const double L = 1.5 + 1.5 * u4;
        if (age >= L) continue;
        const double q = age / L;
        const double f = q < 0.1 ? q / 0.1 : std::max(0.0, 1 - (q - 0.1) / 0.9);
        if (!(f > 0)) continue;
        const double theta = kTau * u1;
        const double D = p * (40 + 50 * u2);
        const double d = 10 + 20 * u3;
        // A droplet starts d (10 to 30 pt) above the gust point and falls to 15 pt below it by the
        // end of its life. Its radius and opacity shrink with f.
        slot = GustDroplet{{gust.x + std::cos(theta) * D, gust.y + 15 * q + 0.5 * std::sin(theta) * D - d * (1 - q)},
                           1.5 * f,
                           0.35 * f};
    }
    return frame;
}

void LushRuinsScene::drawLeafGusts(GraphicsContext& ctx, Size /*size*/, double t) const {
    for (const Gust& gust : gusts_) {
        const double age = t - gust.birth;
        // Gusts past gustLifetime are skipped here, though they stay in gusts_.
        if (age >= gustLifetime) continue;
        const double p = age / gustLifetime;
        // The glow rises to full over 0.3 s, then loses half per second, reaching zero at age 2.3
        // s. A negative age gives a < 0 and no glow.
        const double a = age < 0.3 ? age / 0.3 : 1 - 0.5 * (age - 0.3);
        if (a > 0) {
            const double r = 30 + 50 * p;
            fillBlurred(
                ctx, 35, Path::ellipse({gust.x - r, gust.y - 0.7 * r, 2 * r, 1.4 * r}),
                Shading::radial(Gradient{Color::rgb(1.2, 1.1, 0.6, 0.12 * a), Color::clear()}, {gust.x, gust.y}, 0, r));
        }
        const GustFrame frame = gustFrame(gust, age);
        for (const auto& leaf : frame.leaves) {
            if (!leaf) continue;
            const Point p0 = leaf->position;
            const double r = leaf->angle, S = leaf->length;
            Path shape;
            shape.move(p0);
            // The leaf runs from p0 to its tip along angle r, with the sides bulging 1 rad either
            // way and offset 3 pt up and down.
            shape.quadCurve({p0.x + S * std::cos(r), p0.y + S * std::sin(r)},
                            {p0.x + S / 2 * std::cos(r + 1), p0.y + S / 2 * std::sin(r + 1) - 3});
            shape.quadCurve(p0, {p0.x + S / 2 * std::cos(r - 1), p0.y + S / 2 * std::sin(r - 1) + 3});
            ctx.fill(shape, Color::rgb(0.06, leaf->green, 0.03, leaf->opacity));
        }
        // Each gust's droplets share one blurred layer.
        blurredLayer(ctx, 2, [&](GraphicsContext& layer) {
            for (const auto& drop : frame.droplets) {
                if (!drop) continue;
                layer.fill(Path::disc(drop->center, drop->radius), Color::rgb(0.5, 0.7, 0.9, drop->opacity));
            }
        });
    }
}

void LushRuinsScene::drawHumidityHaze(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // One wide ellipse from −0.2·w to 1.2·w over the lower half, at an opacity of 0.06 ± 0.02.
    fadedBlurredLayer(ctx, 60, 0.06 + 0.02 * std::sin(0.04 * t), [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({-0.2 * w, 0.5 * h, 1.4 * w, 0.6 * h}), Color::rgb(0.4, 0.6, 0.5));
    });
}

}  // namespace quelm
