/*
 * Paints the rainy pixel city back to front on every frame, with scanlines and dither laid over
 * everything else. Each randomised layer makes a new SplitMix64 from its own seed on every call,
 * so the order and number of unitDraw calls in a loop decide which value each shape gets. The only
 * state is neonFlashes_: handleTap appends to it, and signState and drawPuddleRipples read it,
 * ageing each flash by the frame time minus its birth. skyBand, signState and trainPosition are
 * static functions that depend only on their arguments.
 */
#include "scenes/towns/UrbanDreamscapeScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// A fixed sign: x and y are fractions of the canvas width and height, and speed is the rate of its
// blink wave.
struct NeonSign {
    double x, y;
    RgbEntry color;
    double speed;
};
constexpr std::array<NeonSign, 6> kSigns{{
    {0.15, 0.50, {1.4, 0.3, 0.8}, 1.2},
    {0.30, 0.52, {0.3, 1.4, 0.5}, 0.8},
    {0.48, 0.48, {1.4, 0.8, 0.2}, 1.5},
    {0.62, 0.53, {0.3, 0.5, 1.5}, 1.0},
    {0.78, 0.50, {1.5, 0.3, 0.3}, 0.9},
    {0.88, 0.52, {0.8, 0.3, 1.4}, 1.3},
}};

}  // namespace

UrbanDreamscapeScene::UrbanDreamscapeScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// A tap with no location is ignored.
void UrbanDreamscapeScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    // Ages are later computed as draw's t minus this birth, so elapsed() and the t passed to draw
    // must share one time base. flashCap is passed to appendCapped to bound how many flashes are
    // kept.
    appendCapped(neonFlashes_, NeonFlash{location->x, elapsed()}, flashCap);
}

// The order of these calls is the painting order: later layers cover earlier ones.
void UrbanDreamscapeScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size);
    drawStars(ctx, size, t);
    drawDistantSkyline(ctx, size);
    drawLandmarks(ctx, size, t);
    drawMainSkyline(ctx, size, t);
    drawNeonSigns(ctx, size, t);
    drawStreetLevel(ctx, size, t);
    drawPuddles(ctx, size, t);
    drawElTrain(ctx, size, t);
    drawRain(ctx, size, t);
    drawPuddleRipples(ctx, size, t);
    fillScanlines(ctx, size, Color::black().opacity(0.06));
    drawDither(ctx, size);
}

// Each channel is rounded down to its own step, which posterises the gradient. For example, i = 6
// gives f = 1/3: red 0.17 becomes 0.16, green 0.043 becomes 0.04, and blue 0.16 becomes 0.15.
Color UrbanDreamscapeScene::skyBand(int i) {
    const double f = i / 18.0;
    return Color::rgb(std::floor((0.12 + 0.15 * f) / 0.04) * 0.04, std::floor((0.03 + 0.04 * f) / 0.02) * 0.02,
                      std::floor((0.18 - 0.06 * f) / 0.03) * 0.03);
}

void UrbanDreamscapeScene::drawSky(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // The 18 bands fill the top 70% of the height. Each band is one point taller than b, so
    // neighbours overlap and no seam shows when b is fractional.
    const double b = 0.7 * h / 18;
    for (int i = 0; i < 18; ++i) ctx.fill(Path::rect({0, i * b, w, b + 1}), skyBand(i));
    ctx.fill(Path::rect({0, 0.55 * h, w, 30}), Color::rgb(0.3, 0.12, 0.08, 0.3));
}

// Draws 120 stars in the top 45% of the canvas, each 1 or 2 points square. The sine keeps each
// star's opacity between 0.4 and 1.0 of its brightness.
void UrbanDreamscapeScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(starSeed);
    for (int i = 0; i < 120; ++i) {
        const double x = snap(unitDraw(rng) * w), y = snap(unitDraw(rng) * 0.45 * h);
        const double s = std::floor(unitDraw(rng) * 2 + 1);
        const double brightness = 0.2 + 0.4 * unitDraw(rng);
        const double speed = 0.5 + unitDraw(rng), phase = 6.28 * unitDraw(rng);
        ctx.fill(Path::rect({x, y, s, s}),
                 Color::white().opacity(brightness * (0.7 + 0.3 * std::sin(phase + speed * t))));
    }
}

// Each block stands on the line at 0.52h. After snapping, widths are 3, 6 or 9 points and heights
// run from 6 to 57.
void UrbanDreamscapeScene::drawDistantSkyline(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const Color far = Color::rgb(0.06, 0.04, 0.1, 0.6);
    SplitMix64 rng = frameSeed(distantSeed);
    for (int i = 0; i < 50; ++i) {
        const double x = snap(unitDraw(rng) * w), width = snap(8 * unitDraw(rng) + 3),
                     height = snap(50 * unitDraw(rng) + 8);
        ctx.fill(Path::rect({x, 0.52 * h - height, width, height}), far);
    }
}

// Every landmark is measured up from c = 0.58h, and base is c snapped to the grid.
void UrbanDreamscapeScene::drawLandmarks(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double c = 0.58 * h, base = snap(c);

    // Observation tower.
    const double bx = 0.12 * w;
    const std::array<Point, 6> tower{{{snap(bx - 30), base},
                                      {snap(bx - 6), snap(c - 120)},
                                      {snap(bx - 3), snap(c - 200)},
                                      {snap(bx + 3), snap(c - 200)},
                                      {snap(bx + 6), snap(c - 120)},
                                      {snap(bx + 30), base}}};
    ctx.fill(Path::polygon(tower), Color::rgb(0.1, 0.08, 0.14));
    const Color deck = Color::rgb(0.12, 0.1, 0.16);
    ctx.fill(Path::rect({snap(bx - 22.8), snap(c - 60), 45, 2}), deck);
    ctx.fill(Path::rect({snap(bx - 15.6), snap(c - 120), 30, 2}), deck);
    ctx.fill(Path::rect({snap(bx - 9.6), snap(c - 170), 18, 2}), deck);
    // sin(2t) > 0.5 holds for a third of each π-second period, so the beacon blinks.
    if (std::sin(2 * t) > 0.5) {
        blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
            layer.fill(discOfDiameter({bx, c - 200}, 12), Color::rgb(1.4, 1.2, 0.8, 0.4));
        });
    }

    // Twin spires.
    const Color spire = Color::rgb(0.09, 0.07, 0.12);
    for (int k = 0; k < 2; ++k) {
        const double x = snap(0.35 * w + 40 * k - 20), top = snap(c - 140 - 20 * k);
        ctx.fill(Path::rect({x - 4, top, 8, k == 0 ? 138.0 : 159.0}), spire);
        const std::array<Point, 3> cap{{{x - 6, top}, {x, snap(c - 158 - 20 * k)}, {x + 6, top}}};
        ctx.fill(Path::polygon(cap), spire);
    }

    // Hall between the spires.
    const double m = snap(0.35 * w), hallTop = snap(c - 80);
    ctx.fill(Path::ellipse({m - 25, hallTop - 22, 50, 28}), spire);
    ctx.fill(Path::rect({m - 30, hallTop, 60, 80}), Color::rgb(0.08, 0.06, 0.11));

    // Domed colonnade.
    const double E = snap(0.52 * w), r = snap(c - 60);
    ctx.fill(Path::rect({E - 40, r, 80, 60}), Color::rgb(0.1, 0.08, 0.13));
    const Color column = Color::rgb(0.12, 0.1, 0.15, 0.5);
    for (int k = 0; k < 6; ++k) ctx.fill(Path::rect({snap(E - 35 + 14 * k), r, 3, 60}), column);
    // An arc of radius 35 around the colonnade's top centre, closed along its chord, forms the
    // dome.
    Path dome;
    dome.addArc({E, r}, 35, kPi, 2 * kPi, false);
    dome.closeSubpath();
    ctx.fill(dome, spire);

    // Banded mast.
    const double Q = snap(0.72 * w);
    const std::array<Point, 4> mast{
        {{snap(Q - 20), base}, {snap(Q - 3), snap(c - 170)}, {snap(Q + 3), snap(c - 170)}, {snap(Q + 20), base}}};
    ctx.fill(Path::polygon(mast), Color::rgb(0.2, 0.06, 0.04));
    const Color band = Color::white().opacity(0.15);
    // U is the fraction of the mast's height. The half-width W = 20(1 − 0.8U) narrows upward: U =
    // 0.5 gives a 24-point band at c − 85, slightly wider than the mast there.
    for (const double U : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const double W = 20 * (1 - 0.8 * U);
        ctx.fill(Path::rect({snap(Q - W), snap(c - 170 * U), snap(2 * W), 3}), band);
    }
    if (std::sin(1.5 * t + 1) > 0.6) {
        blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
            layer.fill(discOfDiameter({Q, c - 173}, 10), Color::rgb(1.4, 0.3, 0.2, 0.5));
        });
    }

    // The cluster of blocks at the right edge.
    SplitMix64 rng = frameSeed(landmarkSeed);
    for (int i = 0; i < 8; ++i) {
        const double x = snap(0.82 * w + unitDraw(rng) * 0.16 * w);
        const double width = snap(18 * unitDraw(rng) + 12), height = snap(140 * unitDraw(rng) + 80);
        const double red = 0.07 + 0.04 * unitDraw(rng), green = 0.06 + 0.03 * unitDraw(rng),
                     blue = 0.1 + 0.04 * unitDraw(rng);
        ctx.fill(Path::rect({x, snap(c - height), width, height}), Color::rgb(red, green, blue));
        // One row of windows per 8 points of height, matching the 8·j spacing below.
        const int rows = static_cast<int>(height * 0.125);
        for (int j = 0; j < rows; ++j) {
            for (int q = 0; q < 4; ++q) {
                // About half the window slots stay dark. A dark slot uses one draw and a lit one
                // uses two, so later values depend on earlier outcomes.
                if (!(unitDraw(rng) > 0.5)) continue;
                const double phi = unitDraw(rng);
                const double f = 0.9 + 0.1 * std::sin(0.3 * t + 10 * phi);
                ctx.fill(Path::rect({snap(x + 2 + (width - 4) * q / 4), snap(c - height + 4 + 8 * j), 2, 3}),
                         Color::rgb(1.1 * f, 0.9 * f, 0.5, 0.5));
            }
        }
    }
}

void UrbanDreamscapeScene::drawMainSkyline(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    SplitMix64 rng = frameSeed(skylineSeed);
    for (int i = 0; i < 24; ++i) {
        const double x = snap(unitDraw(rng) * w);
        const double width = snap(28 * unitDraw(rng) + 14), height = snap(95 * unitDraw(rng) + 30);
        const double red = 0.08 + 0.06 * unitDraw(rng), green = 0.06 + 0.04 * unitDraw(rng),
                     blue = 0.11 + 0.05 * unitDraw(rng);
        // Buildings stand on the line at 0.65h. The grid has one column per 6 points of width and
        // one row per 10 points of height.
        const double top = 0.65 * h - height;
        ctx.fill(Path::rect({x, snap(top), width, height}), Color::rgb(red, green, blue));
        const int columns = static_cast<int>(width / 6), rows = static_cast<int>(height / 10);
        for (int j = 0; j < rows; ++j) {
            for (int q = 0; q < columns; ++q) {
                // About 60% of windows are lit. Of those, kind > 0.3 makes about 70% warm and the
                // rest cool blue.
                if (unitDraw(rng) <= 0.4) continue;
                const double phi = unitDraw(rng), kind = unitDraw(rng);
                const double N = 0.88 + 0.12 * std::sin(0.4 * t + 8 * phi);
                const Rect pane{snap(x + 2 + 6 * q), snap(top + 3 + 10 * j), 3, 3};
                ctx.fill(Path::rect(pane),
                         kind > 0.3 ? Color::rgb(1.1 * N, 0.85 * N, 0.4, 0.6) : Color::rgb(0.4, 0.6 * N, 1.1 * N, 0.5));
            }
        }
    }
}

UrbanDreamscapeScene::SignState UrbanDreamscapeScene::signState(int i, double width, double t,
                                                                const std::vector<NeonFlash>& flashes) {
    const NeonSign& sign = kSigns[static_cast<std::size_t>(i)];
    // The sign shows at base opacity 0.6 while this wave is above −0.3. The 2.1·i term puts the
    // signs out of step with each other.
    const double J = std::sin(2.1 * i + sign.speed * t);
    double F = 0;
    // Only flashes younger than 2.5 s that lie within 0.2 of the width count, and the strongest
    // one wins. For example, on a 1000-wide canvas sign 2 sits at 480; a flash at 300 gives d =
    // 0.18, and at age 0.5 s F = 0.1 × 0.8 = 0.08.
    for (const NeonFlash& flash : flashes) {
        const double age = t - flash.birth;
        if (!(age < 2.5)) continue;
        const double d = std::abs(flash.x - sign.x * width) / width;
        if (d < 0.2) F = std::max(F, (1 - d / 0.2) * (1 - age / 2.5));
    }
    const double base = J > -0.3 ? 0.6 : 0;
    // A sign that is blinked off still shows at 0.5·F while a flash is near it.
    if (base == 0 && !(F > 0)) return {0, 0};
    return {base + 0.5 * F, F};
}

void UrbanDreamscapeScene::drawNeonSigns(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (int i = 0; i < static_cast<int>(kSigns.size()); ++i) {
        const SignState state = signState(i, w, t, neonFlashes_);
        if (!(state.opacity > 0)) continue;
        const NeonSign& sign = kSigns[static_cast<std::size_t>(i)];
        const double X = snap(sign.x * w), Y = snap(sign.y * h);
        // The glow's blur widens from 18 to 30 as the flare rises.
        blurredLayer(ctx, 18 + 12 * state.flare, [&](GraphicsContext& layer) {
            layer.fill(Path::ellipse({X - 20, Y - 10, 40, 20}), sign.color.color(0.3 * state.opacity));
        });
        ctx.fill(Path::roundedRect({X - 12, Y - 4, 24, 8}, 1), sign.color.color(state.opacity));
    }
}

void UrbanDreamscapeScene::drawStreetLevel(GraphicsContext& ctx, Size size, double) const {
    // The street begins at s = 0.72h. The puddles and ripples below use the same line.
    const double w = size.width, h = size.height, s = 0.72 * h;
    ctx.fill(Path::rect({0, s, w, h - s}), Color::rgb(0.04, 0.03, 0.06));
    ctx.fill(Path::rect({0, s, w, 20}), Color::rgb(0.08, 0.07, 0.1));
    const Color dash = Color::rgb(0.4, 0.35, 0.2, 0.3);
    // Dashes are 15 points long on a 27-point pitch. The loop runs to w + 15 so a part-dash
    // reaches the right edge.
    for (double x = 0; x < w + 15; x += 27) ctx.fill(Path::rect({snap(x), s + 9, 15, 2}), dash);
    // Six lamps stand at 0.1w to 0.9w in steps of 0.16w, each with a blurred pool of light at its
    // foot.
    for (int i = 0; i < 6; ++i) {
        const double x = snap((0.1 + 0.16 * i) * w);
        ctx.fill(Path::rect({x - 1, s - 50, 2, 50}), Color::rgb(0.12, 0.1, 0.08));
        blurredLayer(ctx, 15, [&](GraphicsContext& layer) {
            layer.fill(Path::ellipse({x - 15, s - 5, 30, 15}), Color::rgb(1.2, 1.0, 0.6, 0.12));
        });
        ctx.fill(Path::rect({x - 4, s - 52, 8, 4}), Color::rgb(0.15, 0.12, 0.08));
        ctx.fill(Path::ellipse({x - 2, s - 51, 4, 3}), Color::rgb(1.2, 1.0, 0.6, 0.6));
    }
}

void UrbanDreamscapeScene::drawPuddles(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, s = 0.72 * size.height;
    SplitMix64 rng = frameSeed(puddleSeed);
    for (int i = 0; i < 8; ++i) {
        // Puddles start between 5% and 95% of the width and sit 5 to 20 points below the street
        // line. A puddle up to 80 points wide can run past the right edge.
        const double x = snap(0.05 * w + unitDraw(rng) * w * 0.9), y = snap(s + 5 + 15 * unitDraw(rng));
        const double width = snap(50 * unitDraw(rng) + 30), height = snap(6 * unitDraw(rng) + 4);
        const double phase = 6 * unitDraw(rng);
        const double E = 0.15 + 0.05 * std::sin(0.5 * t + phase);
        ctx.fill(Path::ellipse({x, y, width, height}), Color::rgb(E + 0.1, E + 0.08, 1.5 * E + 0.15, 0.5));
        // The tint sweeps across the street because its phase depends on x.
        const double O = 0.5 + 0.5 * std::sin(0.8 * t + 0.01 * x);
        ctx.fill(Path::ellipse({x + 3, y + 1, width - 6, height - 2}), Color::rgb(1.2 * O, 0.4, 1 - O, 0.08));
    }
}

// The train moves at 25 points a second. The four cars span 168 points, so at −172 the train is
// fully off the left edge; the cycle ends at w + 100, fully off the right. For example, w = 1000
// gives a 50.88 s loop.
double UrbanDreamscapeScene::trainPosition(double width, double t) { return std::fmod(25 * t, width + 272) - 172; }

void UrbanDreamscapeScene::drawElTrain(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, k = 0.63 * h;
    ctx.fill(Path::rect({0, k, w, 3}), Color::rgb(0.1, 0.08, 0.06, 0.6));
    const Color pillar = Color::rgb(0.08, 0.06, 0.05, 0.4);
    const double last = std::floor(w);
    // Pillars stand every 60 points up to the last whole point of the width.
    for (double x = 0; x <= last; x += 60) ctx.fill(Path::rect({snap(x), k, 3, 0.09 * h}), pillar);
    const double p = trainPosition(w, t);
    const Color body = Color::rgb(0.15, 0.12, 0.18);
    const Color lit = Color::rgb(1.1, 0.9, 0.5, 0.5);
    for (int i = 0; i < 4; ++i) {
        // Cars are 39 points long on a 43-point pitch, with five lit windows each.
        const double X = snap(p + 43 * i);
        ctx.fill(Path::rect({X, snap(k - 12), 39, 12}), body);
        for (int j = 0; j < 5; ++j) ctx.fill(Path::rect({snap(X + 4 + 7 * j), snap(k - 10), 3, 4}), lit);
    }
}

void UrbanDreamscapeScene::drawRain(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const Color streak = Color::white().opacity(0.08);
    SplitMix64 rng = frameSeed(rainSeed);
    for (int i = 0; i < 60; ++i) {
        const double x0 = unitDraw(rng) * w, speed = 300 * unitDraw(rng) + 200;
        const double length = snap(8 * unitDraw(rng) + 4), offset = 100 * unitDraw(rng);
        // The wrap period adds twice the streak length, so a streak clears the bottom edge before
        // it reappears above the top. offset also sets each streak's 3-point sideways sway.
        const double y = std::fmod((offset + t) * speed, h + 2 * length);
        const double x = x0 + 3 * std::sin(0.1 * t + offset);
        ctx.stroke(Path::line({snap(x), snap(y - length)}, {snap(x - 1), snap(y)}), streak, 1);
    }
}

void UrbanDreamscapeScene::drawPuddleRipples(GraphicsContext& ctx, Size size, double t) const {
    const double s = 0.72 * size.height;
    for (const NeonFlash& flash : neonFlashes_) {
        const double age = t - flash.birth;
        // A flash stops drawing after 5 s. The glow rises over 0.3 s, fades to nothing by 2.8 s,
        // and widens from 40 to 70.
        if (!(age < 5)) continue;
        const double e = age < 0.3 ? age / 0.3 : std::max(0.0, 1 - (age - 0.3) / 2.5);
        if (e > 0) {
            const double R = 30 * (age / 5) + 40;
            blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({flash.x - R, s - 0.3 * R, 2 * R, 0.6 * R}),
                           Color::rgb(0.5, 0.4, 1.2, 0.12 * e));
            });
        }
        // Five rings start 0.3 s apart. Each grows over 3.5 s to 30 + 15k, then vanishes. Each
        // later ring is fainter, and its line thins from 1.2 to 0.6.
        for (int k = 0; k < 5; ++k) {
            const double a = age - 0.3 * k;
            if (!(a > 0)) continue;
            const double p = a / 3.5;
            const double r = std::min(p, 1.0) * (30 + 15 * k);
            const double fade = p > 1 ? 0 : std::max(0.0, 1 - p);
            ctx.stroke(Path::ellipse({flash.x - r, s + 12 - 0.3 * r, 2 * r, 0.6 * r}),
                       Color::rgb(0.5, 0.5, 1.2, fade * (1 - 0.15 * k) * 0.18), 1.2 - 0.6 * std::min(p, 1.0));
        }
        blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
            // The generator is seeded from this flash's birth, so its eight sparkles keep the same
            // directions on every frame.
            SplitMix64 rng(tapSeed(flash.birth));
            for (int j = 0; j < 8; ++j) {
                const double theta = unitDraw(rng) * kTau, v = 0.2 + 0.4 * unitDraw(rng), L = 2 + 2 * unitDraw(rng);
                if (age >= L) continue;  // a spent sparkle takes no fourth draw: later ones shift
                const bool warm = unitDraw(rng) > 0.5;
                const double f = age / L;
                // A sparkle fades in over the first 10% of its 2 to 4 s life and then fades out.
                // It drifts up to v·60 points along a flattened circle.
                const double g = f < 0.1 ? f / 0.1 : std::max(0.0, 1 - (f - 0.1) / 0.9);
                const double D = v * f * 60;
                layer.fill(Path::disc({flash.x + std::cos(theta) * D, s + 0.3 * std::sin(theta) * D}, 2 * g),
                           (warm ? Color::rgb(1.0, 0.5, 1.2) : Color::rgb(0.4, 0.6, 1.4)).opacity(0.35 * g));
            }
        });
    }
}

void UrbanDreamscapeScene::drawDither(GraphicsContext& ctx, Size size) const {
    // Dots are placed only within the first 1200 × 800 points, on a 6-point grid, and about 8% of
    // the cells get one.
    const double xMax = std::min(size.width, 1200.0), yMax = std::min(size.height, 800.0);
    const Color dot = Color::white().opacity(0.015);
    SplitMix64 rng = frameSeed(ditherSeed);
    for (double x = 0; x <= xMax; x += 6) {
        for (double y = 0; y <= yMax; y += 6) {
            if (unitDraw(rng) > 0.92) ctx.fill(Path::rect({x, y, 2, 2}), dot);
        }
    }
}

}  // namespace quelm
