/*
 * Draws a lake at dusk back to front on each frame, and turns each tap into a lantern whose look
 * follows from its birth time. setup fills the fireflies and the mountain ridge from a fixed seed.
 * handleTap draws a lantern's message, drift, rise, warmth and flicker from a seed made from its
 * birth, so the same birth always gives the same lantern. pose turns a lantern and the clock into
 * a position and a visibility. drawLanterns and drawReflections both call it, so a lantern and its
 * streak stay matched. Stars and reeds hold no stored state: each draw rebuilds them from
 * frameSeed with their own seeds.
 */
#include "scenes/nature/PaperLanternFestivalScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

constexpr double kHorizon = 0.65;  // of h: where sky and mountains end and the water begins

// The sky runs from a near-black violet at the top to a dim red-brown at the horizon, and drawSky
// gives each colour a tenth of the sky. With h = 600 the sky ends at 390, so each band is 39
// points.
constexpr std::array<RgbEntry, 10> kSkyBands{{
    {0.02, 0.01, 0.09},
    {0.04, 0.02, 0.12},
    {0.06, 0.03, 0.14},
    {0.09, 0.04, 0.14},
    {0.13, 0.05, 0.13},
    {0.17, 0.06, 0.11},
    {0.21, 0.07, 0.10},
    {0.26, 0.09, 0.09},
    {0.31, 0.12, 0.08},
    {0.35, 0.15, 0.07},
}};

// A brightness factor between 0.88 and 1.0 that scales the lantern body's colour and its glow's
// opacity.
double flicker(const PaperLanternFestivalScene::Lantern& l, double t) {
    return std::sin(l.flickerRate * t + l.flickerPhase) * 0.06 + 0.94;
}

}  // namespace

PaperLanternFestivalScene::PaperLanternFestivalScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void PaperLanternFestivalScene::setup() {
    // The fireflies and the ridge belong to the view: a later appearance keeps them.
    if (ready) return;
    // The seed is fixed and the draws come in a fixed order (all fireflies first, then the ridge),
    // so both come out the same on every run; reordering the loops changes both.
    SplitMix64 rng(seed);
    for (int i = 0; i < 12; ++i) {
        FireflyData f{};
        f.baseX = unitDraw(rng);
        // Fireflies sit between 0.3 and 0.58 of the height, above the horizon at 0.65.
        f.baseY = unitDraw(rng) * 0.28 + 0.3;
        f.orbitR = unitDraw(rng) * 0.012 + 0.004;
        f.speed = unitDraw(rng) * 0.6 + 0.25;
        f.phase = unitDraw(rng) * kPi * 2;
        f.brightness = unitDraw(rng) * 0.4 + 0.15;
        fireflies_.push_back(f);
    }
    // This gives 25 ridge points at x = 0, 1/24, ..., 1. Each y is a height above the horizon as a
    // fraction of h, from about 0.038 to 0.094.
    for (int i = 0; i <= 24; ++i) {
        const double x = i / 24.0;
        mountains_.push_back({x, std::sin(x * kPi * 2.5) * 0.022 + 0.06 + unitDraw(rng) * 0.012});
    }
}

std::uint64_t PaperLanternFestivalScene::lanternSeed(double birth) { return birthSeed(birth, 10000); }

void PaperLanternFestivalScene::handleTap() {
    const std::optional<Point>& location = interaction.tapLocation();
    // A tap without a location adds no lantern.
    if (!location) return;
    Lantern l{};
    l.id = ids_.next();
    l.birth = elapsed();
    // Every trait below follows from the birth time, and the draws must stay in this order for a
    // given birth to keep giving its lantern.
    SplitMix64 rng(lanternSeed(l.birth));
    l.message = messages[rng.next() % messages.size()];
    l.driftPhase = unitDraw(rng) * kPi * 2;
    l.driftAmp = unitDraw(rng) * 0.012 + 0.006;
    l.riseSpeed = unitDraw(rng) * 0.006 + 0.01;
    l.warmth = unitDraw(rng);
    l.flickerRate = unitDraw(rng) * 2 + 1.5;
    l.flickerPhase = unitDraw(rng) * kPi * 2;
    // The position is kept as a fraction of the width, and the max stops a zero width from
    // dividing by zero. pose scales it back by the current width.
    l.x = location->x / std::max(viewSize.width, 1.0);
    appendCapped(lanterns_, l, lanternCap);
}

PaperLanternFestivalScene::LanternPose PaperLanternFestivalScene::pose(const Lantern& l, Size size, double t) {
    const double w = size.width, h = size.height;
    const double age = t - l.birth;
    // A lantern starts at 0.56 h, just above the horizon, and rises riseSpeed·h per second. With h
    // = 600 and riseSpeed 0.01 it is at 336 at birth and at 156 after 30 s.
    const double Y = (0.56 - age * l.riseSpeed) * h;
    const double X = (l.x + std::sin(age * 0.35 + l.driftPhase) * l.driftAmp) * w;
    const double f = Y / (kHorizon * h);
    // Visibility ramps from 0 to 1 over the first 2.5 s. A negative age gives a negative value,
    // which the draw methods skip.
    double a = age < 2.5 ? age / 2.5 : 1.0;
    // In the top 8% of the sky (Y below 0.052 h) visibility falls linearly to 0 at Y = 0 and turns
    // negative above that. At riseSpeed 0.01 a lantern reaches Y = 0 56 s after birth.
    if (f < 0.08) a *= f / 0.08;
    return {X, Y, a};
}

// Layers go back to front. Reflections and fireflies go through blurred layers, and the reeds are
// drawn last, over the water's edge.
void PaperLanternFestivalScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawStars(ctx, size, t);
    drawMountains(ctx, size);
    drawWater(ctx, size, t);
    drawLanterns(ctx, size, t);
    blurredLayer(ctx, 16, [&](GraphicsContext& layer) { drawReflections(layer, size, t); });
    blurredLayer(ctx, 3, [&](GraphicsContext& layer) { drawFireflies(layer, size, t); });
    drawReeds(ctx, size);
}

void PaperLanternFestivalScene::drawSky(GraphicsContext& ctx, Size size, double /*t*/) const {
    const double w = size.width, h = size.height;
    const double s = kHorizon * h / 10;
    // Each band overlaps the next by a point, so no seam shows.
    for (std::size_t k = 0; k < kSkyBands.size(); ++k) {
        ctx.fill(Path::rect({0, static_cast<double>(k) * s, w, s + 1}), kSkyBands[k].color());
    }
    // Adds a soft warm strip, 30 points tall, just above the horizon.
    fillBlurred(ctx, 25, Path::rect({0, kHorizon * h - 30, w, 30}), Color::rgb(0.4, 0.15, 0.06, 0.12));
}

void PaperLanternFestivalScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Each star takes six draws in a fixed order, and its y falls in the top 55% of the sky.
    SplitMix64 rng = frameSeed(starSeed);
    for (int i = 0; i < 50; ++i) {
        const double x = unitDraw(rng) * w;
        const double y = kHorizon * h * unitDraw(rng) * 0.55;
        const double a = unitDraw(rng) * 0.22 + 0.08;
        const double rate = unitDraw(rng) * 1.2 + 0.4;
        const double phase = unitDraw(rng) * 6.28;
        const double r = unitDraw(rng) * 0.5 + 0.4;
        // The twinkle swings between 0.6 and 1.0 of the star's base opacity.
        const double k = std::sin(phase + rate * t) * 0.2 + 0.8;
        ctx.fill(Path::disc({x, y}, r), Color::white().opacity(a * k));
    }
}

void PaperLanternFestivalScene::drawMountains(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // Until setup has filled the ridge, there is nothing to draw.
    if (mountains_.empty()) return;
    Path ridge;
    // Ridge heights are measured up from the horizon, and the outline closes along the horizon
    // line.
    for (const MountainPt& p : mountains_) ridge.line({p.x * w, kHorizon * h - p.y * h});
    ridge.line({w, kHorizon * h});
    ridge.line({0, kHorizon * h});
    ridge.closeSubpath();
    ctx.fill(ridge, Color::rgb(0.03, 0.02, 0.05));
}

void PaperLanternFestivalScene::drawWater(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    ctx.fill(Path::rect({0, kHorizon * h, w, 0.35 * h}), Color::rgb(0.015, 0.012, 0.03));
    const Color ripple = Color::rgb(0.1, 0.07, 0.15, 0.05);
    for (int i = 0; i < 5; ++i) {
        // The five ripple lines sit at one to five sixths of the water's depth, so none lies on
        // the horizon or on the bottom edge.
        const double yi = kHorizon * h + 0.35 * h * (i + 1) / 6;
        Path line;
        for (int j = 0; j <= 30; ++j) {
            const double u = j / 30.0;
            // Each line has 31 samples over 1.5 wavelengths and is 1.2 points high. The 0.9·i
            // offset keeps the lines out of step as they drift.
            line.line({u * w, yi + std::sin(0.9 * i + (0.18 * t + u * kPi * 3)) * 1.2});
        }
        ctx.stroke(line, ripple, 0.5);
    }
}

void PaperLanternFestivalScene::drawLanterns(GraphicsContext& ctx, Size size, double t) const {
    const double h = size.height;
    for (const Lantern& l : lanterns_) {
        const double age = t - l.birth;
        const auto [X, Y, a] = pose(l, size, t);
        // Skips a lantern that is not yet born, lies above -20 or at or below the horizon, or is
        // nearly invisible. The negated comparisons also skip NaN values.
        if (!(age > 0) || !(Y > -20 && Y < kHorizon * h) || !(a > 0.01)) continue;
        const double D = flicker(l, t);
        // Warmth lifts red from 1.0 to 1.2 and green from 0.55 to 0.7.
        const double r = l.warmth * 0.2 + 1, g = l.warmth * 0.15 + 0.55;
        fillBlurred(ctx, 22, Path::disc({X, Y}, 42), Color::rgb(r, g, 0.1, a * D * 0.12));
        ctx.fill(Path::roundedRect({X - 9, Y - 12, 18, 24}, 4.8), Color::rgb(D * r, D * g, 0.1, a * 0.8));
        // The flame bobs by at most 0.48 points.
        ctx.fill(Path::disc({X, Y + std::sin(2.5 * t + l.flickerPhase) * 12 * 0.04}, 2.16),
                 Color::rgb(1.3, 1.0, 0.4, D * a * 0.6));
        ctx.draw(
            Text(std::string(l.message), Font::serif(8, Weight::light)).colored(Color::rgb(0.25, 0.12, 0.04, a * 0.85)),
            {X, Y - 1.2});
        // A 4.2-point string hangs from the body's bottom edge at Y + 12 and sways by up to 0.8
        // points.
        ctx.stroke(Path::line({X, Y + 12}, {X + std::sin(0.25 * t + l.driftPhase) * 0.8, Y + 12 + 4.2}),
                   Color::white().opacity(a * 0.08), 0.4);
    }
}

void PaperLanternFestivalScene::drawReflections(GraphicsContext& ctx, Size size, double t) const {
    const double h = size.height;
    const double L = kHorizon * h;
    for (const Lantern& l : lanterns_) {
        const double age = t - l.birth;
        const auto [X, Y, a] = pose(l, size, t);
        // The test is stricter than in drawLanterns: Y must lie inside the sky and visibility must
        // exceed 0.02.
        if (!(age > 0) || !(Y > 0 && Y < L) || !(a > 0.02)) continue;
        // A higher lantern casts its streak lower down. With h = 600 (L = 390) and Y = 156, the
        // 7-wide ellipse starts at 390 + 234·0.3 = 460.2 and is 210·0.18 = 37.8 tall.
        ctx.fill(Path::ellipse({X + std::sin(0.25 * t + l.driftPhase) * 2 - 3.5, L + (L - Y) * 0.3, 7, (h - L) * 0.18}),
                 Color::rgb(l.warmth * 0.2 + 0.8, l.warmth * 0.1 + 0.4, 0.08, a * 0.04));
    }
}

void PaperLanternFestivalScene::drawFireflies(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const FireflyData& f : fireflies_) {
        // The horizontal and vertical swings run at rates 1 and 0.6, so each firefly traces a
        // looping path.
        const double angle = f.speed * t + f.phase;
        const Point c{(f.baseX + f.orbitR * std::cos(angle)) * w,
                      (f.baseY + f.orbitR * std::sin(angle * 0.6) * 0.5) * h};
        // A pulse k from 0.2 to 1.0 sets both the radius (1.28 to 1.6) and the opacity.
        const double k = std::sin(1.2 * t + f.phase) * 0.4 + 0.6;
        ctx.fill(Path::disc(c, k * 0.4 + 1.2), Color::rgb(1.0, 0.85, 0.3, f.brightness * k * 0.3));
    }
}

void PaperLanternFestivalScene::drawReeds(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // Each reed takes six draws in a fixed order, and no value depends on t, so the reeds stand
    // still.
    SplitMix64 rng = frameSeed(reedSeed);
    const Color reed = Color::rgb(0.02, 0.02, 0.03);
    for (int i = 0; i < 20; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
        const double u4 = unitDraw(rng), u5 = unitDraw(rng), u6 = unitDraw(rng);
        const double x0 = u2 * w * 0.1;
        // u1 picks the left or right edge, and each reed stands within a tenth of the width of
        // that edge.
        const double x = u1 > 0.5 ? w - x0 : x0;
        // Bases sit up to 3 points above the horizon. Heights run from 10 to 32 and leans from
        // -2.5 to 2.5.
        const double base = kHorizon * h + u3 * -3;
        const double H = u4 * 22 + 10;
        const double lean = (u5 - 0.5) * 5;
        Path stem;
        stem.move({x, base});
        stem.quadCurve({x + lean, base - H}, {x + lean * 0.5, base - H * 0.5});
        ctx.stroke(stem, reed, u6 * 0.4 + 0.7);
    }
}

}  // namespace quelm
