/*
 * Paints a night-train window scene from records built once plus the scene time. setup fills the
 * pole, light, tree and drop vectors from one generator seeded with `seed`. draw computes a
 * WeatherPhase once per frame and passes it to every layer, back to front. Stars, rain and snow
 * have no stored records: each frame restarts a generator from frameSeed with a fixed constant and
 * draws them as it goes. A tap stores a CondensationBloom with its birth time, and
 * drawCondensation rebuilds that bloom's haze and trickles from its age on every frame.
 */
#include "scenes/towns/NightTrainScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// One column per weather (clear, rain, warm glow, snow) for each blended field, in field order.
constexpr std::array<std::array<double, 4>, 10> kWeatherTable{{
    {0.02, 0.30, 0.45, 0.25},
    {0.02, 0.32, 0.22, 0.22},
    {0.08, 0.36, 0.12, 0.35},
    {0.04, 0.38, 0.85, 0.55},
    {0.03, 0.40, 0.45, 0.45},
    {0.10, 0.42, 0.20, 0.60},
    {0.03, 0.18, 0.15, 0.40},
    {0.04, 0.25, 0.12, 0.38},
    {0.03, 0.12, 0.06, 0.42},
    {0.10, 0.20, 0.90, 0.30},
}};

// A rolling ridge from (0, base) over x = 0, step, 2·step ... ≤ w at ridge(x), to (w, base), closed.
template <typename Ridge>
Path ridgePath(double w, double base, double step, Ridge ridge) {
    Path p;
    // For w = 10 and step = 3 the loop visits x = 0, 3, 6, 9, so count is 4. The three extra slots
    // are for the opening move, the closing line to (w, base) and the close.
    const auto count = static_cast<std::size_t>(w / step) + 1;
    p.reserve(count + 3, count + 3);
    p.move({0, base});
    for (std::size_t k = 0; static_cast<double>(k) * step <= w; ++k) {
        const double x = static_cast<double>(k) * step;
        p.line({x, ridge(x)});
    }
    // When w is not a multiple of step, the last ridge point falls short of w and this segment
    // drops straight from it to the base corner.
    p.line({w, base});
    p.closeSubpath();
    return p;
}

}  // namespace

NightTrainScene::NightTrainScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

void NightTrainScene::setup() {
    // All four loops share this generator in a fixed order, so changing one count or adding a draw
    // shifts every value generated after it.
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };

    std::vector<TelegraphPole> poles;
    poles.reserve(20);
    for (int i = 0; i < 20; ++i) {
        TelegraphPole p{};
        // Spreads the 20 poles evenly over 0 to 1 with a small jitter.
        p.baseOffset = i / 20.0 + 0.015 * u();
        p.height = 80 + 30 * u();
        p.lean = (u() - 0.5) * 4;
        poles.push_back(p);
    }
    std::vector<DistantLight> lights;
    lights.reserve(30);
    for (int i = 0; i < 30; ++i) {
        DistantLight l{};
        l.x = u();
        // Lights sit in a band from 0.30 to 0.42 of the height, with warm colours: red 0.9–1.2,
        // green 0.65–0.9, blue 0.2–0.4.
        l.y = 0.3 + 0.12 * u();
        l.brightness = 0.3 + 0.7 * u();
        l.flickerRate = 0.5 + 3 * u();
        l.flickerPhase = kTau * u();
        l.r = 0.9 + 0.3 * u();
        l.g = 0.65 + 0.25 * u();
        l.b = 0.2 + 0.2 * u();
        lights.push_back(l);
    }
    std::vector<TreeCluster> trees;
    trees.reserve(45);
    for (int i = 0; i < 45; ++i) {
        TreeCluster c{};
        c.x = u();
        c.y = 0.35 + 0.1 * u();
        c.width = 15 + 40 * u();
        c.height = 25 + 50 * u();
        c.shade = u();
        trees.push_back(c);
    }
    std::vector<WindowDrop> drops;
    drops.reserve(35);
    for (int k = 0; k < 35; ++k) {
        WindowDrop d{};
        d.id = k;
        d.x = u();
        d.y = u();
        d.radius = 1.5 + 3.5 * u();
        d.birthPhase = u();
        drops.push_back(d);
    }
    // The records are built in locals and moved in only when all four are complete.
    poles_ = std::move(poles);
    distantLights_ = std::move(lights);
    trees_ = std::move(trees);
    windowDrops_ = std::move(drops);
}

void NightTrainScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    // A tap with no location is ignored.
    if (!location) return;
    // birthTime is elapsed() at the tap; drawCondensation takes a bloom's age as t minus it.
    // appendCapped with bloomCap bounds how many blooms are stored.
    appendCapped(condensation_, CondensationBloom{ids_.next(), location->x, location->y, elapsed()}, bloomCap);
}

NightTrainScene::WeatherPhase NightTrainScene::weatherPhase(double t) {
    // p is the position within the 120-second cycle, from 0 to 1. Each weather peaks at the middle
    // of its quarter.
    const double p = wrap(t / cycleDuration, 1);
    constexpr std::array<double, 4> centres{0.125, 0.375, 0.625, 0.875};
    std::array<double, 4> weight{};
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const double c = centres[i];
        // Circular distance: the ±1 shifts let a p near 1 count as close to a centre near 0, so
        // snow at 0.875 fades into clear at 0.125 across the wrap.
        const double d = std::min({std::abs(p - c), std::abs(p - c + 1), std::abs(p - c - 1)});
        // A weight is 1 at its centre and 0 from 0.18 away. Centres are 0.25 apart, so at p =
        // 0.125 only clear has weight. At p = 0.25, clear and rain are each 0.125 away and get
        // cos(≈1.09) ≈ 0.46, which normalises to 0.5 each.
        weight[i] = std::max(0.0, std::cos(d / 0.18 * kPi / 2));
        sum += weight[i];
    }
    // Keeps the division below finite even if every weight were 0.
    sum = std::max(sum, 0.001);
    for (double& wgt : weight) wgt /= sum;
    std::array<double, 10> blended{};
    for (std::size_t f = 0; f < blended.size(); ++f) {
        // Each field is the weight-averaged table row. At p = 0.25, skyTopR = 0.5·0.02 + 0.5·0.30
        // = 0.16.
        for (std::size_t i = 0; i < 4; ++i) blended[f] += weight[i] * kWeatherTable[f][i];
    }
    return {weight[0],  weight[1],  weight[2],  weight[3],  blended[0], blended[1], blended[2],
            blended[3], blended[4], blended[5], blended[6], blended[7], blended[8], blended[9]};
}

int NightTrainScene::rainStreakCount(const WeatherPhase& phase) {
    // Rain 0.5 gives 40 streaks; rain of 0.1 or less draws none.
    return phase.rain > 0.1 ? static_cast<int>(80 * phase.rain) : 0;
}

int NightTrainScene::snowFlakeCount(const WeatherPhase& phase) {
    return phase.snow > 0.1 ? static_cast<int>(60 * phase.snow) : 0;
}

std::optional<NightTrainScene::PoleSlot> NightTrainScene::poleSlot(int slot, double width, double t) {
    // g is the spacing between poles, 3.5 spacings per canvas width, and must match the spacing in
    // drawTelegraphPoles.
    const double g = width / 3.5;
    // Remainders taken between 0 and the divisor: before the start (a negative t) the poles keep
    // sliding and the index stays within the twenty; for t ≥ 0 they are the plain remainders.
    const double s = wrap(80 * t, g);
    // n counts the spacings scrolled so far at 80 px/s. Its whole part goes up by one exactly when
    // s wraps back to 0 and every slot jumps right by g. Slot i then shows the pole that slot i+1
    // showed, so each pole keeps its identity as it slides left.
    const double n = 80 * t / g;
    const double X = g * slot - s;
    // Slots within 50 px of either edge still count as visible. The negated test also rejects a
    // NaN x.
    if (!(X > -50 && X < width + 50)) return std::nullopt;
    // With width 350 (g = 100) and t = 2: s = 60, n = 1.6, and slot 1 gives x = 40 and pole
    // floor(102.6 mod 20) = 2.
    return PoleSlot{static_cast<int>(std::floor(wrap(n + slot + 100, 20))), X};
}

void NightTrainScene::draw(GraphicsContext& ctx, Size size, double t) {
    // The phase is computed once and shared, so every layer blends the same weather.
    const WeatherPhase phase = weatherPhase(t);
    drawSky(ctx, size, t, phase);
    drawLandscape(ctx, size, t, phase);
    drawTelegraphPoles(ctx, size, t, phase);
    drawDistantVillage(ctx, size, t, phase);
    drawTracks(ctx, size, t, phase);
    drawRain(ctx, size, t, phase);
    drawSnow(ctx, size, t, phase);
    drawWindowFrame(ctx, size, t, phase);
    // Pane drops only appear once rain is above 0.15.
    if (phase.rain > 0.15) drawWindowDroplets(ctx, size, t, phase);
    drawCondensation(ctx, size, t, phase);
    drawInteriorReflection(ctx, size, t, phase);
    drawPodstakannik(ctx, size, t, phase);
}

void NightTrainScene::drawSky(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    const Color top = Color::rgb(ph.skyTopR, ph.skyTopG, ph.skyTopB);
    ctx.fill(Path::rect({0, 0, w, 0.52 * h}),
             Shading::linear({top, Color::rgb(ph.skyBottomR, ph.skyBottomG, ph.skyBottomB)}, {0, 0}, {0, 0.52 * h}));

    // Below 0.05 clear weight the stars are skipped. Their alpha is scaled by ph.clear anyway, so
    // they fade in and out.
    if (ph.clear > 0.05) {
        SplitMix64 rng = frameSeed(starSeed);
        for (int j = 0; j < 120; ++j) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng),
                         u5 = unitDraw(rng), u6 = unitDraw(rng), u7 = unitDraw(rng);
            const double s = 0.5 + 1.8 * u3, r = 0.4 + 1.2 * u4, phi = 6.28 * u5, b = 0.3 + 0.7 * u6;
            // About 15% of stars (u7 > 0.85) are drawn 1.3 times brighter.
            const double L = u7 > 0.85 ? 1.3 : 1.0;
            ctx.fill(discOfDiameter({u1 * w, u2 * 0.42 * h}, s),
                     Color::rgb(L, 0.95 * L, 1.1 * L, ph.clear * (0.7 + 0.3 * std::sin(phi + r * t)) * b));
        }
    }
    if (ph.clear > 0.3) {
        blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
            layer.fill(Path::ellipse({0.78 * w - 22, 0.1 * h - 22, 44, 44}),
                       Color::rgb(1.2, 1.15, 0.95, 0.7 * ph.clear));
        });
        // A disc in the sky-top colour, 8 px right of and 2 px above the blurred glow, covers most
        // of it and leaves a crescent.
        ctx.fill(Path::ellipse({0.78 * w - 14, 0.1 * h - 24, 44, 44}), top);
    }
    if (ph.warmGlow > 0.1) {
        blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
            // The warm band covers 0.35h to 0.53h, straddling the horizon, and is heavily blurred.
            layer.fill(Path::rect({0, 0.35 * h, w, 0.18 * h}), Color::rgb(1.4, 0.6, 0.2, 0.25 * ph.warmGlow));
        });
    }
}

void NightTrainScene::drawLandscape(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    ctx.fill(ridgePath(w, 0.5 * h, 3,
                       [&](double x) {
                           // Adding 8t to x scrolls the far ridge at 8 px/s. The near ridge uses
                           // 22 and the embankment 80, giving parallax; 80 matches the pole speed
                           // in poleSlot.
                           const double g = (8 * t + x) / w;
                           return 0.42 * h -
                                  (20 * std::sin(2.5 * g) + 10 * std::sin(5.5 * g + 1) + 15 * std::cos(1.2 * g));
                       }),
             Color::rgb(0.7 * ph.landR, 0.7 * ph.landG, 0.7 * ph.landB));
    ctx.fill(ridgePath(w, 0.56 * h, 3,
                       [&](double x) {
                           const double g = (22 * t + x) / w;
                           return 0.48 * h - (16 * std::sin(1.8 * g + 0.5) + 8 * std::sin(4.2 * g + 2));
                       }),
             Color::rgb(ph.landR, ph.landG, ph.landB));

    for (const TreeCluster& c : trees_) {
        // Trees scroll at the near ridge's 22 px/s and wrap over 1.3 canvas widths, offset by
        // −0.15w. They leave and re-enter off screen instead of popping in at an edge.
        const double X = wrap(10 * w + c.x * w - 22 * t, 1.3 * w) - 0.15 * w;
        const double tip = c.y * h;
        const std::array<Point, 3> tri{
            {{X, tip}, {X + c.width / 2, tip + c.height}, {X - c.width / 2, tip + c.height}}};
        // shade darkens each tree to between 0.6 and 0.9 of the land colour; rain, snow and warm
        // glow then tint it.
        const double k = 0.6 + 0.3 * c.shade;
        ctx.fill(Path::polygon(tri),
                 Color::rgb((1 + 0.3 * ph.warmGlow) * ph.landR * k, (1 + 0.2 * ph.rain) * ph.landG * k,
                            (1 + 0.3 * ph.snow) * ph.landB * k));
    }

    // The embankment uses base h, so it fills down to the bottom edge. It is kept as a value so
    // the snow layer can reuse the same outline.
    const Path embankment = ridgePath(w, h, 2, [&](double x) {
        const double g = (80 * t + x) / w;
        return 0.6 * h - (3 * std::sin(12 * g) + 6 * std::sin(5 * g + 0.7));
    });
    ctx.fill(embankment, Color::rgb(1.1 * ph.landR, 1.1 * ph.landG, 0.9 * ph.landB));
    if (ph.snow > 0.2) ctx.fill(embankment, Color::white().opacity(0.35 * ph.snow));
}

void NightTrainScene::drawTelegraphPoles(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    const double g = w / 3.5;
    const double c = 0.08 + 0.06 * ph.warmLight;
    const Color wood = Color::rgb(c, 0.8 * c, 0.6 * c);
    const Color wire = Color::grey(0.15, 0.4 + 0.2 * ph.clear);
    // Slot −1 covers the pole sliding off the left edge; slot 4 covers the one entering on the
    // right.
    for (int i = -1; i <= 4; ++i) {
        const std::optional<PoleSlot> slot = poleSlot(i, w, t);
        if (!slot) continue;
        // pole is always in 0–19, so poles_ must hold the 20 records from setup before any draw.
        const TelegraphPole& pole = poles_[static_cast<std::size_t>(slot->pole)];
        const double X = slot->x, G = 0.6 * h, T = G - pole.height;
        const double lean = 0.1 * pole.lean;
        // Lean moves only the top corners, by at most ±0.2 px.
        const std::array<Point, 4> body{{{X - 2 + lean, T}, {X + 2 + lean, T}, {X + 3, G}, {X - 3, G}}};
        ctx.fill(Path::polygon(body), wood);
        ctx.fill(Path::rect({X - 14, T + 8, 28, 2.5}), wood);
        // Wires run from each pole to the next slot's x (X + g). Slot 4 has no drawn neighbour, so
        // it gets no wires.
        if (i > 3) continue;
        for (const double y0 : {T + 8, T + 14}) {
            std::array<Point, 13> pts{};
            pts[0] = {X, y0};
            for (int k = 1; k <= 12; ++k) {
                // sin(π·k/12) sags the wire 18 px at its midpoint (k = 6) and returns to the level
                // at the next pole. Rain adds a slow sway of up to 1.5 px.
                pts[static_cast<std::size_t>(k)] = {
                    X + g * k / 12, y0 + 18 * std::sin(kPi * k / 12) + 1.5 * std::sin(0.3 * t + k / 3.0) * ph.rain};
            }
            Path line;
            line.addLines(pts);
            ctx.stroke(line, wire, 0.6);
        }
    }
}

void NightTrainScene::drawDistantVillage(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    // Visibility comes from the weights: pure clear gives 0.9, pure warm glow 0.5, pure rain 0.15.
    // Pure snow gives 0, so the village disappears.
    const double v = 0.9 * ph.clear + 0.5 * ph.warmGlow + 0.15 * ph.rain;
    if (v <= 0.05) return;
    const double F = ph.clear > 0.5 ? 1.25 : 1;
    struct Lit {
        Point centre;
        double d, q;
    };
    // Each light's centre, diameter and flicker are cached so the halo pass below lines up with
    // the cores. count keeps the loop inside this fixed array.
    std::array<Lit, 30> lit{};
    const std::size_t count = std::min(lit.size(), distantLights_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const DistantLight& l = distantLights_[i];
        // Lights drift at 8 px/s, like the far ridge, and wrap over 1.5 widths starting at −0.25w.
        const double X = wrap(20 * w + l.x * w - 8 * t, 1.5 * w) - 0.25 * w;
        const double q = 0.85 + 0.15 * std::sin(l.flickerRate * t + l.flickerPhase);
        const double d = 2 * l.brightness + 2.5;
        lit[i] = {{X, l.y * h}, d, q};
        ctx.fill(discOfDiameter(lit[i].centre, d), Color::rgb(F * l.r, F * l.g, F * l.b, v * l.brightness * q));
    }
    blurredLayer(ctx, 6, [&](GraphicsContext& layer) {
        for (std::size_t i = 0; i < count; ++i) {
            const DistantLight& l = distantLights_[i];
            const double a = l.brightness * lit[i].q * v;
            // Only lights with a visible strength above 0.3 get a halo, five times their core
            // diameter.
            if (!(a > 0.3)) continue;
            layer.fill(discOfDiameter(lit[i].centre, 5 * lit[i].d),
                       Color::rgb(F * l.r, 0.7 * l.g, 0.5 * l.b, 0.08 * a));
        }
    });
}

void NightTrainScene::drawTracks(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    ctx.fill(Path::rect({0, 0.62 * h, w, 0.06 * h}), Color::rgb(0.22, 0.2, 0.18));
    // Sleepers are 22 px apart and scroll at 180 px/s. Drawing from m = −1 to n + 1 covers the
    // partial sleepers at both edges for any offset o.
    const double o = std::fmod(180 * t, 22);
    const int n = static_cast<int>(w / 22);
    const Color sleeper = Color::rgb(0.14, 0.12, 0.1);
    for (int m = -1; m <= n + 1; ++m) ctx.fill(Path::rect({22.0 * m - o, 0.62 * h + 2, 8, 0.06 * h - 4}), sleeper);
    const Color rail = Color::rgb(0.5, 0.48, 0.44, 0.4 + 0.3 * ph.warmLight);
    ctx.fill(Path::rect({0, 0.635 * h, w, 1.5}), rail);
    ctx.fill(Path::rect({0, 0.662 * h, w, 1.5}), rail);
}

void NightTrainScene::drawRain(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const int n = rainStreakCount(ph);
    if (n == 0) return;
    const double w = size.width, h = size.height;
    const Color streak = Color::grey(0.65, 0.25 * ph.rain);
    SplitMix64 rng = frameSeed(rainSeed);
    for (int j = 0; j < n; ++j) {
        // All four draws are taken for every streak, so each streak index keeps its own values
        // regardless of which ones are used.
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double X = 3 * std::sin(0.5 * t) + u1 * w;
        // Streaks fall at 0.5–0.8 canvas heights per second, and frac wraps them from the bottom
        // back to the top.
        const double Y = h * frac(u4 + (0.5 + 0.3 * u2) * t);
        ctx.stroke(Path::line({X, Y}, {X - 1.5, Y + 8 + 14 * u3}), streak, 0.7);
    }
}

void NightTrainScene::drawSnow(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const int n = snowFlakeCount(ph);
    if (n == 0) return;
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(snowSeed);
    for (int j = 0; j < n; ++j) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng),
                     u6 = unitDraw(rng);
        const double X = u1 * w + 15 * std::sin(0.4 * t + 6.28 * u5);
        // Flakes fall at 0.08–0.2 heights per second, far slower than rain, and sway ±15 px.
        const double Y = h * frac(u4 + (0.08 + 0.12 * u2) * t);
        ctx.fill(discOfDiameter({X, Y}, 1.5 + 3 * u3), Color::white().opacity(0.45 * ph.snow * (0.5 + 0.5 * u6)));
    }
}

void NightTrainScene::drawWindowFrame(GraphicsContext& ctx, Size size, double, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    const double W = ph.warmLight;
    // The wood warms and brightens as warmLight rises.
    const RgbEntry c{0.18 + 0.22 * W, 0.1 + 0.1 * W, 0.06 + 0.04 * W};
    ctx.fill(Path::rect({0, 0.7 * h, w, 0.3 * h}), c.scaled(0.8));
    ctx.fill(Path::rect({0, 0.7 * h, w, 2}), Color::rgb(1.3 * c.r, 1.2 * c.g, 1.1 * c.b, 0.5));
    ctx.fill(Path::rect({0, 0, 28, 0.7 * h}), c.color());
    ctx.fill(Path::rect({w - 28, 0, 28, 0.7 * h}), c.color());
    // The frame's sill starts at 0.7h, its sides are 28 px wide and its top rail 19.6 px deep; the
    // studs below sit at these corners.
    ctx.fill(Path::rect({0, 0, w, 19.6}), c.color());
    const Color stud = Color::rgb(1.2 + 0.2 * W, 0.85, 0.3, 0.35);
    for (const Point corner :
         {Point{24, 15.6}, Point{w - 32, 15.6}, Point{24, 0.7 * h - 4}, Point{w - 32, 0.7 * h - 4}}) {
        ctx.fill(Path::ellipse({corner.x, corner.y, 8, 8}), stud);
    }
}

void NightTrainScene::drawWindowDroplets(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, H = 0.7 * size.height;
    ctx.drawLayer([&](GraphicsContext& layer) {
        const Color body = Color::white().opacity(0.12 * ph.rain);
        const Color glint = Color::rgb(1.2, 1.2, 1.3, 0.2 * ph.rain);
        for (const WindowDrop& d : windowDrops_) {
            // Drops stay on the pane (height H = 0.7h). They slide faster with more rain and with
            // larger radius, and wrap to the top.
            const double Y = H * frac(d.birthPhase + ph.rain * (0.02 + 0.008 * d.radius) * t);
            const double r = d.radius * (0.8 + 0.4 * ph.rain);
            const double X = d.x * w;
            layer.fill(Path::ellipse({X - r, Y - r, 2 * r, 2.5 * r}), body);
            layer.fill(Path::ellipse({X - 0.3 * r, Y - 0.4 * r, 0.5 * r, 0.4 * r}), glint);
        }
    });
}

void NightTrainScene::drawCondensation(GraphicsContext& ctx, Size, double t, const WeatherPhase&) const {
    for (const CondensationBloom& bloom : condensation_) {
        const double a = t - bloom.birthTime;
        if (!(a < bloomLifetime)) continue;
        // Haze strength e ramps from 0 to 1 over 0.4 s, then falls 0.25 per second and reaches 0
        // at a = 4.4 s. At a = 2, e = 0.6. A negative age makes e negative, so the haze is
        // skipped.
        const double e = a < 0.4 ? a / 0.4 : 1 - 0.25 * (a - 0.4);
        const Point centre{bloom.x, bloom.y};
        if (e > 0) {
            const double q = a / 8;
            // Over the 8-second life the haze grows from 25 to 85 px and its blur from 30 to 70.
            const double R = 25 + 60 * q;
            blurredLayer(ctx, 30 + 40 * q, [&](GraphicsContext& layer) {
                layer.fill(Path::disc(centre, R), Shading::radial({Color::white().opacity(0.2 * e),
                                                                   Color::white().opacity(0.06 * e), Color::clear()},
                                                                  centre, 0, R));
            });
        }
        // The generator is seeded from the bloom's birth time, so its 12 trickles get the same
        // offsets, delays and speeds every frame.
        SplitMix64 rng(tapSeed(bloom.birthTime));
        for (int k = 0; k < 12; ++k) {
            const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
            // Each trickle starts within ±30 px of the tap, begins 0–2 s after it, runs down at
            // 10–30 px/s and lasts 3–5.5 s.
            const double offset = (u1 - 0.5) * 60, delay = 2 * u2, speed = 10 + 20 * u3, duration = 3 + 2.5 * u4;
            const double v = a - delay;
            if (!(v > 0 && v < duration)) continue;
            const double p = v / duration;
            // Not capped at 1: the trickle flares as it breaks away, then thins.
            const double f = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - 2 * (p - 0.5));
            const double X = bloom.x + offset, Y = bloom.y + v * speed;
            ctx.fill(Path::ellipse({X - 1.5, Y - 2.5, 3, 5}), Color::rgb(0.7, 0.8, 0.9, 0.2 * f));
            if (v > 0.5) {
                // After half a second a faint tail trails above the drop, 4 px per second of its
                // run, up to 15 px.
                const double l = std::min(4 * v, 15.0);
                ctx.fill(Path::ellipse({X - 0.5, Y - l - 2.5, 1, l}), Color::rgb(0.6, 0.7, 0.8, 0.08 * f));
            }
        }
    }
}

void NightTrainScene::drawInteriorReflection(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    // The lamp reflection is strongest in clear weather: about 0.12 when clear, about 0.07 in warm
    // glow.
    const double s = 0.04 + 0.08 * ph.clear + 0.03 * ph.warmGlow;
    // A slow pulse with a period of about 42 s (2π / 0.15).
    const double f = 0.7 + 0.3 * std::sin(0.15 * t);
    blurredLayer(ctx, 60, [&](GraphicsContext& layer) {
        layer.fill(discOfDiameter({0.75 * w, 0.35 * h}, 240), Color::rgb(1.2, 0.8, 0.3, s * f));
    });
    const std::array<Point, 4> curtain{{{0, 0}, {0.08 * w, 0}, {0.05 * w, 0.65 * h}, {0, 0.65 * h}}};
    ctx.fill(Path::polygon(curtain), Color::rgb(0.5, 0.15, 0.12, 0.5 * s));
}

void NightTrainScene::drawPodstakannik(GraphicsContext& ctx, Size size, double t, const WeatherPhase& ph) const {
    const double w = size.width, h = size.height;
    // The glass rocks ±1.2 px.
    const double l = 1.2 * std::sin(0.8 * t);
    const double cx = 0.72 * w + l, b = 0.72 * h;
    ctx.fill(Path::ellipse({cx - 19, b + 22, 38, 6}), Color::rgb(0.75, 0.72, 0.68));
    const double m = 0.45 + 0.15 * ph.warmLight;
    const Color metal = Color::rgb(m, 0.85 * m, 0.5 * m);
    const std::array<Point, 4> holder{{{cx - 13, b + 22}, {cx - 10, b - 4}, {cx + 10, b - 4}, {cx + 13, b + 22}}};
    ctx.fill(Path::polygon(holder), metal);
    Path handle;
    handle.move({cx + 12, b + 6});
    handle.quadCurve({cx + 12, b + 18}, {cx + 23, b + 12});
    ctx.stroke(handle, metal, 2);
    ctx.fill(Path::roundedRect({cx - 8, b - 2, 16, 22}, 2), Color::rgb(0.65, 0.35, 0.08, 0.5));
    ctx.fill(Path::rect({cx - 7, b - 1, 14, 3}), Color::rgb(1.3, 0.75, 0.2, 0.3 + 0.1 * std::sin(1.5 * t)));

    // Steam rises 3 px/s and jumps back every 20 px (about every 6.7 s). o rises from 0 to 0.1
    // during each second and then resets.
    const double r = std::fmod(3 * t, 20);
    const double o = std::fmod(0.1 * t, 0.1);
    blurredLayer(ctx, 5, [&](GraphicsContext& layer) {
        const std::array<std::array<double, 4>, 3> puffs{{{0, 7, 8, 0.15}, {2.1, 15, 14, 0.11}, {4.2, 23, 20, 0.07}}};
        for (const auto& [shift, rise, d, peak] : puffs) {
            // Each puff fades by o. The top puff's 0.07 peak is gone once o reaches 0.07, so at t
            // = 2.5 (o = 0.05) it shows at 0.02.
            const double opacity = std::max(0.0, peak - o);
            if (opacity <= 0) continue;
            layer.fill(discOfDiameter({cx + 5 * std::sin(0.6 * t + shift), b - rise - r}, d),
                       Color::white().opacity(opacity));
        }
    });
    ctx.stroke(Path::line({cx + 4, b}, {cx + 6, b + 16}), Color::rgb(0.7, 0.68, 0.62, 0.6), 1);
}

}  // namespace quelm
