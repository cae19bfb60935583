/*
 * Paints a pixel-snapped art deco boulevard at dusk, back to front: gradient sky, hills, an
 * observatory, stars, searchlight beams, palms, three styles of building, flickering neon, the
 * road and a red car that crosses every 45 seconds, all under scanlines. setup fills the star,
 * palm, building and sign records once from a stream seeded with `seed`; palms and buildings also
 * keep a seed from which each frame builds its own stream for fronds and windows. A tap adds a
 * searchlight whose starting angle comes from systemRandom. dusk, a sine of scene time, drives the
 * sky colours and whether stars show.
 */
#include "scenes/towns/ArtDecoLAScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/SplitMix64.h"
#include "core/SystemRandom.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

constexpr double px = ArtDecoLAScene::px;

// Places a value on the px grid through snapDown, so edges land on whole grid steps.
double snap(double v) { return snapDown(v, px); }

// The whole part of 4294967295 u: a 32-bit seed for a per-frame stream.
std::uint64_t seedDraw(double u) { return static_cast<std::uint64_t>(4294967295.0 * u); }

// a, a + s, a + 2s, ... up to and including b: counted in steps so the last one is not lost to rounding.
template <typename Body>
void forEachStep(double a, double s, double b, Body&& body) {
    // Example: a = 0, s = 24, b = 100 gives 0, 24, 48, 72 and 96; with b below a the body never
    // runs.
    for (int i = 0; a + i * s <= b; ++i) body(a + i * s);
}

}  // namespace

ArtDecoLAScene::ArtDecoLAScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

// Runs from 0 to 1 with a period of 2π/0.015, about 419 seconds.
double ArtDecoLAScene::dusk(double t) { return 0.5 + 0.5 * std::sin(0.015 * t); }

// Fraction of the current 45-second lap of the car, 0 at the start of each lap.
double ArtDecoLAScene::carProgress(double t) { return frac(t / 45); }

// Ramps up linearly over the first second, holds at 1 until six seconds, then loses half per
// second, reaching 0 at eight; age 7 gives 0.5. Outside [0, searchlightLife) it is 0.
double ArtDecoLAScene::beamStrength(double age) {
    if (!(age >= 0 && age < searchlightLife)) return 0;
    if (age < 1) return age;
    if (age <= 6) return 1;
    return 1 - (age - 6) / 2;
}

// Zero below dusk 0.3, then rising 1.4 per unit; d = 0.8 gives 0.7 and d = 1 gives 0.98. Values of
// 0.01 or less count as zero.
double ArtDecoLAScene::starVisibility(double d) {
    const double v = 1.4 * (d - 0.3);
    return d < 0.3 || v <= 0.01 ? 0 : v;
}

void ArtDecoLAScene::setup() {
    // The records are made once per view; taps only add searchlights.
    if (ready) return;
    // Every value below comes from this one stream in a fixed order; the vectors are only appended
    // to, so running this a second time would double them.
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };
    for (int i = 0; i < 160; ++i) {
        StarData s{};
        s.x = u();
        // Stars sit in the top 45% of the canvas.
        s.y = 0.45 * u();
        s.brightness = 0.2 + 0.8 * u();
        s.size = 0.5 + 1.5 * u();
        s.twinkleRate = 0.5 + 2 * u();
        s.twinklePhase = kTau * u();
        stars_.push_back(s);
    }
    for (int i = 0; i < 7; ++i) {
        PalmData p{};
        // Palms are spread from 0.08 of the width in steps of 0.125, each nudged by up to 0.01
        // either way.
        p.x = 0.08 + 0.125 * i + 0.02 * (u() - 0.5);
        p.trunkHeight = 80 + 40 * u();
        p.lean = 0.15 * (u() - 0.5);
        p.frondCount = 6 + static_cast<int>(4 * u());
        p.frondSeed = seedDraw(u());
        palms_.push_back(p);
    }
    for (int j = 0; j < 12; ++j) {
        DecoBuilding b{};
        b.x = j / 12.0 + 0.03 * (u() - 0.5);
        b.style = static_cast<int>(3 * u());
        b.width = 40 + 50 * u();
        const double hu = u();
        // Heights by style: style 0 spans 80 to 140, style 1 spans 100 to 180, and style 2 spans
        // 130 to 230 points.
        b.height = b.style == 0 ? 80 + 60 * hu : b.style == 1 ? 100 + 80 * hu : 130 + 100 * hu;
        b.hasPorthole = u() > 0.6;
        // The spire draw is taken only for style 2, so one building's style shifts the values that
        // every later record gets.
        b.hasSpire = b.style == 2 ? u() > 0.4 : false;
        b.warmth = 0.7 + 0.3 * u();
        b.windowSeed = seedDraw(u());
        buildings_.push_back(b);
    }
    for (int k = 0; k < 4; ++k) {
        NeonSign s{};
        s.x = 0.15 + 0.2 * k + 0.06 * (u() - 0.5);
        s.y = 0.48 + 0.08 * u();
        // The word is picked from signWords entries 0 to 5 by the draw.
        s.text = signWords[static_cast<int>(6 * u())];
        s.hue = u();
        s.flickerPhase = kTau * u();
        neonSigns_.push_back(s);
    }
}

void ArtDecoLAScene::handleTap() {
    const std::optional<Point> at = interaction.tapLocation();
    if (!at) return;
    const double birth = elapsed();
    // A fresh system-random stream, not the fixed seed, supplies the beam's starting angle.
    SplitMix64 rng = systemRandom();
    // The foot is placed on a 1200-point-wide reference, whatever the canvas width.
    appendCapped(searchlights_, Searchlight{at->x / 1200, birth, rangeDraw(rng, -0.3, 0.3)}, searchlightCap);
}

// Each layer is painted over the ones before it, so this order is the depth order.
void ArtDecoLAScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawDistantHills(ctx, size, t);
    drawObservatory(ctx, size, t);
    drawStars(ctx, size, t);
    drawSearchlights(ctx, size, t);
    drawPalms(ctx, size, t);
    drawBuildings(ctx, size, t);
    drawNeonSigns(ctx, size, t);
    drawBoulevard(ctx, size, t);
    drawRedCar(ctx, size, t);
    drawScanlines(ctx, size);
}

void ArtDecoLAScene::drawSky(GraphicsContext& ctx, Size size, double t) const {
    const double d = dusk(t), e = 1 - d;
    const Gradient g{Color::rgb(0.15 + 0.1 * d, 0.05 + 0.05 * d, 0.25 + 0.08 * d),
                     Color::rgb(0.7 + 0.2 * e, 0.35 + 0.15 * e, 0.15 + 0.1 * d),
                     Color::rgb(0.95 - 0.2 * d, 0.65 - 0.15 * d, 0.25 + 0.1 * d)};
    // Only the part above hiddenBelow is painted; the road hides the rest.
    ctx.fill(Path::rect({0, 0, size.width, hiddenBelow(size)}),
             Shading::linear(g, {size.width / 2, 0}, {size.width / 2, 0.7 * size.height}));
}

double ArtDecoLAScene::hiddenBelow(Size size) {
    // The opaque road covers everything from K + 0.04 h down; eight points further (more than a
    // pixel even on a small thumbnail) nothing drawn before it can show.
    const double road = snap(0.68 * size.height) + 0.04 * size.height;
    return std::min(size.height, road + 8);
}

void ArtDecoLAScene::drawDistantHills(GraphicsContext& ctx, Size size, double) const {
    const double w = size.width, h = size.height, base = 0.42 * h;
    Path hills;
    hills.move({0, base});
    for (int i = 0; i <= 60; ++i) {
        // 61 samples across the width with th from 0 to π; r is an absolute value, so the ridge is
        // never lower than base - 10.
        const double th = std::numbers::pi * i / 60;
        const double r = std::abs(18 * std::sin(3 * th) + 8 * std::sin(7 * th + 1.2) + 25 * std::sin(1.5 * th));
        hills.line({snap(i * w / 60), snap(base - r - 10)});
    }
    // The hills reach down under the road, which hides the rest.
    const double foot = hiddenBelow(size);
    hills.line({w, foot});
    hills.line({0, foot});
    hills.closeSubpath();
    ctx.fill(hills, Color::rgb(0.12, 0.08, 0.15, 0.9));
}

void ArtDecoLAScene::drawObservatory(GraphicsContext& ctx, Size size, double t) const {
    // Centred at 0.72 of the width and 0.38 of the height; its shapes are 25 to 30% opaque, and
    // the blurred glow pulses at 0.15 ± 0.05 with a period of about 21 s.
    const double X = 0.72 * size.width, Y = 0.38 * size.height;
    ctx.fill(Path::ellipse({snap(X - 25), snap(Y - 22), 50, 22}), Color::rgb(0.85, 0.78, 0.65, 0.3));
    fillRect(ctx, snap(X - 40), snap(Y - 4), 80, 16, Color::rgb(0.8, 0.72, 0.58, 0.25));
    const Color dome = Color::rgb(0.85, 0.78, 0.65, 0.25);
    ctx.fill(Path::ellipse({snap(X - 42), snap(Y - 8), 20, 10}), dome);
    ctx.fill(Path::ellipse({snap(X + 22), snap(Y - 8), 20, 10}), dome);
    fillBlurred(ctx, 12, Path::ellipse({X - 8, Y - 20, 16, 10}),
                Color::rgb(1, 0.9, 0.6, 0.15 + 0.05 * std::sin(0.3 * t)));
}

void ArtDecoLAScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double v = starVisibility(dusk(t));
    // While dusk is below about 0.31 no star is drawn.
    if (v <= 0) return;
    for (const StarData& s : stars_) {
        // Every size up to 2 points snaps to one grid step: the least visible point.
        const double d = std::max(px, snap(s.size));
        // Twinkle scales opacity between 0.4 and 1 times brightness times visibility.
        ctx.fill(
            Path::ellipse({snap(s.x * size.width), snap(s.y * size.height), d, d}),
            Color::rgb(1, 0.95, 0.85, v * s.brightness * (0.7 + 0.3 * std::sin(s.twinkleRate * t + s.twinklePhase))));
    }
}

void ArtDecoLAScene::drawSearchlights(GraphicsContext& ctx, Size size, double t) const {
    for (const Searchlight& s : searchlights_) {
        const double a = t - s.birth;
        const double k = beamStrength(a);
        if (!(a < searchlightLife) || k <= 0) continue;
        // The beam sways 0.5 rad either way around angle0 at 0.4 rad/s, phased by birth, so beams
        // born at different times sway out of step.
        const double phi = s.angle0 + 0.5 * std::sin(0.4 * t + s.birth);
        // Foot at s.x times the width: a tap at x = 300 stores 0.25, which is 200 points on an
        // 800-wide canvas.
        const double F = s.x * size.width, B = 0.65 * size.height, L = 0.8 * size.height;
        // A triangle 24 points wide at its base on 0.65 of the height, its tip 0.8 of the height
        // away along phi measured from straight up.
        const std::array<Point, 3> beam{{{F - 12, B}, {F + L * std::sin(phi), B - L * std::cos(phi)}, {F + 12, B}}};
        fillBlurred(ctx, 6, Path::polygon(beam), Color::rgb(1, 0.95, 0.8, 0.06 * k));
    }
}

void ArtDecoLAScene::drawPalms(GraphicsContext& ctx, Size size, double t) const {
    const double g = snap(0.68 * size.height);
    const Color trunkColour = Color::rgb(0.08, 0.05, 0.1, 0.85);
    const Color frondColour = Color::rgb(0.06, 0.04, 0.08, 0.9);
    for (const PalmData& p : palms_) {
        // Sway of up to 3 points at 0.4 rad/s, phased by each palm's x.
        const double s = 3 * std::sin(0.4 * t + 10 * p.x);
        // b is the trunk foot, c the top's height and T the top's x, shifted by sway and lean;
        // bend and mid give the control point that curves the trunk.
        const double b = snap(p.x * size.width), c = snap(g - p.trunkHeight), T = b + s + 20 * p.lean;
        const double bend = b + 40 * p.lean + 0.5 * s, mid = g - 0.5 * p.trunkHeight;
        Path trunk;
        trunk.move({b - 2, g});
        trunk.quadCurve({T - 2, c}, {bend, mid});
        trunk.line({T + 2, c});
        trunk.quadCurve({b + 2, g}, {bend + 4, mid});
        trunk.closeSubpath();
        ctx.fill(trunk, trunkColour);

        // A stream is built from this palm's frondSeed on each frame, with two draws per frond.
        SplitMix64 rng = frameSeed(p.frondSeed);
        for (int f = 0; f < p.frondCount; ++f) {
            const double j = unitDraw(rng), m = unitDraw(rng);
            // Fronds are spaced evenly round the crown with up to 0.3 rad of jitter and are 30 to
            // 55 points long.
            const double A = kTau * f / p.frondCount + 0.3 * j, V = 30 + 25 * m;
            // Each frond waves with its own phase, taken from the palm's x and the frond index.
            const double q = std::sin(5 * p.x + 0.6 * t + 1.1 * f);
            Path frond;
            frond.move({snap(T), c});
            frond.quadCurve({snap(T + V * std::cos(A) + 4 * q), snap(c + 0.4 * V * std::sin(A) - 0.2 * V)},
                            {snap(T + 0.6 * V * std::cos(A) + 2 * q), snap(c + 0.2 * V * std::sin(A) - 0.3 * V)});
            frond.quadCurve({snap(T), c}, {snap(T + 0.4 * V * std::cos(A + 0.15)), snap(c - 5)});
            frond.closeSubpath();
            ctx.fill(frond, frondColour);
        }
    }
}

void ArtDecoLAScene::drawBuildings(GraphicsContext& ctx, Size size, double t) const {
    const double G = 0.68 * size.height;
    const Color band = Color::white().opacity(0.03);
    const Color porthole = Color::rgb(0.9, 0.8, 0.5, 0.15);
    const Color chevron = Color::rgb(0.85, 0.7, 0.4, 0.2);
    for (const DecoBuilding& b : buildings_) {
        const double W = snap(b.width), H = snap(b.height), T = snap(G - H), L = snap(b.x * size.width);
        const Color C = Color::rgb(0.22 + 0.08 * b.warmth, 0.18 + 0.06 * b.warmth, 0.15 + 0.03 * b.warmth);
        // Style 0 has rounded top corners, style 1 three 6-wide, 8-high steps on each side, and
        // any other style a plain block with an optional spire.
        if (b.style == 0) {
            Path facade;
            facade.move({L, G});
            facade.line({L, T + 8});
            facade.quadCurve({L + 8, T}, {L, T});
            facade.line({L + W - 8, T});
            facade.quadCurve({L + W, T + 8}, {L + W, T});
            facade.line({L + W, G});
            facade.closeSubpath();
            ctx.fill(facade, C);
            // Faint bands every 12 points from T + 15 down to G - 10.
            forEachStep(T + 15, 12, G - 10, [&](double y) { fillRect(ctx, L + 2, snap(y), W - 4, 1, band); });
        } else if (b.style == 1) {
            const std::array<Point, 16> stepped{{{L, G},
                                                 {L, T + 24},
                                                 {L + 6, T + 24},
                                                 {L + 6, T + 16},
                                                 {L + 12, T + 16},
                                                 {L + 12, T + 8},
                                                 {L + 18, T + 8},
                                                 {L + 18, T},
                                                 {L + W - 18, T},
                                                 {L + W - 18, T + 8},
                                                 {L + W - 12, T + 8},
                                                 {L + W - 12, T + 16},
                                                 {L + W - 6, T + 16},
                                                 {L + W - 6, T + 24},
                                                 {L + W, T + 24},
                                                 {L + W, G}}};
            ctx.fill(Path::polygon(stepped), C);
        } else {
            fillRect(ctx, L, T, W, H, C);
            if (b.hasSpire) {
                const double X = L + W / 2;
                const std::array<Point, 3> spire{{{X - 3, T}, {X, T - 25}, {X + 3, T}}};
                ctx.fill(Path::polygon(spire), C);
                // The spire's tip light blinks between 0.3 and 0.7 opacity, phased by x.
                ctx.fill(Path::ellipse({X - 1.5, T - 26, 3, 3}),
                         Color::rgb(1, 0.3, 0.2, 0.3 + 0.4 * (0.5 + 0.5 * std::sin(2 * t + 10 * b.x))));
            }
        }
        if (b.hasPorthole) {
            // Portholes sit in a row at T + 12, one every 14 points from L + 8 as long as each
            // starts no later than L + W - 8.
            forEachStep(L + 8, 14, L + W - 8, [&](double a) {
                ctx.fill(Path::ellipse({snap(a), snap(T + 12), 6, 6}), porthole);
            });
        }
        // A window is lit when its first draw exceeds 0.4, and only lit windows take two more
        // draws, so each outcome shifts the draws of the windows after it.
        SplitMix64 rng = frameSeed(b.windowSeed);
        // Window rows start below the portholes when there are any and repeat every 14 points down
        // to G - 12; columns repeat every 10 points.
        forEachStep(T + (b.hasPorthole ? 24 : 10), 14, G - 12, [&](double y) {
            forEachStep(L + 6, 10, L + W - 10, [&](double c) {
                if (!(unitDraw(rng) > 0.4)) return;
                const double u2 = unitDraw(rng), u3 = unitDraw(rng);
                fillRect(ctx, snap(c), snap(y), 4, 6,
                         Color::rgb(0.95, 0.8, 0.4, 0.15 + 0.05 * std::sin(0.5 * t + 10 * u2) + 0.1 * u3));
            });
        });
        // The chevron's half-width is half of min(0.3 W, 16): a 40-point building gets 6, and any
        // building wider than about 53 points gets 8.
        const double X = L + W / 2, e = 0.5 * std::min(0.3 * W, 16.0);
        const std::array<Point, 3> crown{{{X - e, T + 9}, {X, T + 3}, {X + e, T + 9}}};
        Path line;
        line.addLines(crown);
        ctx.stroke(line, chevron, 1);
    }
}

void ArtDecoLAScene::drawNeonSigns(GraphicsContext& ctx, Size size, double t) const {
    for (const NeonSign& s : neonSigns_) {
        // A sign blinks off while the product of two sines is -0.8 or below.
        if (!(std::sin(4 * t + s.flickerPhase) * std::sin(7.3 * t + 2.1 * s.flickerPhase) > -0.8)) continue;
        // hue picks one of four fixed colours by quarter.
        const RgbEntry colour = s.hue < 0.25   ? RgbEntry{1, 0.3, 0.2}
                                : s.hue < 0.5  ? RgbEntry{1, 0.6, 0.3}
                                : s.hue < 0.75 ? RgbEntry{0.95, 0.85, 0.6}
                                               : RgbEntry{1, 0.4, 0.5};
        const double g = 0.4 + 0.1 * std::sin(0.8 * t + s.flickerPhase);
        const double S = snap(s.x * size.width), Y = snap(s.y * size.height);
        const double n = static_cast<double>(s.text.size());
        // The glow box spans 8 points per character plus 5 on each side.
        fillBlurred(ctx, 8, Path::rect({S - 5, Y - 3, 8 * n + 10, 16}), colour.color(0.3 * g));
        // One lit block per character: the letters themselves are not drawn.
        for (std::size_t j = 0; j < s.text.size(); ++j) {
            const double x = S + 8.0 * static_cast<double>(j);
            // Each block is 6 by 8 points, with a 4-by-6 white core set one point in.
            fillRect(ctx, snap(x), Y, 6, 8, colour.color(g));
            fillRect(ctx, snap(x + 1), snap(Y + 1), 4, 6, Color::white().opacity(0.4 * g));
        }
    }
}

void ArtDecoLAScene::drawBoulevard(GraphicsContext& ctx, Size size, double) const {
    const double w = size.width, h = size.height;
    const double K = snap(0.68 * h);
    // The curb strip is snapped, but the road below starts at the unsnapped K + 0.04 h, the same
    // line hiddenBelow uses.
    fillRect(ctx, 0, K, w, snap(0.04 * h), Color::rgb(0.25, 0.22, 0.2));
    const double R = K + 0.04 * h;
    fillRect(ctx, 0, R, w, h - R, Color::rgb(0.1, 0.08, 0.1));
    // The centre dashes sit 40% of the way down the road, each 12 long and one every 24 points.
    const double D = snap(R + 0.4 * (h - R));
    const Color dash = Color::rgb(0.9, 0.8, 0.3, 0.25);
    forEachStep(0, 24, w, [&](double a) { fillRect(ctx, snap(a), D, 12, 2, dash); });
    // The pools lie 200 points or more apart and never meet, so one blurred layer holds them all.
    blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
        for (int k = 0; k <= 5; ++k) {
            // Six pools, for k = 0 to 5, at k/5 of the width plus 30, along the top of the curb.
            const double X = k * w / 5 + 30;
            layer.fill(Path::ellipse({X - 25, K - 5, 50, 15}), Color::rgb(1, 0.85, 0.5, 0.08));
        }
    });
}

void ArtDecoLAScene::drawRedCar(GraphicsContext& ctx, Size size, double t) const {
    // X runs from -80 to width + 80 each lap, so the 70-point car starts and ends fully off
    // canvas.
    const double X = snap((size.width + 160) * carProgress(t) - 80);
    // The car sits about 8 points below the top edge of the road.
    const double Y = snap(0.68 * size.height + 0.04 * size.height + 8);
    ctx.fill(Path::roundedRect({X, Y, 70, 22}, 3), Color::rgb(0.75, 0.15, 0.12));
    ctx.fill(Path::roundedRect({X + 8, Y - 8, 54, 10}, 2), Color::rgb(0.65, 0.12, 0.1));
    const Color pane = Color::rgb(0.95, 0.85, 0.5, 0.5);
    forEachStep(X + 12, 10, X + 56, [&](double a) { fillRect(ctx, snap(a), snap(Y - 5), 7, 7, pane); });
    fillBlurred(ctx, 6, Path::ellipse({X + 67, Y + 6, 8, 6}), Color::rgb(1, 0.95, 0.7, 0.4));
    // A thin slanted line rises 20 points above the roof.
    ctx.stroke(Path::line({X + 42, Y - 8}, {X + 38.5, Y - 28}), Color::rgb(0.4, 0.35, 0.3, 0.6), 1.5);
}

void ArtDecoLAScene::drawScanlines(GraphicsContext& ctx, Size size) const {
    const Color shade = Color::black().opacity(0.03);
    // One 1-point line every 4 points down the whole height.
    forEachStep(0, 4, size.height, [&](double y) { fillRect(ctx, 0, y, size.width, 1, shade); });
}

}  // namespace quelm
