/*
 * Builds the night street once from the fixed seed in setup, then redraws it every frame from that
 * stored layout plus the time. setup fills parallel lists: windows_ and windowStates_ share
 * indices, and each window points into houses_ through houseIdx. A tap flips one entry of
 * windowStates_ and logs a FlickerEvent, and drawWindows reads both, through flickerFactor, to dip
 * a clicked window's light for a moment. draw paints back to front, so the order of its calls
 * decides what covers what, and most coordinates pass through snap onto the px grid for the blocky
 * look.
 */
#include "scenes/towns/JeonjuNightScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "core/SystemRandom.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Local alias of the scene's grid step, so snap and the drawing code below can use it unqualified.
constexpr double px = JeonjuNightScene::px;

// Every snapped coordinate goes through snapDown with the px step.
double snap(double v) { return snapDown(v, px); }

}  // namespace

JeonjuNightScene::JeonjuNightScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void JeonjuNightScene::setup() {
    // Clicks change the window states; a later appearance must not relight the street.
    if (ready) return;
    // All layout values come from this one seeded generator in a fixed order, so adding, removing
    // or reordering a u() call shifts every value drawn after it.
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };

    double edge = 0.02;
    // Houses are laid left to right from edge 0.02: each is 0.1 to 0.18 of the width wide, and the
    // next starts after a gap of 0.012 to 0.027.
    for (int i = 0; i < 6; ++i) {
        HanokHouse h{};
        h.x = edge;
        h.y = 0.55;
        h.w = 0.1 + 0.08 * u();
        h.h = 0.12 + 0.06 * u();
        // About seven houses in ten take the pale wall and wide eaves; the rest get darker walls
        // and an overhang of 0.008.
        const bool pale = u() > 0.3;
        h.roofOverhang = pale ? 0.025 : 0.008;
        h.wallR = pale ? 0.85 + 0.1 * u() : 0.5 + 0.15 * u();
        h.wallG = pale ? 0.78 + 0.08 * u() : 0.48 + 0.1 * u();
        h.wallB = pale ? 0.65 + 0.1 * u() : 0.45 + 0.1 * u();
        h.roofR = pale ? 0.25 + 0.1 * u() : 0.35 + 0.1 * u();
        h.roofG = pale ? 0.2 + 0.08 * u() : 0.3 + 0.08 * u();
        h.roofB = pale ? 0.18 + 0.06 * u() : 0.32 + 0.08 * u();
        // Two or three windows, as long as the unit draw stays below 1.
        h.windowCount = 2 + static_cast<int>(2 * u());
        h.windowY = 0.4 + 0.2 * u();
        // House 2 always carries an antenna and house 4 alone has the cat.
        h.hasAntenna = i == 2 ? true : u() > 0.7;
        h.hasCat = i == 4;
        houses_.push_back(h);
        for (int j = 0; j < h.windowCount; ++j) {
            const bool lit = u() > 0.35;
            const double phase = kTau * u();
            const double warmth = 0.6 + 0.4 * u();
            // Windows are spread evenly by centre: with two windows nx is 0.325 and 0.675. The
            // state pushed next shares this index, which handleTap and drawWindows both rely on.
            windows_.push_back({i, 0.15 + 0.7 * (j + 0.5) / h.windowCount, h.windowY, 0.15, 0.18, phase, warmth});
            windowStates_.push_back(lit);
        }
        edge = edge + h.w + 0.012 + 0.015 * u();
    }
    // Three wires, 0.018 of the height apart from 0.38 down, each with its own sag.
    for (int k = 0; k < 3; ++k) wires_.push_back({0, 1, 0.015 + 0.01 * u(), 0.38 + 0.018 * k});
    // Stars stay in the top 40% of the sky.
    for (int i = 0; i < 80; ++i) {
        StarData s{};
        s.x = u();
        s.y = 0.4 * u();
        s.size = 1 + 2 * u();
        s.twinklePhase = kTau * u();
        s.twinkleRate = 0.3 + 1.2 * u();
        stars_.push_back(s);
    }
    for (int i = 0; i < 5; ++i) {
        MothData m{};
        // Moths circle a point next to the street lamp, which drawStreetLamp places at 0.78 of the
        // width.
        m.baseX = 0.78;
        m.baseY = 0.42;
        m.orbitR = 0.01 + 0.02 * u();
        m.speed = 1.5 + 2 * u();
        m.phase = kTau * u();
        m.size = 2 + 2 * u();
        moths_.push_back(m);
    }
}

void JeonjuNightScene::handleTap() {
    if (windows_.empty()) return;
    // Taken before the pick, so the flicker starts at the moment of the tap.
    const double birth = elapsed();
    std::vector<int> lit, dark;
    for (std::size_t i = 0; i < windowStates_.size(); ++i)
        (windowStates_[i] ? lit : dark).push_back(static_cast<int>(i));
    // Flipping one window from the larger group moves the count toward half: with 4 lit and 11
    // dark a dark one is lit, giving 5 and 10. A tie takes a dark one.
    const std::vector<int>& pool = dark.size() >= lit.size() ? dark : lit;
    if (pool.empty()) return;
    // The layout is seeded, but which window a tap hits comes from system randomness and is not
    // reproducible.
    SplitMix64 rng = systemRandom();
    const int index = pool[pickIndex(rng, pool.size())];
    windowStates_[static_cast<std::size_t>(index)] = !windowStates_[static_cast<std::size_t>(index)];
    // Records are kept through appendCapped with flickerCap as the bound.
    appendCapped(flickerEvents_, FlickerEvent{ids_.next(), index, birth}, flickerCap);
}

double JeonjuNightScene::flickerFactor(std::size_t i, double t) const {
    double c = 1;
    // Every event for window i is checked, and a later one still under flickerLife overrides an
    // earlier one.
    for (const FlickerEvent& e : flickerEvents_) {
        if (static_cast<std::size_t>(e.windowIdx) != i) continue;
        const double age = t - e.birth;
        // Swings between 0 and 1 with a period of about 0.21 s, so the half-second dip holds a
        // little over two flickers.
        if (age < flickerLife) c = 0.5 + 0.5 * std::sin(30 * age);
    }
    return c;
}

// Windows come after the ground so the light spill at each house's base lies on top of it;
// scanlines come last so they shade everything.
void JeonjuNightScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawMountain(ctx, size, t);
    drawStars(ctx, size, t);
    drawMoon(ctx, size, t);
    drawWires(ctx, size, t);
    drawHouses(ctx, size, t);
    drawGround(ctx, size, t);
    drawWindows(ctx, size, t);
    drawConvenienceStore(ctx, size, t);
    drawOlympicMural(ctx, size, t);
    drawStreetLamp(ctx, size, t);
    drawMoths(ctx, size, t);
    drawCats(ctx, size, t);
    drawScanlines(ctx, size, t);
}

void JeonjuNightScene::drawSky(GraphicsContext& ctx, Size size, double) const {
    // Eight bands fill the top 60% of the height, each one px taller than its step so rounding
    // leaves no gaps; the colour lightens from (0.06, 0.04, 0.12) at the top to about (0.13, 0.09,
    // 0.25) at the horizon.
    const double band = 0.6 * size.height / 8;
    for (int k = 0; k < 8; ++k) {
        fillRect(ctx, 0, snap(k * band), size.width, snap(band + px),
                 Color::rgb(0.06 + 0.01 * k, 0.04 + 0.0075 * k, 0.12 + 0.01875 * k));
    }
}

void JeonjuNightScene::drawMountain(GraphicsContext& ctx, Size size, double) const {
    // Each call starts a fresh generator from frameSeed(mountainSeed) instead of using the layout
    // generator.
    SplitMix64 rng = frameSeed(mountainSeed);
    const double W = size.width, H = size.height;
    Path ridge;
    ridge.move({0, 0.55 * H});
    // Ridge peaks sit 30 to 110 points above the horizon, with steps of 3 to 8 px; the loop runs
    // past W + 2 px so the outline reaches beyond the right edge before it closes back along the
    // horizon.
    for (double s = 0; s < W + 2 * px;) {
        const double u1 = unitDraw(rng);
        ridge.line({snap(s), snap(0.55 * H - 30 - 80 * u1)});
        s += px * (3 + 5 * unitDraw(rng));
    }
    ridge.line({W, 0.55 * H});
    ridge.closeSubpath();
    ctx.fill(ridge, Color::rgb(0.1, 0.08, 0.18));
}

void JeonjuNightScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        // Star sizes of 1 to 3 all fall below px, so each star is one grid cell.
        const double side = snap(std::max(px, s.size));
        fillRect(ctx, snap(s.x * size.width), snap(s.y * size.height), side, side,
                 Color::rgb(0.9, 0.85, 0.7, 0.7 + 0.3 * std::sin(s.twinklePhase + s.twinkleRate * t)));
    }
}

void JeonjuNightScene::drawMoon(GraphicsContext& ctx, Size size, double) const {
    const double cx = snap(0.82 * size.width), cy = snap(0.12 * size.height), r = 6 * px;
    ctx.fill(Path::ellipse({cx - r, cy - r, 2 * r, 2 * r}), Color::rgb(0.95, 0.92, 0.8));
    // A dark disc shifted 3 px right and 1 px up covers most of the lit one and leaves a crescent.
    ctx.fill(Path::ellipse({cx - r + 3 * px, cy - r - px, 2 * r, 2 * r}), Color::rgb(0.08, 0.06, 0.15));
    ctx.fill(Path::ellipse({cx - 2.5 * r, cy - 2.5 * r, 5 * r, 5 * r}), Color::rgb(0.95, 0.9, 0.7, 0.06));
}

void JeonjuNightScene::drawWires(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // One vertex per grid cell across the width; the n > 0 check below avoids a division by zero
    // when the width is under px.
    const int n = static_cast<int>(W / px);
    for (const TelephoneWire& w : wires_) {
        const double y0 = snap(w.baseY * H);
        Path wire;
        wire.move({0, y0});
        for (int j = 0; j <= n; ++j) {
            const double f = n > 0 ? static_cast<double>(j) / n : 0;
            // sin(pi f) is zero at both ends and peaks in the middle, so each wire hangs lowest at
            // mid-width by sagY of the height.
            wire.line({snap(W * f), snap(y0 + w.sagY * std::sin(std::numbers::pi * f) * H)});
        }
        ctx.stroke(wire, Color::rgb(0.15, 0.12, 0.2, 0.7), px / 2);
    }
}

void JeonjuNightScene::drawHouses(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    for (const HanokHouse& h : houses_) {
        const double X = snap(h.x * W), B = snap(h.y * H), Hh = snap(h.h * H), Ww = snap(h.w * W);
        const double O = snap(h.roofOverhang * W), T = B - Hh;
        // Stored wall colours are scaled down to a quarter or less, so walls show dim.
        fillRect(ctx, X, T, Ww, Hh, Color::rgb(0.25 * h.wallR, 0.22 * h.wallG, 0.2 * h.wallB));

        // Roof rise r is 22% of the wall height; the eave line E starts one px below the wall top
        // so roof and wall overlap. With Hh 60, r snaps to 12.
        const double r = snap(0.22 * Hh), R = T - r, J = snap(R + 0.3 * r), E = snap(T + px);
        const std::array<Point, 6> roof{{{X - O, E},
                                         {X - O, J},
                                         {snap(X + 0.15 * Ww), R},
                                         {snap(X + 0.85 * Ww), R},
                                         {X + Ww + O, J},
                                         {X + Ww + O, E}}};
        ctx.fill(Path::polygon(roof), Color::rgb(h.roofR, h.roofG, h.roofB));

        if (h.hasAntenna) {
            // The mast rises 35% of the wall height above the ridge, with crossbars 7 px and 5 px
            // wide.
            const double A = snap(X + 0.6 * Ww), L = snap(0.35 * Hh), top = snap(R) - L;
            const Color metal = Color::rgb(0.3, 0.28, 0.35);
            fillRect(ctx, A, top, px, L, metal);
            fillRect(ctx, A - 3 * px, top, 7 * px, px, metal);
            fillRect(ctx, A - 2 * px, top + 2 * px, 5 * px, px, metal);
        }
    }
}

void JeonjuNightScene::drawGround(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    const double G0 = snap(0.55 * H);
    fillRect(ctx, 0, G0, W, H - G0, Color::rgb(0.08, 0.06, 0.1));
    // The street strip starts 2 px below the horizon and is 4% of the height deep.
    const double G1 = snap(G0 + 2 * px), d = snap(0.04 * H);
    fillRect(ctx, 0, G1, W, d, Color::rgb(0.12, 0.1, 0.14));
    // Also returns on NaN, since the comparison is then false.
    if (!(W > 0)) return;
    const double y = snap(G1 + 0.45 * d);
    const Color dash = Color::rgb(0.4, 0.38, 0.3, 0.25);
    // Dashes 3 px long repeat every 8 px along the middle of the street.
    for (double s = 0; s < W; s += 8 * px) fillRect(ctx, snap(s), y, 3 * px, px / 2, dash);
}

void JeonjuNightScene::drawWindows(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const Color bars = Color::rgb(0.12, 0.1, 0.15);
    for (std::size_t i = 0; i < windows_.size(); ++i) {
        const WindowLight& w = windows_[i];
        // A window whose house index is out of range is skipped, not drawn.
        if (w.houseIdx < 0 || static_cast<std::size_t>(w.houseIdx) >= houses_.size()) continue;
        const HanokHouse& h = houses_[static_cast<std::size_t>(w.houseIdx)];
        const double HW = h.w * W, HH = h.h * H;
        // Window size and position are fractions of the house: nx is the window centre, w its
        // width.
        const double X = snap(h.x * W + w.nx * HW - 0.5 * w.w * HW), Wd = snap(w.w * HW);
        const double Y = snap(h.y * H - HH + w.ny * HH), Ht = snap(w.h * HH);
        const bool lit = i < windowStates_.size() && windowStates_[i];
        if (!lit) {
            fillRect(ctx, X, Y, Wd, Ht, Color::rgb(0.08, 0.06, 0.12, 0.8));
            continue;
        }
        const double C = flickerFactor(i, t);
        const double k = w.warmth;
        // Blends warm amber at warmth 1 with pale light at 0: warmth 0.6 gives about (0.89, 0.79,
        // 0.46).
        const RgbEntry c{0.95 * k + 0.8 * (1 - k), 0.75 * k + 0.85 * (1 - k), 0.3 * k + 0.7 * (1 - k)};
        const double g = 0.95 + 0.05 * std::sin(0.8 * t + w.flickerPhase);
        fillRect(ctx, X, Y, Wd, Ht, c.color(0.7 * g * C));
        fillRect(ctx, X + Wd / 2 - px / 2, Y, px, Ht, bars);
        fillRect(ctx, X, Y + Ht / 2 - px / 2, Wd, px, bars);
        // A faint strip 1.5 windows wide at the house's base line stands for light thrown onto the
        // street.
        fillRect(ctx, snap(X + Wd / 2 - 0.75 * Wd), snap(h.y * H), snap(1.5 * Wd), 3 * px, c.color(0.12 * g * C));
    }
}

void JeonjuNightScene::drawConvenienceStore(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const double B = snap(0.55 * H), S = snap(0.1 * H), L = snap(0.6 * W), D = snap(0.12 * W), T = B - S;
    // sin(12t) stays at or below -0.8 for about a fifth of each 0.52 s cycle, and in that stretch
    // the sign, glass and spill drop to 0.3.
    const double k = std::sin(12 * t) > -0.8 ? 1 : 0.3;

    fillRect(ctx, L, T, D, S, Color::rgb(0.35, 0.38, 0.4));
    const double s = snap(0.2 * S);
    fillRect(ctx, L + px, T - s, D - 2 * px, s, Color::rgb(0.3, 0.7, 0.95, 0.7 * k));
    const double y = snap(T - s + px);
    for (int m = 0; m < 6; ++m) {
        // Six marks 3 px apart alternate between an L shape and a vertical bar.
        const double x = snap(L + 3 * px + 3 * px * m);
        if (m % 2 == 0) {
            fillRect(ctx, x, y, 2 * px, px, Color::white().opacity(0.8 * k));
            fillRect(ctx, x, y + px, px, px, Color::white().opacity(0.7 * k));
        } else {
            fillRect(ctx, x, y, px, 2 * px, Color::white().opacity(0.75 * k));
        }
    }
    fillRect(ctx, L + 2 * px, T + 2 * px, D - 4 * px, S - 4 * px, Color::rgb(0.7, 0.85, 0.9, 0.4 * k));
    const double d = snap(0.2 * D), e = snap(0.55 * S);
    fillRect(ctx, L + D / 2 - d / 2, B - e, d, e, Color::rgb(0.5, 0.6, 0.65, 0.5));
    fillRect(ctx, L - 2 * px, B, D + 4 * px, 4 * px, Color::rgb(0.5, 0.7, 0.9, 0.08 * k));
}

void JeonjuNightScene::drawOlympicMural(GraphicsContext& ctx, Size size, double t) const {
    // Opacity drifts between 0.06 and 0.10, so the mural stays faint.
    const double o = 0.08 + 0.02 * std::sin(0.15 * t);
    const double r = 1.5 * px, s = 3.5 * px;
    const double a0 = snap(0.4 * size.width), b0 = snap(0.5 * size.height);
    struct Ring {
        double dx, dy;
        RgbEntry colour;
    };
    // Ring centres step half a spacing across and drop 1.2 radii on alternate rings, giving two
    // staggered rows.
    const std::array<Ring, 5> rings{{{0, 0, {0.2, 0.4, 0.8}},
                                     {s / 2, 1.2 * r, {0.9, 0.85, 0.2}},
                                     {s, 0, {0.15, 0.15, 0.15}},
                                     {1.5 * s, 1.2 * r, {0.2, 0.7, 0.3}},
                                     {2 * s, 0, {0.85, 0.25, 0.2}}}};
    const double d = snap(2 * r);
    for (const Ring& ring : rings) {
        const double cx = a0 + ring.dx, cy = b0 + ring.dy;
        ctx.stroke(Path::ellipse({snap(cx - r), snap(cy - r), d, d}), ring.colour.color(o), px / 2);
    }
    // Two digits drawn as cells, seven rectangles each.
    const double gx = snap(a0 + 3.5 * px), gy = snap(b0 + 4.5 * px);
    const Color white = Color::white().opacity(o);
    for (const double ox : {gx, gx + 4 * px}) {
        // Cell offsets are in points, not px; only the side columns are snapped, relative to each
        // digit's left edge.
        const double left = snap(ox - px / 2) - ox, right = snap(ox + 2 * px - px / 2) - ox;
        const std::array<Rect, 7> cells{{{0, 0, 8, 4},
                                         {0, 8, 8, 4},
                                         {left, 4, 4, 4},
                                         {right, 4, 4, 4},
                                         {0, 12, 8, 4},
                                         {left, 16, 4, 4},
                                         {right, 16, 4, 4}}};
        for (const Rect& c : cells) fillRect(ctx, ox + c.x, gy + c.y, c.width, c.height, white);
    }
}

void JeonjuNightScene::drawStreetLamp(GraphicsContext& ctx, Size size, double t) const {
    const double x0 = snap(0.78 * size.width), B = snap(0.55 * size.height), P = snap(0.16 * size.height), T = B - P;
    const double g = 0.98 + 0.02 * std::sin(0.5 * t);
    fillRect(ctx, x0, T, px, P, Color::rgb(0.25, 0.22, 0.3));
    fillRect(ctx, x0 - 1.5 * px, T - 2 * px, 4 * px, 2 * px, Color::rgb(0.3, 0.28, 0.35));
    // The halo is a fixed 48-point circle centred on the lamp top, not scaled by px.
    ctx.fill(Path::ellipse({x0 - 24, T - 24, 48, 48}), Color::rgb(0.95, 0.85, 0.5, 0.08 * g));
    fillRect(ctx, x0 - px, T - 2 * px, 3 * px, 2 * px, Color::rgb(0.95, 0.9, 0.6, 0.6 * g));
}

void JeonjuNightScene::drawMoths(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (const MothData& m : moths_) {
        const double a = m.speed * t + m.phase;
        const double X = snap(m.baseX * W + m.orbitR * std::cos(a) * W);
        // The vertical swing uses 1.3 times the angle, so a moth traces an open looping path
        // rather than a circle.
        const double Y = snap(m.baseY * H + m.orbitR * std::sin(1.3 * a) * H * 0.6);
        const double f = std::abs(std::sin(8 * t + m.phase));
        // Wing beat scales the moth from half to full size, never below one px cell.
        const double s = snap(m.size * (0.5 + 0.5 * f));
        fillRect(ctx, X, Y, std::max(px, s), std::max(px, s / 2), Color::rgb(0.8, 0.75, 0.6, 0.5 + 0.3 * f));
    }
}

void JeonjuNightScene::drawCats(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const Color fur = Color::rgb(0.2, 0.18, 0.25);
    for (std::size_t i = 0; i < houses_.size(); ++i) {
        const HanokHouse& h = houses_[i];
        if (!h.hasCat) continue;
        const double CX = snap(h.x * W + 0.8 * h.w * W), CY = snap(h.y * H - h.h * H - 2 * px);
        fillRect(ctx, CX, CY, 3 * px, 2 * px, fur);
        fillRect(ctx, CX + px, CY - 2 * px, 2 * px, 2 * px, fur);
        fillRect(ctx, CX + px, CY - 3 * px, px, px, fur);
        fillRect(ctx, CX + 2 * px, CY - 3 * px, px, px, fur);
        // Eyes vanish while sin(0.3t + i) is at or below -0.95: about 2 s of every 21 s, with the
        // house index offsetting the blink.
        if (!(std::sin(0.3 * t + static_cast<double>(i)) <= -0.95)) {
            const Color eye = Color::rgb(0.6, 0.8, 0.3, 0.7);
            fillRect(ctx, CX + px, CY - px, px / 2, px / 2, eye);
            fillRect(ctx, CX + 2 * px, CY - px, px / 2, px / 2, eye);
        }
        fillRect(ctx, CX - px, CY + px, px, px, fur);
        fillRect(ctx, CX - 2 * px, CY, px, px, fur);
    }
}

void JeonjuNightScene::drawScanlines(GraphicsContext& ctx, Size size, double) const {
    if (!(size.height > 0)) return;
    const Color shade = Color::black().opacity(0.08);
    const double h = std::max(0.3 * px, 1.0);
    for (double y = 0; y < size.height; y += 2 * px) fillRect(ctx, 0, y, size.width, h, shade);
}

}  // namespace quelm
