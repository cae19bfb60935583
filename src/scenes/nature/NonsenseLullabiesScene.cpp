/*
 * Paints a watercolour nursery page from three sets built once by generate() from a fixed seed:
 * colour washes, nursery shapes and drip lines. draw then only reads those sets and moves them
 * with sine terms of t. Paper specks come from a stream that is seeded again on each frame. Taps
 * add splashes, seeded from the tap count, under a cap. Each splash's spatter dots come from its
 * birth time, so they hold their places from frame to frame.
 */
#include "scenes/nature/NonsenseLullabiesScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// The paper tone, used to paint the shadow that cuts a disc into a crescent moon.
const RgbEntry kPaper{0.96, 0.94, 0.9};

// A half-open draw in lo..<hi from the top 53 bits of one value, as every draw of this scene is.
double between(SplitMix64& rng, double lo, double hi) { return (hi - lo) * unitDraw(rng) + lo; }

}  // namespace

NonsenseLullabiesScene::NonsenseLullabiesScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// The draw order is fixed: 12 washes of 8 draws, 18 shapes of 9 and 8 drips of 6. Reordering any
// of them changes every value after it. Building into locals and moving them in at the end
// replaces all three members together.
void NonsenseLullabiesScene::generate() {
    SplitMix64 rng(seed);
    std::vector<WashBlob> washes;
    for (int i = 0; i < 12; ++i) {
        WashBlob b{};
        b.x = between(rng, 0, 1);
        b.y = between(rng, 0, 1);
        b.size = between(rng, 80, 280);
        b.hue = between(rng, 0, 1);
        b.saturation = between(rng, 0.2, 0.55);
        // Drifts are at most ±0.0015 of the width and ±0.001 of the height per second.
        b.driftX = (between(rng, 0, 1) - 0.5) * 0.003;
        b.driftY = (between(rng, 0, 1) - 0.5) * 0.002;
        b.phase = between(rng, 0, 2 * kPi);
        washes.push_back(b);
    }
    std::vector<NurseryShape> shapes;
    for (int i = 0; i < 18; ++i) {
        NurseryShape s{};
        s.x = between(rng, 0.05, 0.95);
        s.y = between(rng, 0.05, 0.95);
        s.size = between(rng, 12, 40);
        // Since the draw is half-open, kind is 0 to 5. Kind 5 falls to the flower case in
        // drawNurseryShapes.
        s.kind = static_cast<int>(between(rng, 0, 6));
        s.bobPhase = between(rng, 0, 2 * kPi);
        s.bobSpeed = between(rng, 0.3, 0.8);
        s.hue = between(rng, 0, 1);
        s.saturation = between(rng, 0.3, 0.7);
        s.brightness = between(rng, 0.5, 0.8);
        shapes.push_back(s);
    }
    std::vector<DripLine> drips;
    for (int i = 0; i < 8; ++i) {
        DripLine d{};
        d.x = between(rng, 0, 1);
        d.yStart = between(rng, 0, 0.3);
        d.length = between(rng, 0.15, 0.55);
        d.speed = between(rng, 0.01, 0.03);
        d.thickness = between(rng, 1, 4);
        d.hue = between(rng, 0, 1);
        drips.push_back(d);
    }
    washes_ = std::move(washes);
    shapes_ = std::move(shapes);
    drips_ = std::move(drips);
}

void NonsenseLullabiesScene::handleTap() {
    // Seeded from the count, so every live copy of the scene blooms the same splash.
    SplitMix64 rng(static_cast<std::uint64_t>(interaction.tapCount()) * 47 + 11);
    // The tap's location is not used: position and hue come only from the seeded stream, and the
    // position stays within 15% to 85% of each axis.
    TapSplash s{};
    s.x = between(rng, 0.15, 0.85);
    s.y = between(rng, 0.15, 0.85);
    s.hue = between(rng, 0, 1);
    s.birth = elapsed();
    appendCapped(tapSplashes_, s, splashCap);
}

// The order is the painting order, back to front, with the vignette on top.
void NonsenseLullabiesScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawPaperTexture(ctx, size, t);
    drawWatercolourWashes(ctx, size, t);
    drawDrips(ctx, size, t);
    drawNurseryShapes(ctx, size, t);
    drawTapSplashes(ctx, size, t);
    drawSoftVignette(ctx, size);
}

void NonsenseLullabiesScene::drawPaperTexture(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double f = 0.01 * std::sin(0.02 * t);
    // A diagonal gradient from the top-left to the bottom-right. Its brightness shifts by ±0.01
    // over about 314 s.
    ctx.fill(Path::rect({0, 0, w, h}),
             Shading::linear(Gradient{Color::rgb(0.97 + f, 0.95 + 0.5 * f, 0.91), Color::rgb(0.95 + f, 0.92, 0.88)},
                             {0, 0}, {w, h}));
    SplitMix64 rng = frameSeed(speckSeed);
    const Color speck = Color::rgb(0.85, 0.82, 0.78, 0.15);
    for (int i = 0; i < 50; ++i) {
        // Fifty specks, each 1 to 4 pt across. x and y are the top-left corner of the speck's box.
        const double x = between(rng, 0, w), y = between(rng, 0, h), s = between(rng, 1, 4);
        ctx.fill(Path::circle({x, y, s, s}), speck);
    }
}

void NonsenseLullabiesScene::drawWatercolourWashes(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const WashBlob& b : washes_) {
        // The drift is not wrapped: a wash keeps going for as long as the scene runs.
        const double cx = (b.x + 0.03 * std::sin(0.05 * t + b.phase) + b.driftX * t) * w;
        const double cy = (b.y + 0.02 * std::cos(0.04 * t + b.phase) + b.driftY * t) * h;
        // The radius breathes ±10%. The ellipse is r wide and 0.7r tall, placed from (cx − r/2, cy
        // − r/2), so its centre sits 0.15r above cy. The blur is half the radius.
        const double r = b.size * (1 + 0.1 * std::sin(0.1 * t + b.phase));
        fillBlurred(ctx, 0.5 * r, Path::ellipse({cx - 0.5 * r, cy - 0.5 * r, r, 0.7 * r}),
                    Color::hsb(b.hue, b.saturation, 0.85, 0.08));
    }
}

double NonsenseLullabiesScene::dripLength(const DripLine& drip, double h, double t) {
    // Floored, so a clock set back before the start date still gives a drip in its cycle.
    const double grown = wrap(drip.speed * t, drip.length + 0.2);
    return std::min(drip.length * h, grown * h);
}

void NonsenseLullabiesScene::drawDrips(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const DripLine& d : drips_) {
        const double L = dripLength(d, h, t);
        // Also drops the zero-length start of each cycle and any NaN length.
        if (!(L > 0)) continue;
        // The top sways ±3 pt, and the curve's control point sways ±4 pt.
        const double x0 = d.x * w + 3 * std::sin(0.2 * t + 6.28 * d.hue);
        const double y0 = d.yStart * h;
        Path line;
        line.move({x0, y0});
        line.quadCurve({x0 + 1, y0 + L}, {x0 + 4 * std::sin(0.3 * t + 3 * d.hue), y0 + 0.5 * L});
        // Each drip gets its own blurred layer, blurred by 0.6 of its thickness.
        blurredLayer(ctx, 0.6 * d.thickness, [&](GraphicsContext& layer) {
            layer.stroke(line, Color::hsb(d.hue, 0.25, 0.7, 0.1), d.thickness);
        });
    }
}

void NonsenseLullabiesScene::drawNurseryShapes(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const NurseryShape& s : shapes_) {
        // Bobbing is ±4 pt across and ±6 pt down, with alpha at 0.35 ± 0.08.
        const double cx = s.x * w + 4 * std::sin(1.3 * s.bobPhase + 0.7 * s.bobSpeed * t);
        const double cy = s.y * h + 6 * std::sin(s.bobPhase + s.bobSpeed * t);
        const double a = 0.35 + 0.08 * std::sin(0.15 * t + s.bobPhase);
        const Color c = Color::hsb(s.hue, s.saturation, s.brightness);
        const double P = s.size;
        switch (s.kind) {
            case 0:  // crescent moon: a disc paled on its right by a background-coloured shadow
                ctx.fill(Path::circle({cx - 0.5 * P, cy - 0.5 * P, P, P}), c.opacity(a));
                ctx.fill(Path::ellipse({cx - 0.2 * P, cy - 0.5 * P, 0.7 * P, 0.85 * P}), kPaper.color(0.7 * a));
                break;
            case 1: {  // five-pointed star, first point straight up
                std::array<Point, 10> star;
                for (std::size_t j = 0; j < star.size(); ++j) {
                    // Ten points 36° apart, alternating an outer radius of 0.5P with an inner
                    // radius of 0.2P.
                    const double angle = -kPi / 2 + static_cast<double>(j) * 2 * kPi / 10;
                    const double r = j % 2 == 0 ? 0.5 * P : 0.2 * P;
                    star[j] = {cx + r * std::cos(angle), cy + r * std::sin(angle)};
                }
                ctx.fill(Path::polygon(star), c.opacity(a));
                break;
            }
            case 2: {  // house
                ctx.fill(Path::rect({cx - 0.35 * P, cy - 0.25 * P, 0.7 * P, 0.5 * P}), c.opacity(a));
                const std::array<Point, 3> roof{
                    {{cx - 0.42 * P, cy - 0.25 * P}, {cx, cy - 0.5 * P}, {cx + 0.42 * P, cy - 0.25 * P}}};
                // The roof is 0.84P wide, a little wider than the 0.7P body, and drawn at 80%
                // alpha; a 4 pt door sits below.
                ctx.fill(Path::polygon(roof), c.opacity(0.8 * a));
                ctx.fill(Path::rect({cx - 2, cy - 2, 4, 0.2 * P}), Color::rgb(0.3, 0.25, 0.2, 0.5 * a));
                break;
            }
            case 3: {  // cat
                const Color body = c.opacity(a);
                ctx.fill(Path::ellipse({cx - 0.3 * P, cy - 0.15 * P, 0.6 * P, 0.4 * P}), body);
                ctx.fill(Path::ellipse({cx - 0.2 * P, cy - 0.4 * P, 0.35 * P, 0.3 * P}), body);
                const std::array<Point, 3> left{
                    {{cx - 0.15 * P, cy - 0.35 * P}, {cx - 0.1 * P, cy - 0.55 * P}, {cx - 0.02 * P, cy - 0.35 * P}}};
                const std::array<Point, 3> right{
                    {{cx + 0.02 * P, cy - 0.35 * P}, {cx + 0.08 * P, cy - 0.52 * P}, {cx + 0.15 * P, cy - 0.32 * P}}};
                ctx.fill(Path::polygon(left), body);
                ctx.fill(Path::polygon(right), body);
                Path tail;
                tail.move({cx + 0.25 * P, cy});
                tail.quadCurve({cx + 0.45 * P, cy - 0.15 * P}, {cx + 0.42 * P, cy + 0.1 * P});
                ctx.stroke(tail, body, 2);
                break;
            }
            case 4: {  // bird with a flapping wing
                ctx.fill(Path::ellipse({cx - 0.25 * P, cy - 0.12 * P, 0.5 * P, 0.25 * P}), c.opacity(a));
                ctx.fill(Path::circle({cx + 0.12 * P, cy - 0.25 * P, 0.18 * P, 0.18 * P}), c.opacity(a));
                Path wing;
                wing.move({cx, cy - 0.1 * P});
                wing.quadCurve({cx - 0.2 * P, cy - 0.05 * P},
                               {cx - 0.15 * P, cy - 0.3 * P + 0.3 * P * std::sin(2.5 * t + s.bobPhase)});
                ctx.stroke(wing, c.opacity(0.8 * a), 2);
                const std::array<Point, 3> beak{
                    {{cx + 0.28 * P, cy - 0.17 * P}, {cx + 0.36 * P, cy - 0.15 * P}, {cx + 0.28 * P, cy - 0.13 * P}}};
                ctx.fill(Path::polygon(beak), Color::rgb(0.8, 0.5, 0.2, a));
                break;
            }
            default: {  // flower, also for any kind out of range
                ctx.fill(Path::rect({cx - 0.5, cy, 1.5, 0.5 * P}), Color::rgb(0.3, 0.55, 0.3, 0.6 * a));
                for (int k = 0; k < 5; ++k) {
                    // The five petals turn slowly, at 0.05 rad/s, around a centre 0.05P above cy.
                    const double theta = 0.05 * t + k * 2 * kPi / 5;
                    ctx.fill(ellipseAbout({cx + 0.2 * P * std::cos(theta), cy - 0.05 * P + 0.2 * P * std::sin(theta)},
                                          0.1 * P, 0.08 * P),
                             c.opacity(0.9 * a));
                }
                ctx.fill(Path::circle({cx - 0.06 * P, cy - 0.11 * P, 0.12 * P, 0.12 * P}),
                         Color::rgb(0.9, 0.75, 0.3, a));
                break;
            }
        }
    }
}

// Static. The stream comes from the splash's birth time, so the same six dots return on every
// frame. The dots spread over 2R across and 1.5R down around the centre, so they move outward as R
// grows. Each dot is 2 to 6 pt, centred on its point.
std::array<Rect, 6> NonsenseLullabiesScene::spatter(const TapSplash& splash, Point center, double R) {
    std::array<Rect, 6> dots{};
    SplitMix64 rng(birthSeed(splash.birth, 1000));
    for (Rect& dot : dots) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
        const double s = 2 + 4 * u3;
        dot = {center.x + 2 * R * (u1 - 0.5) - 0.5 * s, center.y + 1.5 * R * (u2 - 0.5) - 0.5 * s, s, s};
    }
    return dots;
}

void NonsenseLullabiesScene::drawTapSplashes(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const TapSplash& s : tapSplashes_) {
        const double age = t - s.birth;
        // Also skips a NaN age.
        if (!(age < splashLifetime)) continue;
        // The splash radius grows from 20 by 15 pt/s, while m fades the colours linearly with age.
        const double R = 20 + 15 * age;
        const double m = 1 - age / 5;
        const Point c{s.x * w, s.y * h};
        fillBlurred(ctx, 0.6 * R, Path::ellipse({c.x - R, c.y - 0.7 * R, 2 * R, 1.4 * R}),
                    Color::hsb(s.hue, 0.3, 0.8, 0.08 * m));
        const Color dot = Color::hsb(s.hue, 0.25, 0.7, 0.12 * m);
        for (const Rect& r : spatter(s, c, R)) ctx.fill(Path::circle(r), dot);
    }
}

// Four bands straddling the edges, partly off-canvas, blurred by 60 so the shade feathers inward.
// The top and bottom bands are at 0.2 and the sides at 0.15.
void NonsenseLullabiesScene::drawSoftVignette(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const RgbEntry shade{0.85, 0.82, 0.78};
    blurredLayer(ctx, 60, [&](GraphicsContext& layer) {
        layer.fill(Path::rect({0, -20, w, 30}), shade.color(0.2));
        layer.fill(Path::rect({0, h - 10, w, 30}), shade.color(0.2));
        layer.fill(Path::rect({-20, 0, 30, h}), shade.color(0.15));
        layer.fill(Path::rect({w - 10, 0, 30, h}), shade.color(0.15));
    });
}

}  // namespace quelm
