/*
 * Draws five coloured line segments whose two end points each follow their own sine curves, with
 * 70 twinkling stars behind them and a vignette and scanlines on top. setup draws every ribbon and
 * star value from one stream seeded with `seed`, so the layout is fixed for that seed. Each frame,
 * strokeRibbon recomputes a segment at 28 past moments from its stored frequencies and phases, so
 * the trail needs no stored history. A tap appends a TapBurst, which is drawn the same way with a
 * strength that fades to zero over five seconds.
 */
#include "scenes/sky/MystifyScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Cyan, rose, gold, green, violet.
constexpr std::array<RgbEntry, 5> kPalette{{
    {0.2, 0.85, 0.9},
    {0.95, 0.35, 0.5},
    {1.0, 0.82, 0.22},
    {0.35, 0.88, 0.45},
    {0.65, 0.4, 0.95},
}};

// The wandering end points of one ribbon at time t: each coordinate stays within 5%..95%.
struct Motion {
    double fax, fay, pax, pay, fbx, fby, pbx, pby;
};

// One ribbon: its 28 trail positions, newest first, each stroked twice (a wide glow, then the line).
void strokeRibbon(GraphicsContext& ctx, Size size, double t, const Motion& m, Color colour, double strength) {
    static const StrokeStyle glow{.width = 5, .cap = LineCap::round};
    static const StrokeStyle line{.width = 1.5, .cap = LineCap::round};
    // Copy j shows the segment as it was j * trailStep seconds ago and fades linearly: j = 0 is at
    // full strength and j = 27 at 1/28, so the trail spans 27 * 0.045 = 1.215 seconds.
    for (int j = 0; j < MystifyScene::trailCount; ++j) {
        const double tj = t - MystifyScene::trailStep * j;
        const double fade = 1.0 - static_cast<double>(j) / MystifyScene::trailCount;
        const Point a{(0.45 * std::sin(m.pax + m.fax * tj) + 0.5) * size.width,
                      (0.45 * std::sin(m.pay + m.fay * tj) + 0.5) * size.height};
        const Point b{(0.45 * std::sin(m.pbx + m.fbx * tj) + 0.5) * size.width,
                      (0.45 * std::sin(m.pby + m.fby * tj) + 0.5) * size.height};
        const Path segment = Path::line(a, b);
        // Glow and line both scale by fade and by strength, which lets a fading burst reuse this
        // routine; at strength 0 both strokes have zero opacity.
        ctx.stroke(segment, colour.opacity(0.25 * fade * strength), glow);
        ctx.stroke(segment, colour.opacity(0.85 * fade * strength), line);
    }
}

}  // namespace

MystifyScene::MystifyScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

// Values are drawn in a fixed order, eight per ribbon in palette order and then four per star, so
// changing a count or the order shifts every later value.
void MystifyScene::setup() {
    SplitMix64 rng(seed);
    std::vector<RibbonData> ribbons;
    for (const RgbEntry& c : kPalette) {
        RibbonData r{};
        // Each frequency gets an offset so no end stands nearly still: x runs 0.25 to 0.7 and y
        // 0.2 to 0.7 radians per second.
        r.fax = 0.25 + rangeDraw(rng, 0, 0.45);
        r.fay = 0.2 + rangeDraw(rng, 0, 0.5);
        r.pax = rangeDraw(rng, 0, kTau);
        r.pay = rangeDraw(rng, 0, kTau);
        r.fbx = 0.25 + rangeDraw(rng, 0, 0.45);
        r.fby = 0.2 + rangeDraw(rng, 0, 0.5);
        r.pbx = rangeDraw(rng, 0, kTau);
        r.pby = rangeDraw(rng, 0, kTau);
        r.r = c.r;
        r.g = c.g;
        r.b = c.b;
        ribbons.push_back(r);
    }
    std::vector<StarData> stars;
    for (int i = 0; i < 70; ++i) {
        StarData s{};
        s.x = rangeDraw(rng, 0, 1);
        s.y = rangeDraw(rng, 0, 1);
        s.brightness = rangeDraw(rng, 0.08, 0.4);
        s.rate = rangeDraw(rng, 0.4, 2);
        stars.push_back(s);
    }
    // Built in locals and moved in at the end, so a repeated setup replaces the records rather
    // than appending to them.
    ribbons_ = std::move(ribbons);
    stars_ = std::move(stars);
}

void MystifyScene::handleTap() {
    // Seeded from the count, so every live copy of the scene makes the same burst.
    SplitMix64 rng(static_cast<std::uint64_t>(interaction.tapCount()) + 9595);
    // The colour is the stream's first draw, so it is fixed by the tap count alone.
    const RgbEntry& c = kPalette[pickIndex(rng, kPalette.size())];
    TapBurst burst{};
    burst.birth = elapsed();
    // Burst frequencies start higher than the ribbons' (x 0.4 to 1.0, y 0.35 to 0.9), so a burst
    // moves faster than the ribbons.
    burst.fax = 0.4 + rangeDraw(rng, 0, 0.6);
    burst.fay = 0.35 + rangeDraw(rng, 0, 0.55);
    burst.fbx = 0.4 + rangeDraw(rng, 0, 0.6);
    burst.fby = 0.35 + rangeDraw(rng, 0, 0.55);
    burst.pax = rangeDraw(rng, 0, kTau);
    burst.pay = rangeDraw(rng, 0, kTau);
    burst.pbx = rangeDraw(rng, 0, kTau);
    burst.pby = rangeDraw(rng, 0, kTau);
    burst.r = c.r;
    burst.g = c.g;
    burst.b = c.b;
    tapBursts_.push_back(burst);
    // Keeps only bursts born less than six seconds before the new one; pruning runs only on a tap,
    // so a spent burst stays in the list until the next tap. Example: bursts born at 1 and 4 and a
    // tap at 8 keep 4 and the new one and drop 1.
    std::erase_if(tapBursts_, [&](const TapBurst& b) { return !(burst.birth - b.birth < 6); });
}

// Painted back to front: backdrop, stars, ribbons, bursts, then vignette and scanlines over
// everything.
void MystifyScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackdrop(ctx, size);
    drawStars(ctx, size, t);
    drawRibbons(ctx, size, t);
    drawTapBursts(ctx, size, t);
    drawVignette(ctx, size);
    drawScanlines(ctx, size);
}

void MystifyScene::drawBackdrop(GraphicsContext& ctx, Size size) const {
    ctx.fill(Path::rect({0, 0, size.width, size.height}), Color::rgb(0.012, 0.012, 0.04));
}

void MystifyScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    const Color starColour = Color::rgb(0.65, 0.7, 0.85);
    for (const StarData& s : stars_) {
        // Brighter stars are drawn larger: diameters run from 1.08 to 1.4 points.
        const double d = s.brightness + 1;
        // Twinkle stays between 0.3 and 1, so a star dims but never vanishes.
        const double twinkle = (0.5 * std::sin(s.rate * t) + 0.5) * 0.7 + 0.3;
        ctx.fill(discOfDiameter({s.x * size.width, s.y * size.height}, d), starColour.opacity(s.brightness * twinkle));
    }
}

void MystifyScene::drawRibbons(GraphicsContext& ctx, Size size, double t) const {
    for (const RibbonData& r : ribbons_) {
        strokeRibbon(ctx, size, t, {r.fax, r.fay, r.pax, r.pay, r.fbx, r.fby, r.pbx, r.pby}, Color::rgb(r.r, r.g, r.b),
                     1);
    }
}

void MystifyScene::drawTapBursts(GraphicsContext& ctx, Size size, double t) const {
    for (const TapBurst& b : tapBursts_) {
        const double age = t - b.birth;
        // Bursts five seconds old or more are skipped here, although handleTap can keep them in
        // the list up to six seconds before the newest tap.
        if (!(age < 5)) continue;
        // Strength falls linearly from 1 at birth to 0 at five seconds; age 2 gives 0.6.
        const double k = std::max(0.0, 1 - age / 5);
        strokeRibbon(ctx, size, t, {b.fax, b.fay, b.pax, b.pay, b.fbx, b.fby, b.pbx, b.pby}, Color::rgb(b.r, b.g, b.b),
                     k);
    }
}

void MystifyScene::drawVignette(GraphicsContext& ctx, Size size) const {
    const double m = std::min(size.width, size.height);
    // Clear within 0.32 of the shorter side, darkening to 45% black at 0.78 of it, so the corners
    // of a wide canvas are the darkest.
    ctx.fill(Path::rect({0, 0, size.width, size.height}),
             Shading::radial(Gradient{Color::clear(), Color::clear(), Color::black().opacity(0.45)},
                             {size.width / 2, size.height / 2}, 0.32 * m, 0.78 * m));
}

void MystifyScene::drawScanlines(GraphicsContext& ctx, Size size) const {
    fillScanlines(ctx, size, Color::black().opacity(0.04));
}

}  // namespace quelm
