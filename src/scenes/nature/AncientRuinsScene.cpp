/*
 * Draws ruins under a night sky in eight passes painted back to front: a gradient sky with stars,
 * aurora ribbons, a mountain ridge, seven pillars on a ground band, drifting mist, fireflies, tap
 * bursts and golden dust. Only the fireflies are stored; setup makes them from the fixed seed. The
 * stars, ridge, rubble and dust are redrawn each frame from generators that frameSeed returns for
 * fixed arguments. A tap with a location appends a FlyBurst under burstCap. drawBursts draws each
 * burst younger than burstLifetime, rebuilding its flies from the burst's birth time every frame.
 */
#include "scenes/nature/AncientRuinsScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Width and height are in points and do not scale with the canvas. A broken pillar is drawn at
// 0.55 of its height, with no capital or flutes.
struct Pillar {
    double x;  // fraction of W
    double width, height;
    bool intact;
};

// Seven pillars from left to right. The two lintels in drawRuins span the pillar centres at
// 0.10–0.35 and 0.50–0.78.
constexpr std::array<Pillar, 7> kPillars{{
    {0.10, 28, 200, true},
    {0.22, 24, 170, false},
    {0.35, 30, 220, true},
    {0.50, 26, 185, true},
    {0.65, 28, 210, false},
    {0.78, 24, 175, true},
    {0.90, 26, 195, false},
}};

// Brighter than white: the ribbons glow through the blur.
constexpr std::array<RgbEntry, 5> kAuroraColours{{
    {0.2, 1.4, 0.6},
    {0.3, 0.8, 1.5},
    {0.6, 0.3, 1.4},
    {0.15, 1.6, 0.7},
    {0.4, 1.2, 0.9},
}};

// Lit and shaded stone tones; each pillar shades from stone on its left to shade on its right.
Color stone() { return Color::rgb(0.13, 0.12, 0.15); }
Color shade() { return Color::rgb(0.09, 0.09, 0.11); }

}  // namespace

AncientRuinsScene::AncientRuinsScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// Fifty fireflies. Their base positions and wander are fractions of the canvas (x 0.05–0.95, y
// 0.3–0.85), so they rescale with it.
void AncientRuinsScene::setup() {
    SplitMix64 rng(seed);
    std::vector<Firefly> fireflies;
    for (int i = 0; i < 50; ++i) {
        Firefly f{};
        f.bx = rangeDraw(rng, 0.05, 0.95);
        f.by = rangeDraw(rng, 0.3, 0.85);
        f.wander = rangeDraw(rng, 0.02, 0.07);
        f.speed = rangeDraw(rng, 0.2, 0.6);
        f.phase = rangeDraw(rng, 0, kTau);
        f.brightness = rangeDraw(rng, 0.4, 1.0);
        fireflies.push_back(f);
    }
    fireflies_ = std::move(fireflies);
}

void AncientRuinsScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    // A tap without a location adds nothing.
    if (!location) return;
    // ids_.next() gives each burst its own id.
    appendCapped(bursts_, FlyBurst{ids_.next(), location->x, location->y, elapsed()}, burstCap);
}

// Each bank starts 0.2W further along and moves left at 6 points per second. The position is
// wrapped with a period of W + 300 and shifted 150 points left. With W = 1000, a bank repeats
// about every 1300/6 ≈ 217 s.
double AncientRuinsScene::mistLeftEdge(int i, double W, double t) {
    const double period = W + 300;
    return wrap(2 * W + 0.2 * i * W - 6 * t, period) - 150;
}

// The mist is drawn after the ruins, so it lies over the pillar bases; the bursts and dust come
// last.
void AncientRuinsScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawAurora(ctx, size, t);
    drawMountains(ctx, size);
    drawRuins(ctx, size, t);
    drawMist(ctx, size, t);
    drawFireflies(ctx, size, t);
    drawBursts(ctx, size, t);
    drawGoldenDust(ctx, size, t);
}

void AncientRuinsScene::drawSky(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // Shifts the first stop's red and the second stop's green by ±0.02, over about 524 s.
    const double s = 0.02 * std::sin(0.012 * t);
    const Gradient sky{Color::rgb(0.02 + s, 0.03, 0.12), Color::rgb(0.04, 0.05 + s, 0.18), Color::rgb(0.05, 0.06, 0.14),
                       Color::rgb(0.04, 0.05, 0.08)};
    ctx.fill(Path::rect({0, 0, W, H}), Shading::linear(sky, {0, 0}, {0, H}));

    // Each star takes six draws in a fixed order. The stars sit in the upper half, are 0.3 to 1.9
    // points across, and twinkle by ±20% of their base opacity.
    SplitMix64 rng = frameSeed(42);
    for (int i = 0; i < 150; ++i) {
        const double x = W * unitDraw(rng);
        const double y = 0.5 * H * unitDraw(rng);
        const double d = 0.3 + 1.6 * unitDraw(rng);
        const double base = 0.2 + 0.5 * unitDraw(rng);
        const double rate = 0.3 + unitDraw(rng);
        const double phase = kTau * unitDraw(rng);
        ctx.fill(discOfDiameter({x, y}, d), Color::white().opacity(base * (0.8 + 0.2 * std::sin(rate * t + phase))));
    }
}

void AncientRuinsScene::drawAurora(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // N is the width in whole points; the ribbons are sampled every 4 points.
    const int N = static_cast<int>(W);
    blurredLayer(ctx, 55, [&](GraphicsContext& layer) {
        layer.opacity = 0.45;
        for (int i = 0; i < 5; ++i) {
            // l shifts each ribbon's phase by 0.7 rad. The lower edge uses l + 0.5 and is centred
            // 0.1H below the upper edge, so the band's thickness changes as the two waves drift
            // apart.
            const double l = 0.7 * i;
            auto upper = [&](double x) {
                return 0.14 * H + 0.07 * H * std::sin(0.12 * t + l + 3 * kPi * x / W) +
                       0.035 * H * std::sin(0.08 * t + 2 * l + 5 * kPi * x / W);
            };
            auto lower = [&](double x) {
                return 0.24 * H + 0.07 * H * std::sin(0.12 * t + (l + 0.5) + 3 * kPi * x / W) +
                       0.035 * H * std::sin(0.08 * t + 2 * (l + 0.5) + 5 * kPi * x / W);
            };
            Path ribbon;
            ribbon.move({0, upper(0)});
            // The path runs forward along the upper edge and back along the lower edge, then
            // closes into one filled band.
            for (int x = 4; x <= N; x += 4) ribbon.line({double(x), upper(x)});
            for (int x = N; x >= 0; x -= 4) ribbon.line({double(x), lower(x)});
            ribbon.closeSubpath();
            layer.fill(ribbon, kAuroraColours[static_cast<std::size_t>(i)].color());
        }
    });
}

void AncientRuinsScene::drawMountains(GraphicsContext& ctx, Size size) const {
    const double W = size.width, H = size.height;
    SplitMix64 rng = frameSeed(111);
    Path ridge;
    ridge.move({0, 0.55 * H});
    // One peak every 8 points up to W, each between 0.41H and 0.55H. The k-th peak takes the k-th
    // draw, so widening the canvas adds peaks on the right without moving the earlier ones.
    for (int k = 0;; ++k) {
        const double x = 8.0 * k;
        if (x > W) break;
        ridge.line({x, 0.55 * H - 0.14 * H * unitDraw(rng)});
    }
    ridge.line({W, 0.55 * H});
    ridge.line({W, H});
    ridge.line({0, H});
    ridge.closeSubpath();
    ctx.fill(ridge, Color::rgb(0.03, 0.04, 0.06));
}

void AncientRuinsScene::drawRuinsGround(GraphicsContext& ctx, Size size, double g) const {
    const double W = size.width, H = size.height;
    ctx.fill(Path::rect({0, g, W, H - g}),
             Shading::linear({Color::rgb(0.05, 0.06, 0.07), Color::rgb(0.03, 0.04, 0.05)}, {0, g}, {0, H}));
}

// The time argument is unused, so the ruins are static; the ground line g is at 0.72H.
void AncientRuinsScene::drawRuins(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width;
    const double g = 0.72 * size.height;
    drawRuinsGround(ctx, size, g);

    const Color flute = Color::black().opacity(0.08);
    for (const Pillar& pillar : kPillars) {
        const double cx = pillar.x * W;
        const double w = pillar.width;
        // For example, the second pillar is broken and stands 0.55·170 = 93.5 points tall.
        const double hh = pillar.intact ? pillar.height : 0.55 * pillar.height;
        const double top = g - hh;
        // Lit from the left.
        ctx.fill(Path::rect({cx - w / 2, top, w, hh}),
                 Shading::linear({stone(), shade()}, {cx - w / 2, top}, {cx + w / 2, top}));
        if (pillar.intact) {
            // The capital is 10 points wider than the shaft and 10 points tall, resting on the
            // shaft's top.
            ctx.fill(Path::rect({cx - (w + 10) / 2, top - 10, w + 10, 10}), stone());
            for (const double f : {cx - 0.3 * w, cx, cx + 0.3 * w}) ctx.stroke(Path::line({f, top}, {f, g}), flute, 1);
        }
        // A plinth 6 points wider than the shaft and 6 points tall, sitting on the ground line.
        ctx.fill(Path::rect({cx - (w + 6) / 2, g - 6, w + 6, 6}), shade());
    }

    // The lintels sit at fixed heights above g. The first runs from 10 points left of the 0.10
    // pillar centre to 10 points past the 0.35 centre; the second does the same from 0.50 to 0.78.
    ctx.fill(Path::rect({0.1 * W - 10, g - 234, 0.25 * W + 20, 14}), stone());
    ctx.fill(Path::rect({0.5 * W - 10, g - 199, 0.28 * W + 20, 14}), stone());

    SplitMix64 rng = frameSeed(777);
    const Color rubble = shade().opacity(0.5);
    // Twelve rubble ellipses, each starting 5 to 23 points below the ground line.
    for (int i = 0; i < 12; ++i) {
        const double x = W * unitDraw(rng);
        const double y = g + 5 + 18 * unitDraw(rng);
        const double width = 4 + 10 * unitDraw(rng);
        const double height = 3 + 5 * unitDraw(rng);
        ctx.fill(Path::ellipse({x, y, width, height}), rubble);
    }
}

void AncientRuinsScene::drawMist(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        layer.opacity = 0.18;
        // Five banks, each 45 points tall and 205 to 295 points wide, bob ±15 points around 0.68H
        // under a shared 0.18 opacity.
        for (int i = 0; i < 5; ++i) {
            layer.fill(Path::ellipse({mistLeftEdge(i, W, t), 0.68 * H + 15 * std::sin(0.15 * t + i),
                                      250 + 45 * std::sin(0.1 * t + 2 * i), 45}),
                       Color::white());
        }
    });
}

void AncientRuinsScene::drawFireflies(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    struct Spot {
        Point at;
        double strength;
    };
    std::vector<Spot> spots;
    spots.reserve(fireflies_.size());
    // Positions and strengths are computed once into spots, so the blurred halo and the sharp core
    // use the same values.
    for (const Firefly& f : fireflies_) {
        const Point at{(f.bx + f.wander * std::sin(f.speed * t + f.phase)) * W,
                       (f.by + 0.5 * f.wander * std::cos(f.phase + 0.7 * f.speed * t)) * H};
        // Strength drops to 0 at the trough of a pulse about 3.5 s long.
        spots.push_back({at, f.brightness * (0.5 + 0.5 * std::sin(1.8 * t + f.phase))});
    }
    const Color light = Color::rgb(1.4, 1.35, 0.55);
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        // A 20-point halo at 0.35 of the strength; after it, a 4-point core at 0.9 is drawn on the
        // main canvas.
        for (const Spot& s : spots) layer.fill(discOfDiameter(s.at, 20), light.opacity(s.strength * 0.35));
    });
    for (const Spot& s : spots) ctx.fill(discOfDiameter(s.at, 4), light.opacity(s.strength * 0.9));
}

void AncientRuinsScene::drawBursts(GraphicsContext& ctx, Size, double t) const {
    for (const FlyBurst& burst : bursts_) {
        const double age = t - burst.birth;
        // Bursts at or past burstLifetime are skipped here but stay in bursts_.
        if (age < burstLifetime) drawBurst(ctx, burst, age);
    }
}

void AncientRuinsScene::drawBurst(GraphicsContext& ctx, const FlyBurst& burst, double A) const {
    // q grows with age at 1/7 per second and scales the glow's radius and blur as well as the
    // ring.
    const double q = A / 7;
    const double bx = burst.x, by = burst.y;

    // gamma rises to 1 over 0.4 s, then falls linearly to 0 at 3.4 s; after that the glow layer is
    // skipped.
    const double gamma = A < 0.4 ? A / 0.4 : 1 - (A - 0.4) / 3;
    if (gamma > 0) {
        blurredLayer(ctx, 40 + 50 * q, [&](GraphicsContext& layer) {
            const double R = 40 + 120 * q;
            const Gradient glow{Color::rgb(1.5, 1.2, 0.5, 0.2 * gamma), Color::rgb(1.2, 0.9, 0.3, 0.08 * gamma),
                                Color::clear()};
            layer.fill(Path::ellipse({bx - R, by - 0.7 * R, 2 * R, 1.4 * R}), Shading::radial(glow, {bx, by}, 0, R));
        });
    }

    // Flies whose twinkle hides them show nothing; a layer with none visible is skipped.
    const std::vector<Fly> flies = burstFlies(burst, A);
    if (std::any_of(flies.begin(), flies.end(), [](const Fly& fly) { return fly.opacity > 0; })) {
        blurredLayer(ctx, 5, [&](GraphicsContext& layer) {
            const Color light = Color::rgb(1.4, 1.3, 0.5);
            for (const Fly& fly : flies) {
                if (fly.opacity > 0) layer.fill(Path::disc(fly.center, fly.radius), light.opacity(fly.opacity));
            }
        });
    }

    if (q <= 0) return;  // a ring of radius 0 shows nothing
    blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
        // The ring grows toward 180 by 108 as q nears 1, fading with 1 - q. At A = 3.5, q = 0.5
        // gives a 90-by-54 ring at opacity 0.075.
        const double o = 1 - q;
        layer.stroke(Path::ellipse({bx - 90 * q, by - 54 * q, 180 * q, 108 * q}), Color::rgb(1.3, 1.1, 0.5, 0.15 * o),
                     1.5);
    });
}

// A fresh generator on the burst's birth time keeps the flies identical from frame to frame. Each
// fly takes seven draws before its life check and an eighth only while alive, so once one fly
// expires, every later fly in the burst gets different values.
std::vector<AncientRuinsScene::Fly> AncientRuinsScene::burstFlies(const FlyBurst& burst, double A) {
    std::vector<Fly> flies;
    SplitMix64 rng(tapSeed(burst.birth));
    // Twenty-two candidate flies. The index k is stored, so a fly keeps its number when earlier
    // flies are dropped.
    for (int k = 0; k < 22; ++k) {
        const double theta = kTau * unitDraw(rng);
        const double spread = 0.3 + 0.6 * unitDraw(rng);
        const double rise = 8 + 15 * unitDraw(rng);
        const double phi = kPi * unitDraw(rng);
        const double sway = 8 + 15 * unitDraw(rng);
        const double z = 2 + 2.5 * unitDraw(rng);
        const double life = 3.5 + 3 * unitDraw(rng);
        if (A >= life) continue;
        const double u8 = unitDraw(rng);
        const double p = A / life;
        // Fade climbs over the first 15% of the life, then falls linearly to 0.
        const double f = p < 0.15 ? p / 0.15 : std::max(0.0, 1 - (p - 0.15) / 0.85);
        // Over their life, flies move out up to 100·spread in any direction, squashed vertically
        // by half, while rising at rise points per second. Spread 0.6, life 5 and A 2.5 give d =
        // 30.
        const double d = 100 * spread * p;
        const double E = std::sin(2 * phi + (3 + 2 * u8) * A);
        const Point center{burst.x + d * std::cos(theta) + sway * std::sin(0.8 * A + 2 * phi),
                           burst.y + 0.5 * d * std::sin(theta) - rise * A};
        // A twinkle at or below 0.2 hides a fly, but its radius keeps a floor of 0.3·z·f.
        const double e = E > 0.2 ? E : 0;
        flies.push_back({k, center, std::max(E, 0.3) * z * f, e * 0.55 * f});
    }
    return flies;
}

void AncientRuinsScene::drawGoldenDust(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    SplitMix64 rng = frameSeed(666);
    const Color gold = Color::rgb(1.2, 1.05, 0.5);
    // Twenty-five motes, four draws each. Their x drifts right at 0.003 to 0.011 of the width per
    // second, and fmod wraps it back within one width.
    for (int i = 0; i < 25; ++i) {
        const double u1 = unitDraw(rng);
        const double u2 = unitDraw(rng);
        const double u3 = unitDraw(rng);
        const double psi = kTau * unitDraw(rng);
        const double m = std::fmod(u1 + (0.003 + 0.008 * u3) * t + 0.02 * std::sin(0.3 * t + psi), 1.0);
        const Point c{m * W, (0.2 + 0.7 * u2) * H + 15 * std::cos(0.4 * t + psi)};
        ctx.fill(discOfDiameter(c, 4), gold.opacity(0.35 * (0.6 + 0.4 * std::sin(0.7 * t + psi))));
    }
}

}  // namespace quelm
