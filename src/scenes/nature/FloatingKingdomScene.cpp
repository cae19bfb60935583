/*
 * Builds a floating-island night scene once from a fixed seed and redraws it every frame from
 * scene time, with taps adding fading energy pulses. `setup` takes every value from one SplitMix64
 * stream in a fixed order: stars, the main island, the template islands, spires, waterfalls, then
 * motes. Reordering or adding a draw shifts every value after it. `draw` paints back to front:
 * sky, stars, aurora, cloud sea, islands in depth order, motes, pulses, then vignette. A pulse
 * stores only its normalised position and birth time. Its sparkles are re-derived each frame from
 * a stream seeded by that birth time, so they stay the same from frame to frame without being
 * stored.
 */
#include "scenes/nature/FloatingKingdomScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// Base layout of one outlying island, as fractions of the canvas; depth sets draw order and scales
// colour, spire height, waterfall length and keel depth.
struct IslandTemplate {
    double cx, cy, width, height, depth;
};
// Row r becomes island r + 1, because the main island is pushed first at index 0; height is copied
// without jitter.
constexpr std::array<IslandTemplate, 7> kIslandTemplates{{
    {0.18, 0.38, 0.12, 0.035, 0.3},
    {0.82, 0.40, 0.10, 0.030, 0.35},
    {0.35, 0.52, 0.08, 0.025, 0.7},
    {0.68, 0.50, 0.09, 0.028, 0.65},
    {0.12, 0.55, 0.06, 0.020, 0.8},
    {0.88, 0.54, 0.07, 0.022, 0.75},
    {0.50, 0.60, 0.05, 0.018, 0.9},
}};

// One aurora band is drawn per row, so the row count sets the band count.
constexpr std::array<RgbEntry, 4> kAuroraBands{{
    {0.35, 0.15, 0.70},
    {0.15, 0.25, 0.65},
    {0.50, 0.35, 0.85},
    {0.70, 0.55, 0.30},
}};

// Snaps a coordinate to the star-and-mote grid, halves away from zero.
double snap(double v) { return FloatingKingdomScene::px * std::round(v / FloatingKingdomScene::px); }

}  // namespace

FloatingKingdomScene::FloatingKingdomScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// Returns at once when `ready` is set, so the stars, islands and motes built on the first
// appearance are kept.
void FloatingKingdomScene::setup() {
    // The kingdom belongs to the view: a later appearance keeps it.
    if (ready) return;
    SplitMix64 rng(seed);
    const auto u = [&] { return unitDraw(rng); };
    for (int i = 0; i < 200; ++i) {
        StarData s{};
        s.x = u();
        // Stars stay in the top 55% of the canvas, above the cloud sea.
        s.y = u() * 0.55;
        s.brightness = u() * 0.85 + 0.15;
        s.size = u() * 1.6 + 0.4;
        s.twinkleRate = u() * 2.5 + 0.3;
        s.twinklePhase = u() * 2 * kPi;
        stars_.push_back(s);
    }
    // Island 0 has fixed geometry and spends one draw on its seed; `drawIsland` always gives it
    // the palace, so its ruin flag never shows.
    islands_.push_back({0.5, 0.42, 0.3, 0.06, 0, 0.003, static_cast<std::uint64_t>(u() * 4294967295.0), true, 0.6});
    for (const IslandTemplate& row : kIslandTemplates) {
        FloatingIsland island{};
        island.cx = row.cx + (u() - 0.5) * 0.04;
        island.cy = row.cy + (u() - 0.5) * 0.02;
        island.width = row.width + (u() - 0.5) * 0.02;
        island.height = row.height;
        island.bobPhase = u() * 2 * kPi;
        island.bobAmp = u() * 0.003 + 0.002;
        // The seed spans 0 to 2^32-1; its low byte phases the ground ripple and the whole value
        // seeds the ruin's own stream.
        island.grassSeed = static_cast<std::uint64_t>(u() * 4294967295.0);
        // Roughly 40% of outlying islands get a ruin.
        island.hasRuin = u() > 0.6;
        island.depth = row.depth;
        islands_.push_back(island);
    }
    for (std::size_t i = 0; i < islands_.size(); ++i) {
        // The count draw for an outlying island comes before its spire draws: island 0 gets 5
        // spires, the others get 2 when the draw exceeds 0.4 and 1 otherwise.
        const int count = i == 0 ? 5 : (u() > 0.4 ? 2 : 1);
        // Unscaled heights are 60 to 110 on the main island and 25 to 55 elsewhere; `drawIsland`
        // scales them by depth.
        const double base = i == 0 ? 60 : 25, range = i == 0 ? 50 : 30;
        for (int k = 0; k < count; ++k) {
            CrystalSpire s{};
            s.islandIndex = i;
            s.offsetX = (u() - 0.5) * 0.6;
            s.height = base + range * u();
            s.width = u() * 8 + 4;
            s.hue = u() * 0.2 + 0.55;
            s.glowPhase = u() * 2 * kPi;
            s.facets = static_cast<int>(u() * 3) + 3;
            spires_.push_back(s);
        }
    }
    // Only the first five islands (the main one and the first four templates) can have a
    // waterfall; an island that fails the test spends just that one draw.
    for (std::size_t i = 0; i < std::min<std::size_t>(islands_.size(), 5); ++i) {
        if (!(u() > 0.3)) continue;
        Waterfall f{};
        f.islandIndex = i;
        // side is +1 or -1 and places the fall to the right or left of the island centre.
        f.side = u() > 0.5 ? 1 : -1;
        f.width = u() * 5 + 3;
        f.cascadeSpeed = u() * 30 + 40;
        waterfalls_.push_back(f);
    }
    for (int i = 0; i < 80; ++i) {
        MagicMote m{};
        m.x = u();
        m.y = u();
        m.size = u() * 3 + 1;
        m.hue = u();
        m.speed = u() * 0.015 + 0.008;
        m.drift = (u() - 0.5) * 0.003;
        m.phase = u() * 2 * kPi;
        m.brightness = u() * 0.7 + 0.3;
        motes_.push_back(m);
    }
}

// The birth time is read before the location check; without a tap location nothing is recorded.
void FloatingKingdomScene::handleTap() {
    const double birth = elapsed();
    const std::optional<Point>& location = interaction.tapLocation();
    if (!location) return;
    // Position is stored as a fraction of the view; the max with 1 avoids dividing by zero on an
    // empty view. The list is bounded by pulseCap through appendCapped.
    appendCapped(
        pulses_,
        EnergyPulse{location->x / std::max(viewSize.width, 1.0), location->y / std::max(viewSize.height, 1.0), birth},
        pulseCap);
}

// Island indices sorted by ascending depth, so deeper islands are drawn later and cover shallower
// ones. With the fixed template depths the order is 1 (0.3), 2 (0.35), 0 (0.6), 4 (0.65), 3 (0.7),
// 6 (0.75), 5 (0.8), 7 (0.9).
std::vector<std::size_t> FloatingKingdomScene::islandOrder() const {
    std::vector<std::size_t> order(islands_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Islands of equal depth keep their array order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return islands_[a].depth < islands_[b].depth; });
    return order;
}

void FloatingKingdomScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawStars(ctx, size, t);
    drawAuroraBands(ctx, size, t);
    drawCloudSea(ctx, size, t);
    for (std::size_t index : islandOrder()) drawIsland(ctx, size, t, index);
    drawMotes(ctx, size, t);
    drawPulses(ctx, size, t);
    drawVignette(ctx, size);
}

// s sweeps 0 to 1 over about 314 s and warms all three gradient stops together; the gradient runs
// from the top to 65% of the height.
void FloatingKingdomScene::drawSky(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double s = std::sin(0.02 * t) * 0.5 + 0.5;
    const Color top = Color::rgb(s * 0.02 + 0.03, s * 0.01 + 0.01, s * 0.05 + 0.12);
    const Color middle = Color::rgb(s * 0.04 + 0.08, s * 0.03 + 0.04, s * 0.08 + 0.22);
    const Color bottom = Color::rgb(s * 0.06 + 0.12, s * 0.04 + 0.06, s * 0.06 + 0.28);
    ctx.fill(Path::rect({0, 0, w, h}),
             Shading::linear(Gradient{top, middle, bottom}, {0.5 * w, 0}, {0.5 * w, 0.65 * h}));
}

// Opacity is brightness times a 0.4 to 1.0 twinkle times 0.6; stars brighter than 0.6 also get a
// halo four times wider at 8% of that opacity.
void FloatingKingdomScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const StarData& s : stars_) {
        const Point c{snap(s.x * w), snap(s.y * h)};
        const double d = px * s.size;
        const double b = s.brightness;
        const RgbEntry colour{b * 0.2 + 0.8, b * 0.15 + 0.8, b * 0.1 + 0.9};
        const double o = b * (std::sin(s.twinkleRate * t + s.twinklePhase) * 0.3 + 0.7) * 0.6;
        ctx.fill(discOfDiameter(c, d), colour.color(o));
        if (b > 0.6) ctx.fill(discOfDiameter(c, 4 * d), colour.color(o * 0.08));
    }
}

// Band i is centred near 0.1 + 0.08i of the height and drifts by ±0.02; E adds two sine ripples
// along the band.
void FloatingKingdomScene::drawAuroraBands(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (std::size_t band = 0; band < kAuroraBands.size(); ++band) {
        const double i = static_cast<double>(band);
        const double c = i * 0.08 + 0.1 + std::sin(0.03 * t + 1.5 * i) * 0.02;
        const auto E = [&](double v) {
            return c + std::sin(2 * i + (0.08 * t + 3 * kPi * v)) * 0.015 +
                   std::sin(3.5 * i + (0.12 * t + 7 * kPi * v)) * 0.005;
        };
        // Thickness is 0.017 to 0.033 of the height; the lower edge is the same ripple shifted
        // down by T.
        const double T = (std::sin(0.015 * t + i) * 0.008 + 0.025) * h;
        Path path;
        // 103 = one move, 51 upper points and 50 lower points; the lower pass stops at v = 0.02
        // and the close returns to the start.
        path.reserve(103, 103);
        path.move({0, c * h});
        for (int k = 0; k <= 50; ++k) {
            const double v = 0.02 * k;
            path.line({v * w, E(v) * h});
        }
        for (int k = 0; k < 50; ++k) {
            const double v = 1 - 0.02 * k;
            path.line({v * w, T + E(v) * h});
        }
        path.closeSubpath();
        // Opacity stays between 0.072 and 0.108.
        ctx.fill(path, kAuroraBands[band].color((std::sin(0.05 * t + 1.2 * i) * 0.3 + 0.5) * 0.06 + 0.06));
    }
}

// Five layers with baselines from 0.62h to 0.86h, each filled from its wave down to the bottom
// edge; later layers sit lower and are more opaque (0.4 to 0.8), so nearer cloud covers farther
// cloud.
void FloatingKingdomScene::drawCloudSea(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (int layer = 0; layer < 5; ++layer) {
        const double i = layer;
        const double b = i * 0.06 + 0.62;
        const double S = i * 100 + (i * 0.003 + 0.005) * t;
        Path path;
        path.reserve(104, 104);
        path.move({0, h});
        for (int k = 0; k <= 100; ++k) {
            const double v = 0.01 * k;
            const double T = (S + v) * kPi;
            path.line({v * w, (b + std::sin(1.3 * i + 2 * T) * 0.02 + std::sin(2.7 * i + 5 * T) * 0.008 +
                               std::sin(0.7 * i + 11 * T) * 0.003) *
                                  h});
        }
        path.line({w, h});
        path.closeSubpath();
        const double q = std::sin(0.01 * t + 0.5 * i) * 0.5 + 0.5;
        ctx.fill(path, Color::rgb(i * 0.02 + q * 0.12 + 0.15, i * 0.01 + q * 0.06 + 0.1, q * 0.05 + 0.25 - i * 0.01,
                                  i * 0.1 + 0.4));
    }
    // A faint sun glow under the clouds whose radius breathes between 65 and 95.
    const double g = std::sin(0.03 * t) * 15 + 80;
    ctx.fill(Path::disc({0.5 * w, 0.68 * h}, g), Color::rgb(0.8, 0.65, 0.3, std::sin(0.02 * t) * 0.015 + 0.04));
}

void FloatingKingdomScene::drawIsland(GraphicsContext& ctx, Size size, double t, std::size_t index) const {
    const double w = size.width, h = size.height;
    const FloatingIsland& is = islands_[index];
    // The bob is a fraction of the canvas height added to cy; an amplitude of 0.003 on an 800 px
    // canvas moves the island ±2.4 px.
    const double bob = is.bobAmp * std::sin(0.3 * t + is.bobPhase);
    const double X = is.cx * w, Y = (is.cy + bob) * h;
    const double WW = is.width * w, HH = is.height * h;
    // S is the ground line, 0.3 island heights above the centre; L is the left edge.
    const double S = Y - 0.3 * HH, L = X - WW / 2;
    const double phi = static_cast<double>(is.grassSeed & 0xFF);
    // The keel hangs 2.5 to 3.5 island heights below the centre, deeper for deeper islands.
    const double D = (is.depth + 2.5) * HH;
    std::array<Point, 21> ripple;
    // 21 points span the width with two full sine periods (4π); the amplitude is 0.12 of the
    // island height.
    for (int k = 0; k <= 20; ++k) {
        ripple[static_cast<std::size_t>(k)] = {L + WW * (k / 20.0),
                                               S + HH * std::sin((k / 20.0) * kPi * 4 + phi) * 0.12};
    }

    // The rock follows the ripple along its top, then four points narrow it to a keel at Y + D.
    Path rock;
    rock.move({L, S});
    for (const Point& p : ripple) rock.line(p);
    rock.line({X + 0.2 * WW, Y + 0.6 * D});
    rock.line({X + 0.05 * WW, Y + D});
    rock.line({X - 0.05 * WW, Y + 0.95 * D});
    rock.line({X - 0.2 * WW, Y + 0.55 * D});
    rock.closeSubpath();
    ctx.fill(rock, Color::rgb(is.depth * 0.03 + 0.12, is.depth * 0.02 + 0.08, is.depth * 0.04 + 0.18, 0.9));

    // The grass cap reuses the ripple as its upper edge and closes along a flat line at S + 0.2
    // island heights.
    Path cap;
    cap.move({L, S + 0.1 * HH});
    for (const Point& p : ripple) cap.line(p);
    cap.line({X + WW / 2, S + 0.2 * HH});
    cap.line({L, S + 0.2 * HH});
    cap.closeSubpath();
    const double E = std::sin(0.04 * t + is.bobPhase) * 0.05;
    ctx.fill(cap, Color::rgb(E + 0.1, 2 * E + 0.3, E + 0.2, 0.85));

    for (const Waterfall& f : waterfalls_) {
        if (f.islandIndex != index) continue;
        const double K = std::sin(0.5 * t) * 3 + 10;
        // The fall length is 60 px plus 40 per unit of depth; 12 stacked ellipses widen to 1.5
        // times and fade from 0.3 toward 0.025 alpha.
        const double fall = is.depth * 40 + 60;
        const double top = Y + 0.3 * HH;
        const double x0 = X + is.width * f.side * w * 0.4;
        for (int j = 0; j < 12; ++j) {
            const double n = j / 12.0;
            const double sw = f.width * (n * 0.5 + 1);
            ctx.fill(Path::ellipse({x0 + std::sin(2.5 * t + 8 * n) * 1.5 - sw / 2, top + fall * n, sw, 3}),
                     Color::rgb(0.6, 0.7, 0.95, (1 - n) * 0.3));
        }
        // A pool glow with radius 3.5 to 6.5 at the foot of the fall.
        ctx.fill(Path::disc({x0, top + fall}, K / 2), Color::rgb(0.5, 0.55, 0.8, 0.08));
    }

    // Spire height scales by 0.6 + 0.5·depth; on the main island (depth 0.6) this is 0.9, so
    // heights run from 54 to 99 px.
    const double a = is.depth * 0.5 + 0.6;
    for (const CrystalSpire& s : spires_) {
        if (s.islandIndex != index) continue;
        const double F = X + s.offsetX * is.width * w;
        const double sw = s.width, H = a * s.height;
        // The apex leans a tenth of the width to the right; a highlight line and an apex glow
        // share the same glow phase g.
        const Point apex{F + 0.1 * sw, S - H};
        const std::array<Point, 3> body{{{F - sw / 2, S}, apex, {F + sw / 2, S}}};
        const double g = std::sin(0.08 * t + s.glowPhase) * 0.5 + 0.5;
        ctx.fill(Path::polygon(body), Color::rgb((1 - s.hue) * 0.3 + 0.2 + g * 0.1, g * 0.1 + 0.15,
                                                 s.hue * 0.3 + 0.5 + g * 0.15, g * 0.2 + 0.6));
        ctx.stroke(Path::line({F, S - 2}, {F + 0.05 * sw, S - H + 3}), Color::rgb(0.7, 0.6, 1.0, g * 0.15 + 0.2), 1);
        ctx.fill(Path::disc(apex, g * 2 + 2), Color::rgb(0.8, 0.7, 1.0, g * 0.2 + 0.15));
    }

    if (index == 0) {
        drawPalace(ctx, size, t, is, bob);
    } else if (is.hasRuin) {
        // A fresh stream from the island's seed gives the same ruin every frame and leaves the
        // setup stream untouched.
        SplitMix64 rng(is.grassSeed);
        const double u1 = unitDraw(rng), u2 = unitDraw(rng);
        // The ruin sits within ±15% of the width from the centre and rises 1.5 to 2.5 island
        // heights; the six points form a broken wall outline.
        const double RX = X + WW * (u1 - 0.5) * 0.3, RW = 0.08 * WW, RH = HH * (u2 + 1.5), B = S - 2;
        const std::array<Point, 6> wall{{{RX - RW, B},
                                         {RX - 0.8 * RW, B - 0.7 * RH},
                                         {RX - 0.3 * RW, B - RH},
                                         {RX + 0.3 * RW, B - 0.9 * RH},
                                         {RX + 0.8 * RW, B - 0.6 * RH},
                                         {RX + RW, B}}};
        ctx.fill(Path::polygon(wall), Color::rgb(0.15, 0.1, 0.2, 0.7));
    }
}

// Offsets are fixed pixels tied to the dome: its curve's control point is 55 above the base, so
// its peak is 27.5 up. Towers are 38.5 tall (0.7·55), and the crown glow sits 19.25 up (0.35·55).
void FloatingKingdomScene::drawPalace(GraphicsContext& ctx, Size size, double t, const FloatingIsland& island,
                                      double bob) const {
    const double w = size.width, h = size.height;
    const double X = island.cx * w;
    const double PW = island.width * w * 0.4;
    const double y0 = (island.cy + bob) * h - island.height * h * 0.3;
    // Gold trim opacity between 0.25 and 0.55.
    const double m = std::sin(0.04 * t) * 0.15 + 0.4;
    const double TW = PW * 0.15;
    const double y1 = y0 - 38.5;
    const double ya = y1 - 0.8 * TW;

    Path dome;
    dome.move({X - PW / 2, y0});
    dome.quadCurve({X + PW / 2, y0}, {X, y0 - 55});
    dome.closeSubpath();
    const double l = std::sin(0.06 * t) * 0.1;
    ctx.fill(dome, Color::rgb(l + 0.12, l * 0.5 + 0.1, l + 0.35, 0.85));
    ctx.stroke(dome, Color::rgb(0.8, 0.65, 0.3, m), 1.5);

    for (const double xc : {X - 0.55 * PW, X + 0.55 * PW}) {
        ctx.fill(Path::rect({xc - TW / 2, y1, TW, 38.5}), Color::rgb(0.1, 0.08, 0.3, 0.8));
        Path cap;
        cap.move({xc - TW / 2, y1});
        cap.quadCurve({xc + TW / 2, y1}, {xc, ya});
        ctx.fill(cap, Color::rgb(0.2, 0.15, 0.45, 0.8));
        ctx.stroke(cap, Color::rgb(0.75, 0.6, 0.25, m * 0.8), 1);
    }

    const double A = std::sin(0.035 * t) * 0.2 + 0.5;
    // Five lights spread from X − 0.3·PW to X + 0.3·PW; a rises from 0 to 1 at the middle light
    // and back. That light sits 22 px higher and is the largest (r = 5) and brightest.
    for (int k = 0; k < 5; ++k) {
        const double f = k * 0.25;
        const double a = 1 - std::abs(f - 0.5) * 2;
        const Point c{X - PW * 0.3 + PW * f * 0.6, y0 - 8 + a * -55 * 0.4};
        const double r = a * 2 + 3;
        ctx.fill(Path::disc(c, r), Color::rgb(0.9, 0.75, 0.35, A * (a * 0.5 + 0.5)));
        ctx.fill(Path::disc(c, 1.5 * r), Color::rgb(0.9, 0.7, 0.3, A * 0.06));
    }

    const double c = std::sin(0.07 * t) * 0.5 + 0.5;
    const double R = c * 4 + 8;
    const Point crown{X, y0 - 19.25};
    ctx.fill(Path::disc(crown, R), Color::rgb(1.0, 0.8, 0.3, c * 0.15 + 0.15));
    ctx.fill(Path::disc(crown, R * 0.4), Color::rgb(1.0, 0.9, 0.5, c * 0.3 + 0.4));
}

// The mote rises at its speed, and the wrap with period 1.0 keeps its height cycling through the
// canvas.
double FloatingKingdomScene::moteHeight(const MagicMote& mote, double t) { return wrap(mote.y - mote.speed * t, 1.0); }

void FloatingKingdomScene::drawMotes(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const Color gold = Color::rgb(0.9, 0.7, 0.25), teal = Color::rgb(0.3, 0.7, 0.6),
                violet = Color::rgb(0.5, 0.35, 0.8);
    for (const MagicMote& m : motes_) {
        // The mote sways ±0.02 of the width and snaps to the same grid as the stars.
        const Point c{snap((m.x + std::sin(0.5 * t + m.phase) * 0.02) * w), snap(moteHeight(m, t) * h)};
        const double d = px * m.size;
        // Hue picks one of three fixed colours: below 0.3 gold, below 0.6 teal, otherwise violet.
        const Color colour = m.hue < 0.3 ? gold : m.hue < 0.6 ? teal : violet;
        const double o = m.brightness * (std::sin(1.2 * t + m.phase) * 0.3 + 0.7) * 0.4;
        ctx.fill(discOfDiameter(c, d), colour.opacity(o));
        ctx.fill(discOfDiameter(c, 3.5 * d), colour.opacity(o * 0.1));
    }
}

// Each of the 14 slots always takes seven draws, even when dead, so a slot's values depend only on
// its position in the stream; a slot stays empty once its life (3 to 5.5 s) is over.
std::array<std::optional<FloatingKingdomScene::Sparkle>, 14> FloatingKingdomScene::sparkles(const EnergyPulse& pulse,
                                                                                            Point center, double age) {
    std::array<std::optional<Sparkle>, 14> out;
    SplitMix64 rng(tapSeed(pulse.birth));
    for (auto& slot : out) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
        const double u4 = unitDraw(rng), u5 = unitDraw(rng), u6 = unitDraw(rng);
        // The colour draw is taken whether or not the sparkle still lives, so a sparkle that goes out
        // never hands its values on to the ones after it.
        const bool warm = unitDraw(rng) > 0.5;
        const double life = u6 * 2.5 + 3;
        if (life <= age) continue;
        const double angle = u1 * kPi * 2, spread = u2 * 0.5 + 0.3, rise = u3 * 12 + 6, phi = u4 * kPi * 2;
        const double sz = u5 * 2.5 + 1.5;
        const double p = age / life;
        // The sparkle fades in over the first 10% of its life, then falls linearly to 0; for
        // example p = 0.55 gives (0.45 / −0.9) + 1 = 0.5.
        const double f = p < 0.1 ? p / 0.1 : std::max((p - 0.1) / -0.9 + 1, 0.0);
        // It travels up to 80 px outward, with the vertical part squashed to 70% and lifted by
        // rise × age.
        const double dist = spread * p * 100;
        const double k = std::sin(2.5 * age + phi) * 0.3 + 0.7;
        slot = Sparkle{{center.x + std::cos(angle) * dist + std::sin(0.8 * age + phi) * 12,
                        center.y + std::sin(angle) * dist * 0.7 - rise * age},
                       k * (sz * f),
                       k * (f * 0.5),
                       warm};
    }
    return out;
}

void FloatingKingdomScene::drawPulses(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double m = std::min(w, h);
    for (const EnergyPulse& pulse : pulses_) {
        const double age = t - pulse.birth;
        // Pulses outside [0, pulseLifetime) are skipped, including ones born after t.
        if (!(age >= 0 && age < pulseLifetime)) continue;
        const Point P{pulse.cx * w, pulse.cy * h};
        // The glow ramps up over 0.4 s, then loses 0.5 per second and is gone at 2.4 s; at age 1.4
        // e is 0.5.
        const double e = age < 0.4 ? age / 0.4 : (age - 0.4) * -0.5 + 1;
        if (e > 0) {
            const double R = (age / 6) * 60 + 20;
            fillBlurred(ctx, (age / 6) * 30 + 25, Path::disc(P, R),
                        Shading::radial(Gradient{Color::rgb(1.4, 1.1, 0.5, e * 0.3), Color::rgb(0.9, 0.6, 1.2, e * 0.1),
                                                 Color::clear()},
                                        P, 0, R));
        }
        // Four rings start 0.25 s apart and each expands over 4.5 s to 0.15 to 0.45 of the smaller
        // canvas side, fading as it grows.
        for (int ring = 0; ring < 4; ++ring) {
            const double delay = 0.25 * ring;
            if (!(age - delay > 0)) continue;
            const double p = std::min((age - delay) / 4.5, 1.0);
            ctx.stroke(Path::disc(P, m * p * (0.15 + 0.1 * ring)),
                       Color::rgb(0.9 - 0.15 * ring, 0.7 - 0.1 * ring, 0.3 + 0.25 * ring,
                                  std::max(1 - p, 0.0) * (1 - 0.2 * ring) * 0.3),
                       2 - 0.3 * ring);
        }
        const auto sparks = sparkles(pulse, P, age);
        // All live sparkles of a pulse go into one blurred layer.
        blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
            for (const auto& s : sparks) {
                if (!s) continue;
                layer.fill(Path::disc(s->center, s->radius),
                           (s->warm ? Color::rgb(1.3, 1.0, 0.4) : Color::rgb(0.7, 0.5, 1.2)).opacity(s->opacity));
            }
        });
    }
}

// Bands 30% of the smaller side deep darken the top to 0.2 and the bottom to 0.3 black.
void FloatingKingdomScene::drawVignette(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const double band = 0.3 * std::min(w, h);
    ctx.fill(Path::rect({0, 0, w, band}),
             Shading::linear(Gradient{Color::black().opacity(0.2), Color::clear()}, {0.5 * w, 0}, {0.5 * w, band}));
    ctx.fill(Path::rect({0, h - band, w, band}),
             Shading::linear(Gradient{Color::clear(), Color::black().opacity(0.3)}, {0.5 * w, h - band}, {0.5 * w, h}));
}

}  // namespace quelm
