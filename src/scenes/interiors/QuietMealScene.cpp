/*
 * Draws a pixel-art diner window on a rainy night, snapping nearly every coordinate down to a
 * three-point grid. setup fills the condensation and background-rain lists once from one
 * fixed-seed stream. handleTap adds one raindrop seeded from the click count. draw paints the
 * layers back to front, and most of them place themselves inside windowRect. The glass, mist and
 * drops are painted over the diners, and the frame and facade then cover everything outside the
 * window down to the ground line.
 */
#include "scenes/interiors/QuietMealScene.h"

#include <algorithm>
#include <array>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// The four misted bands of the pane: x = u·a + x0, y = u·b + c.
struct Band {
    double a, x0, b, c;
};
// Each row picks a strip at the window's edge, in canvas fractions. Row 0 covers x 0.12–0.88 and y
// 0.10–0.18, the top strip. Row 1 is the bottom strip at y 0.78–0.86. Rows 2 and 3 are the left
// strip (x 0.12–0.20) and the right strip (x 0.82–0.90), each spanning y 0.10–0.86.
constexpr std::array<Band, 4> kBands{{
    {0.76, 0.12, 0.08, 0.1},
    {0.76, 0.12, 0.08, 0.78},
    {0.08, 0.12, 0.76, 0.1},
    {0.08, 0.82, 0.76, 0.1},
}};

constexpr double px = QuietMealScene::px;
// snap floors, so negative values move further down: snap(7.9) is 6 and snap(-1) is -3.
double snap(double v) { return QuietMealScene::snap(v); }

// Shared by heads and hands, each drawn at its own opacity.
const Color kSkin = Color::rgb(0.85, 0.7, 0.55);

// The measures both friends share, and the body, head and hair they are each drawn with.
struct Friend {
    double bw, bh, hs, top;  // body width and height, head size, body top
    double cx;               // centre line
    double hx, hy;           // the head's box

    // With px 3, the body is 18 by 24 points and the head is 15. The body's top sits 42% down the
    // window, and the head sits one art pixel above it.
    Friend(const Rect& R, double centre)
        : bw(snap(6 * px)),
          bh(snap(8 * px)),
          hs(snap(5 * px)),
          top(snap(R.minY() + 0.42 * R.height)),
          cx(centre),
          hx(cx - 0.5 * hs),
          hy(snap(top - hs - px)) {}

    // Paint order matters: the hair strip, 35% of the head (snap(5.25) is 3), is painted over the
    // top of the head.
    void drawFigure(GraphicsContext& ctx, Color body, Color hair) const {
        ctx.fill(Path::rect({cx - 0.5 * bw, top, bw, bh}), body);
        ctx.fill(Path::ellipse({hx, hy, hs, hs}), kSkin.opacity(0.5));
        ctx.fill(Path::rect({hx, hy, hs, snap(0.35 * hs)}), hair);
    }
};

}  // namespace

QuietMealScene::QuietMealScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

// Spans 12–88% of the width and 8–86% of the height. For a 400×300 canvas it is x 48, y 24, width
// 303 (304 floored to the grid), height 234.
Rect QuietMealScene::windowRect(Size size) {
    return {snap(0.12 * size.width), snap(0.08 * size.height), snap(0.76 * size.width), snap(0.78 * size.height)};
}

void QuietMealScene::setup() {
    // Generated once per view: a second appearance keeps the glass as it is.
    if (ready) return;
    // The seed is fixed, so every run produces the same mist and streaks.
    SplitMix64 rng(seed);
    const auto u = [&] { return unitDraw(rng); };
    // Every draw comes from one stream. Changing how many u() calls happen, or their order, moves
    // every later dot and streak.
    for (int i = 0; i < 120; ++i) {
        // floor(4·u) picks one of the four strips.
        const Band& band = kBands[static_cast<std::size_t>(std::floor(4 * u()))];
        CondensationDot dot{};
        dot.x = u() * band.a + band.x0;
        dot.y = u() * band.b + band.c;
        // The radius runs from 1 to 4 points and the opacity from 0.03 to 0.09.
        dot.r = 3 * u() + 1;
        dot.opacity = 0.06 * u() + 0.03;
        condensation_.push_back(dot);
    }
    for (int i = 0; i < 60; ++i) {
        BackgroundDrop drop{};
        drop.x = u();
        drop.y = u();
        drop.speed = 0.5 * u() + 0.3;
        drop.phase = u();
        bgRaindrops_.push_back(drop);
    }
}

void QuietMealScene::handleTap() {
    const double birth = elapsed();
    // Seeded from the count, so the n-th click of any run puts its drop in the same place.
    SplitMix64 rng(static_cast<std::uint64_t>(std::max<std::int64_t>(interaction.tapCount(), 0)) + 42);
    const auto u = [&] { return unitDraw(rng); };
    Raindrop drop{};
    drop.id = ids_.next();
    // The drop starts 15–85% across and 10–30% down, and slides 4–8% of the height per second.
    drop.x = 0.7 * u() + 0.15;
    drop.y = 0.2 * u() + 0.1;
    drop.speed = 0.04 * u() + 0.04;
    drop.wobblePhase = kTau * u();
    drop.birth = birth;
    appendCapped(raindrops_, drop, raindropCap);
}

// Order is back to front. Moving drawWindowFrame earlier would let the exterior layers show around
// the window.
void QuietMealScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawExterior(ctx, size, t);
    drawRainBackground(ctx, size, t);
    drawWindow(ctx, size, t);
    drawInterior(ctx, size, t);
    drawFriendLeft(ctx, size, t);
    drawFriendRight(ctx, size, t);
    drawTable(ctx, size, t);
    drawFood(ctx, size, t);
    drawOpenSign(ctx, size, t);
    drawWindowGlass(ctx, size, t);
    drawCondensation(ctx, size, t);
    drawWindowRaindrops(ctx, size, t);
    drawWindowFrame(ctx, size, t);
    drawExteriorForeground(ctx, size, t);
}

void QuietMealScene::drawExterior(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Each sky band is one art pixel taller than a fifth, so floor rounding leaves no gap between
    // bands.
    for (int i = 0; i < 5; ++i) {
        const double f = i / 5.0;
        ctx.fill(Path::rect({0, snap(i * h / 5), w, snap(h / 5 + px)}),
                 Color::rgb(0.12 + 0.05 * f, 0.14 + 0.04 * f, 0.22 + 0.06 * f));
    }
    const double g = snap(0.86 * h);
    ctx.fill(Path::rect({0, g, w, h - g}), Color::rgb(0.18, 0.17, 0.2));
    // The sidewalk sheen's opacity drifts between 0.02 and 0.04 over about 21 seconds.
    ctx.fill(Path::rect({snap(0.2 * w), snap(g + px), snap(0.6 * w), snap(0.06 * h)}),
             Color::rgb(0.45, 0.45, 0.4, 0.03 + 0.01 * std::sin(0.3 * t)));
}

void QuietMealScene::drawRainBackground(GraphicsContext& ctx, Size size, double t) const {
    const Color streak = Color::rgb(0.5, 0.55, 0.65, 0.12);
    for (const BackgroundDrop& d : bgRaindrops_) {
        // frac wraps each streak back to the top. For example, y 0.9 with speed 0.5 at t 0.4 gives
        // frac(1.1), which is 0.1.
        const double fy = frac(d.y + d.speed * t);
        ctx.fill(Path::rect({snap((d.x + 0.005 * std::sin(d.phase + 3 * fy)) * size.width), snap(fy * size.height), 1,
                             snap(2 * px)}),
                 streak);
    }
}

void QuietMealScene::drawWindow(GraphicsContext& ctx, Size size, double) const {
    ctx.fill(Path::rect(windowRect(size)), Color::rgb(0.55, 0.52, 0.45, 0.3));
}

void QuietMealScene::drawInterior(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    ctx.fill(Path::rect({R.minX(), R.minY(), R.width, 0.45 * R.height}), Color::rgb(0.55, 0.52, 0.48, 0.18));
    ctx.fill(Path::rect({R.minX(), R.minY() + 0.65 * R.height, R.width, 0.35 * R.height}),
             Color::rgb(0.25, 0.22, 0.22, 0.25));
    // The lamp dims to 85% only while sin(8t) dips below −0.95, a brief moment near each trough of
    // its 0.79-second period.
    const double L = std::sin(8 * t) > -0.95 ? 1 : 0.85;
    const double lw = snap(0.35 * R.width), lx = snap(R.midX() - 0.5 * lw), ly = snap(R.minY() + 4 * px);
    ctx.fill(Path::rect({lx, ly, lw, snap(2 * px)}), Color::rgb(0.92, 0.88, 0.78, 0.4 * L));
    const double floorY = R.minY() + 0.65 * R.height;
    // The light cone is a trapezoid from under the lamp bar down to the floor line at 65% of the
    // window. It flares out by 8% of the width on each side.
    const Point cone[4] = {{lx, ly + snap(2 * px)},
                           {lx - 0.08 * R.width, floorY},
                           {lx + lw + 0.08 * R.width, floorY},
                           {lx + lw, ly + snap(2 * px)}};
    ctx.fill(Path::polygon(cone), Color::rgb(0.9, 0.85, 0.7, 0.025 * L));
}

void QuietMealScene::drawFriendLeft(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    const Friend f(R, snap(R.minX() + 0.35 * R.width));
    f.drawFigure(ctx, Color::rgb(0.35, 0.4, 0.55, 0.55), Color::rgb(0.15, 0.12, 0.1, 0.5));
    // The hand bobs ±1.5 art pixels on a cycle of about 10.5 seconds.
    ctx.fill(Path::rect({snap(f.cx + 0.3 * f.bw), snap(f.top + 0.2 * f.bh + 1.5 * px * std::sin(0.6 * t)), f.hs,
                         snap(2 * px)}),
             kSkin.opacity(0.45));
}

void QuietMealScene::drawFriendRight(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    const Friend f(R, snap(R.minX() + 0.65 * R.width));
    f.drawFigure(ctx, Color::rgb(0.5, 0.38, 0.35, 0.55), Color::rgb(0.12, 0.1, 0.08, 0.5));
    // The mouth shows while sin(0.8t) exceeds 0.6, which is about 30% of each 7.85-second cycle.
    if (std::sin(0.8 * t) > 0.6) {
        ctx.fill(Path::rect({snap(f.cx - 0.1 * f.hs), snap(f.hy + 0.6 * f.hs), snap(3 * px), snap(2 * px)}),
                 kSkin.opacity(0.4));
    }
    ctx.fill(Path::rect({snap(f.cx - 0.3 * f.bw - 4 * px), snap(f.top + 0.3 * f.bh), f.hs, snap(2 * px)}),
             kSkin.opacity(0.45));
}

void QuietMealScene::drawTable(GraphicsContext& ctx, Size size, double) const {
    const Rect R = windowRect(size);
    // The table runs from 38% to 62% of the window, centred between the two friends at 35% and
    // 65%.
    const double tx = snap(R.minX() + 0.38 * R.width), ty = snap(R.minY() + 0.58 * R.height), tw = snap(0.24 * R.width);
    ctx.fill(Path::rect({tx, ty, tw, snap(2 * px)}), Color::rgb(0.55, 0.42, 0.3, 0.45));
    const Color leg = Color::rgb(0.45, 0.35, 0.25, 0.35);
    ctx.fill(Path::rect({tx + 2 * px, ty + snap(2 * px), px, snap(6 * px)}), leg);
    ctx.fill(Path::rect({tx + tw - 3 * px, ty + snap(2 * px), px, snap(6 * px)}), leg);
}

void QuietMealScene::drawFood(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    const double x1 = snap(R.minX() + 0.39 * R.width), x2 = snap(R.minX() + 0.55 * R.width),
                 y = snap(R.minY() + 0.55 * R.height);
    const Color plate = Color::white().opacity(0.2), glass = Color::rgb(0.6, 0.75, 0.85, 0.15),
                steam = Color::white().opacity(0.06);
    ctx.fill(Path::ellipse({x1, y, snap(5 * px), snap(2.5 * px)}), plate);
    ctx.fill(Path::ellipse({x1 + px, y + 0.3 * px, snap(3 * px), snap(1.5 * px)}), Color::rgb(0.7, 0.5, 0.3, 0.2));
    ctx.fill(Path::ellipse({x2, y, snap(5 * px), snap(2.5 * px)}), plate);
    ctx.fill(Path::ellipse({x2 + px, y + 0.3 * px, snap(3 * px), snap(1.5 * px)}), Color::rgb(0.65, 0.55, 0.35, 0.2));
    ctx.fill(Path::rect({snap(x1 + 5.5 * px), y - px, snap(1.5 * px), snap(3 * px)}), glass);
    ctx.fill(Path::rect({snap(x2 - 2 * px), y - px, snap(1.5 * px), snap(3 * px)}), glass);
    ctx.fill(Path::rect({snap(x1 + 2 * px + px * std::sin(1.2 * t)), snap(y - 2 * px), px, px}), steam);
    ctx.fill(Path::rect({snap(x2 + 2 * px + px * std::sin(1.2 * t + 1)), snap(y - 2.5 * px), px, px}), steam);
}

void QuietMealScene::drawOpenSign(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    const double sx = snap(R.maxX() - 0.18 * R.width), sy = snap(R.maxY() - 0.15 * R.height);
    const double sw = snap(12 * px), sh = snap(5 * px);
    ctx.fill(Path::rect({sx, sy, sw, sh}), Color::rgb(0.05, 0.05, 0.08, 0.4));
    // The sign drops to 40% brightness only while sin(6t) is at or below −0.9.
    const double N = std::sin(6 * t) > -0.9 ? 1 : 0.4;
    // The letters' strokes in pixels: left edge, width, height.
    constexpr std::array<std::array<double, 3>, 7> kStrokes{{
        {1, 2, 3},
        {4, 1, 3},
        {5, 1, 1.5},
        {7, 1, 3},
        {8, 1, 1},
        {10, 1, 3},
        {11, 1, 3},
    }};
    const Color neon = Color::rgb(1.0, 0.3, 0.2, 0.4 * N);
    // The letters sit one art pixel below the sign's top, inside its 12×5-pixel box.
    for (const auto& [left, width, height] : kStrokes)
        ctx.fill(Path::rect({sx + left * px, sy + px, width * px, height * px}), neon);
    // A faint halo extends two art pixels beyond the sign on every side.
    ctx.fill(Path::rect({sx - 2 * px, sy - 2 * px, sw + 4 * px, sh + 4 * px}), Color::rgb(1.0, 0.3, 0.2, 0.03 * N));
}

void QuietMealScene::drawWindowGlass(GraphicsContext& ctx, Size size, double) const {
    const Rect R = windowRect(size);
    ctx.fill(Path::rect(R), Color::rgb(0.4, 0.5, 0.7, 0.1));
    const double m = R.minX() + 0.15 * R.width;
    const Point glare[4] = {{snap(m), snap(R.minY())},
                            {snap(m + 0.03 * R.width), snap(R.minY())},
                            {snap(m + 0.2 * R.width + 0.03 * R.width), snap(R.maxY())},
                            {snap(m + 0.2 * R.width), snap(R.maxY())}};
    ctx.fill(Path::polygon(glare), Color::white().opacity(0.02));
}

void QuietMealScene::drawCondensation(GraphicsContext& ctx, Size size, double t) const {
    for (const CondensationDot& d : condensation_) {
        const double diameter = snap(2 * d.r);
        if (diameter <= 0) continue;  // a dot under 1.5 points rounds to nothing
        ctx.fill(Path::ellipse({snap(d.x * size.width - d.r), snap(d.y * size.height - d.r), diameter, diameter}),
                 Color::rgb(0.8, 0.85, 0.9, d.opacity + 0.01 * std::sin(0.2 * t + 10 * d.x)));
    }
}

// The !(age > 0) test also rejects a NaN age, and a drop at exactly its birth time is not shown.
// For example, with y 0.2, speed 0.05 and height 300, the drop disappears after about 13 seconds,
// when it reaches 255 points.
std::optional<Point> QuietMealScene::dropPosition(const Raindrop& drop, Size size, double t) {
    const double age = t - drop.birth;
    if (!(age > 0)) return std::nullopt;
    const double dy = snap((drop.y + drop.speed * age) * size.height);
    if (!(dy < 0.85 * size.height)) return std::nullopt;
    return Point{snap((drop.x + 0.005 * std::sin(2 * age + drop.wobblePhase)) * size.width), dy};
}

void QuietMealScene::drawWindowRaindrops(GraphicsContext& ctx, Size size, double t) const {
    const Color water = Color::rgb(0.7, 0.75, 0.85);
    for (const Raindrop& drop : raindrops_) {
        const std::optional<Point> at = dropPosition(drop, size, t);
        if (!at) continue;
        const double dx = at->x, dy = at->y, age = t - drop.birth;
        ctx.fill(Path::ellipse({dx, dy, snap(1.5 * px), snap(2.5 * px)}), water.opacity(0.2));
        // The trail grows 20 points per second, up to 40. At age 0.2 it snaps to 3, which is not
        // above px, so nothing is drawn. At age 0.3 it snaps to 6 and is drawn.
        const double L = snap(std::min(20 * age, 40.0));
        if (L > px) ctx.fill(Path::rect({dx + 0.3 * snap(1.5 * px), dy - L, 0.5 * px, L}), water.opacity(0.06));
        ctx.fill(Path::ellipse({dx + 0.3 * px, dy + 0.3 * px, px, 0.8 * px}), Color::rgb(0.9, 0.8, 0.6, 0.08));
    }
}

void QuietMealScene::drawWindowFrame(GraphicsContext& ctx, Size size, double) const {
    const Rect R = windowRect(size);
    // v is a three-pixel frame of 9 points. F is the ground line that the facade stops at,
    // matching drawExterior's 86%.
    const double v = snap(3 * px), F = 0.86 * size.height, w = size.width;
    const Color frame = Color::rgb(0.2, 0.2, 0.22), facade = Color::rgb(0.22, 0.2, 0.18);
    ctx.fill(Path::rect({R.minX() - v, R.minY() - v, R.width + 2 * v, v}), frame);
    ctx.fill(Path::rect({R.minX() - v, R.maxY(), R.width + 2 * v, v}), frame);
    ctx.fill(Path::rect({R.minX() - v, R.minY(), v, R.height}), frame);
    ctx.fill(Path::rect({R.maxX(), R.minY(), v, R.height}), frame);
    // A thinner mullion down the window's centre, at 70% opacity.
    ctx.fill(Path::rect({snap(R.midX() - px), R.minY(), snap(2 * px), R.height}), frame.opacity(0.7));
    // These four facade blocks hide the sky and rain everywhere outside the frame above the ground
    // line.
    ctx.fill(Path::rect({0, 0, R.minX() - v, F}), facade);
    ctx.fill(Path::rect({R.maxX() + v, 0, w - R.maxX() - v, F}), facade);
    ctx.fill(Path::rect({R.minX() - v, 0, R.width + 2 * v, R.minY() - v}), facade);
    ctx.fill(Path::rect({R.minX() - v, R.maxY() + v, R.width + 2 * v, F - R.maxY() - v}), facade);
}

void QuietMealScene::drawExteriorForeground(GraphicsContext& ctx, Size size, double) const {
    const Rect R = windowRect(size);
    // The awning's top edge sits five art pixels above the window. Its lower edge is four art
    // pixels lower again, after snapping.
    const double a = snap(R.minY() - 5 * px), d = snap(4 * px), b = snap(d + R.minY() - 5 * px);
    const Point fabric[4] = {
        {R.minX() - 4 * px, a}, {R.maxX() + 4 * px, a}, {R.maxX() + 6 * px, b}, {R.minX() - 6 * px, b}};
    ctx.fill(Path::polygon(fabric), Color::rgb(0.3, 0.15, 0.12, 0.6));
    // The awning's lower width is split into eighths. Stripes go on eighths 0, 2, 4 and 6, so four
    // darker stripes alternate with the base fabric.
    const double sw = (12 * px + R.width) / 8;
    for (int i = 0; i <= 6; i += 2) {
        ctx.fill(Path::rect({snap(R.minX() - 6 * px + i * sw), a, snap(sw), d}), Color::rgb(0.4, 0.18, 0.15, 0.3));
    }
}

}  // namespace quelm
