/*
 * Builds a deep-sea view: setup draws marine snow, jellies, seafloor peaks and faint specks from a
 * fixed seed, and each frame paints them back to front as functions of scene time. A click stores
 * a bioluminescent flash with a seed fixed at the click, so flashParticles rebuilds the same
 * tendrils and motes for it every frame. Glows and halos are drawn inside blurred layers, while
 * the crisp shapes go straight onto the canvas.
 */
#include "scenes/nature/DeepOceanScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Marine snow by depth layer (far, middle, near): fainter and slower further away.
constexpr std::array<double, 3> kLayerOpacity{0.3, 0.6, 1.0};
// Multiplies each layer's rise speed, so the near snow moves 2.5 times faster than the far snow.
constexpr std::array<double, 3> kLayerSpeed{0.6, 1.0, 1.5};

// Clamping maps any stored layer onto the three table entries.
std::size_t layerIndex(std::int64_t layer) { return static_cast<std::size_t>(std::clamp<std::int64_t>(layer, 0, 2)); }

}  // namespace

DeepOceanScene::DeepOceanScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

void DeepOceanScene::setup() {
    // The fixed seed and the fixed order of draws give the same scene on every setup.
    SplitMix64 rng(seed);
    auto r = [&rng](double lo, double hi) { return rangeDraw(rng, lo, hi); };

    std::vector<Particle> particles;
    for (int i = 0; i < 160; ++i) {
        Particle p{};
        p.x = r(0, 1);
        p.baseY = r(0, 1);
        p.size = r(0.8, 5);
        p.speed = r(0.005, 0.025);
        p.brightness = r(0.2, 1);
        p.hue = r(0.45, 0.7);
        p.phase = r(0, kTau);
        // The first 50 particles are far, the next 60 middle and the last 50 near, so the near
        // layer is drawn last, on top.
        p.layer = i < 50 ? 0 : (i < 110 ? 1 : 2);
        particles.push_back(p);
    }
    std::vector<Jelly> jellies;
    for (int i = 0; i < 8; ++i) {
        Jelly j{};
        j.x = r(0.08, 0.92);
        j.baseY = r(0.15, 0.75);
        j.size = r(25, 85);
        j.speed = r(0.002, 0.008);
        j.phase = r(0, kTau);
        j.hue = r(0.5, 0.9);
        j.tents = intRangeDraw(rng, 5, 9);
        jellies.push_back(j);
    }
    std::vector<SeafloorPeak> seafloor;
    // 20 peaks spaced evenly from exactly 0 to exactly 1 of the width.
    for (int j = 0; j < 20; ++j) seafloor.push_back({j / 19.0, r(0.02, 0.08)});
    std::vector<DeepSpeck> specks;
    for (int i = 0; i < 25; ++i) {
        DeepSpeck s{};
        s.x = r(0, 1);
        s.y = r(0.6, 0.95);
        s.size = r(0.5, 1.5);
        s.phase = r(0, kTau);
        s.rate = r(0.3, 0.9);
        specks.push_back(s);
    }
    particles_ = std::move(particles);
    jellies_ = std::move(jellies);
    seafloor_ = std::move(seafloor);
    deepSpecks_ = std::move(specks);
}

void DeepOceanScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    const double birth = elapsed();
    // The flash keeps its own seed, taken from its birth time.
    appendCapped(flashes_, BioFlash{ids_.next(), location->x, location->y, birth, tapSeed(birth)}, flashCap);
}

Point DeepOceanScene::particlePosition(const Particle& p, double t) {
    const double fs = kLayerSpeed[layerIndex(p.layer)];
    // Snow rises (y shrinks) and wraps; the fractional part keeps y in 0..1. Example: baseY 0.1,
    // speed 0.01, near layer, t = 10 gives rise -0.05 and y = 0.95.
    const double rise = p.baseY - p.speed * fs * t;
    double w = rise - std::floor(rise);
    if (w >= 1) w = 0;  // a tiny negative value rounds up to 1; it belongs at the bottom edge's start
    return {p.x + 0.025 * std::sin(0.2 * t + p.phase), w};
}

double DeepOceanScene::flashGlow(double a) {
    // The first pulse peaks at 1 at 0.5 s and fades to 0 at 3 s. A second, weaker pulse rises to
    // 0.5 between 1.5 and 2 s and fades by 4 s. Example: a = 2.5 gives max(0.2, 0.375) = 0.375.
    const double g1 = a < 0.5 ? 2 * a : std::max(0.0, 1 - (a - 0.5) / 2.5);
    double g2 = 0;
    if (a > 1.5 && a < 2)
        g2 = a - 1.5;
    else if (a >= 2 && a <= 4)
        g2 = 0.5 * (1 - (a - 2) / 2);
    return std::max(g1, g2);
}

// Back to front: background, light, floor, then the moving creatures and flashes on top.
void DeepOceanScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBG(ctx, size, t);
    drawRays(ctx, size, t);
    drawSeafloor(ctx, size, t);
    drawDeepSpecks(ctx, size, t);
    drawCurrents(ctx, size, t);
    drawParticles(ctx, size, t);
    drawJellies(ctx, size, t);
    drawFlashes(ctx, size, t);
}

void DeepOceanScene::drawBG(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // A slow breath of plus or minus 0.02 with a period of about 314 s.
    const double s = 0.02 * std::sin(0.02 * t);
    // The first stop's red goes slightly negative for half of each breath; the extended colour keeps it.
    const Gradient gradient{Color::rgb(s, 0.02, 0.1), Color::rgb(0, 0.04 + s, 0.18), Color::rgb(0, 0.03, 0.12),
                            Color::rgb(0, 0.01, 0.04)};
    // The gradient runs diagonally from the top-left toward 0.3W at the bottom.
    ctx.fill(Path::rect({0, 0, W, H}), Shading::linear(gradient, {0, 0}, {0.3 * W, H}));
}

void DeepOceanScene::drawRays(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    blurredLayer(ctx, 35, [&](GraphicsContext& layer) {
        for (int i = 0; i < 6; ++i) {
            const double cx = (0.15 + 0.13 * i) * W + 40 * std::sin(0.15 * t + 1.3 * i);
            // Trapezoid rays start just above the top edge, widen down to 0.65H and sway by up to
            // 40 points.
            const std::array<Point, 4> ray{{{cx - 15, -10}, {cx + 15, -10}, {cx + 70, 0.65 * H}, {cx - 70, 0.65 * H}}};
            layer.fill(Path::polygon(ray), Color::rgb(0.08, 0.25, 0.45, 0.04 + 0.01 * std::sin(0.1 * t + 0.7 * i)));
        }
    });
}

void DeepOceanScene::drawSeafloor(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // The floor sits at 0.92H, with each peak rising above it and bobbing by 3 points.
    const double F = 0.92 * H;
    Path floor;
    floor.move({0, H});
    for (const SeafloorPeak& peak : seafloor_)
        floor.line({peak.x * W, F - peak.height * H + 3 * std::sin(0.05 * t + 6 * peak.x)});
    floor.line({W, H});
    floor.closeSubpath();
    ctx.fill(floor, Color::rgb(0.01, 0.015, 0.03, 0.8));

    blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
        const Color glow = Color::hsb(0.55, 0.6, 0.8, 0.06);
        for (const SeafloorPeak& peak : seafloor_) {
            // Only peaks taller than 0.05 of the height get a glow.
            if (peak.height > 0.05) layer.fill(Path::ellipse({peak.x * W - 8, F - peak.height * H - 4, 16, 8}), glow);
        }
    });
}

void DeepOceanScene::drawDeepSpecks(GraphicsContext& ctx, Size size, double t) const {
    for (const DeepSpeck& speck : deepSpecks_) {
        const double v = std::sin(speck.phase + speck.rate * t);
        // A speck shows only while its sine is above 0.05; otherwise it is skipped.
        if (v < 0 || !(0.2 * v > 0.01)) continue;
        const Point c{speck.x * size.width + 5 * std::sin(0.1 * t + speck.phase), speck.y * size.height};
        ctx.fill(Path::disc(c, speck.size), Color::hsb(0.52, 0.6, 1.2, 0.2 * v));
    }
}

void DeepOceanScene::drawCurrents(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
        layer.opacity = 0.04;
        const Color colour = Color::hsb(0.55, 0.5, 0.8);
        for (int i = 0; i < 4; ++i) {
            const double y0 = (0.2 + 0.2 * i) * H;
            Path current;
            current.move({-20, y0});
            // Samples every 10 points from 0 until past W + 20, so the stroke's ends lie off
            // screen.
            for (int k = 0;; ++k) {
                const double x = 10.0 * k;
                if (x > W + 20) break;
                current.line({x, y0 + 30 * std::sin(2 * i + 0.2 * t + 0.005 * x)});
            }
            layer.stroke(current, colour, 20);
        }
    });
}

void DeepOceanScene::drawParticles(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    struct Spot {
        Point center;
        double diameter;
        Color colour;  // opacity still to apply
        double strength;
    };
    std::vector<Spot> spots;
    // Discs are drawn at once; halos are collected so all of them can go into a single blurred
    // layer.
    spots.reserve(particles_.size());
    for (const Particle& p : particles_) {
        const double fo = kLayerOpacity[layerIndex(p.layer)];
        const Point at = particlePosition(p, t);
        // q pulses between 0.4 and 1.0 and scales size, opacity and halo.
        const double q = 0.7 + 0.3 * std::sin(p.phase + t);
        const double D = p.size * (0.8 + 0.3 * q);
        const Color colour = Color::hsb(p.hue, 0.7, 1.3);
        const Point center{at.x * W, at.y * H};
        ctx.fill(discOfDiameter(center, D), colour.opacity(0.6 * p.brightness * q * fo));
        spots.push_back({center, D, colour, p.brightness * q * fo});
    }
    blurredLayer(ctx, 6, [&](GraphicsContext& layer) {
        for (const Spot& s : spots) {
            // Only snow wider than 3 points gets a halo, four times its diameter.
            if (s.diameter > 3)
                layer.fill(discOfDiameter(s.center, 4 * s.diameter), s.colour.opacity(0.1 * s.strength));
        }
    });
}

void DeepOceanScene::drawJellies(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    struct Pose {
        double cx, cy, pulse;
        Color colour;
    };
    // Poses are computed once, so the blurred glow and the crisp body use the same position and
    // pulse.
    std::vector<Pose> poses;
    poses.reserve(jellies_.size());
    for (const Jelly& j : jellies_) {
        const double a = j.speed * t;
        poses.push_back({(j.x + 0.06 * std::sin(j.phase + 5 * a)) * W, (j.baseY + 0.04 * std::sin(j.phase + 3 * a)) * H,
                         0.5 + 0.5 * std::sin(0.6 * t + j.phase), Color::hsb(j.hue, 0.5, 0.85)});
    }

    blurredLayer(ctx, 25, [&](GraphicsContext& layer) {
        for (std::size_t i = 0; i < jellies_.size(); ++i) {
            const double s = jellies_[i].size;
            const Pose& p = poses[i];
            layer.fill(Path::ellipse({p.cx - 0.8 * s, p.cy - 0.5 * s, 1.6 * s, s}),
                       p.colour.opacity(0.12 * p.pulse * (0.25 + 0.25 * p.pulse)));
        }
    });

    for (std::size_t i = 0; i < jellies_.size(); ++i) {
        const Jelly& j = jellies_[i];
        const Pose& p = poses[i];
        // Each jelly is its own unblurred group at an opacity; drawing its parts straight onto the
        // canvas at that opacity composites to the same picture without an extra buffer.
        GraphicsContext jelly = ctx;
        // The group opacity follows the pulse, from 0.25 to 0.5.
        jelly.opacity = ctx.opacity * (0.25 + 0.25 * p.pulse);
        const double Q = 0.9 + 0.1 * std::sin(0.8 * t + j.phase);
        const double w = j.size * Q;
        const double h = 0.55 * j.size * (1.1 - 0.1 * Q);

        const Gradient bell{p.colour.opacity(0.6), p.colour.opacity(0.2), p.colour.opacity(0.05)};
        jelly.fill(Path::ellipse({p.cx - w / 2, p.cy - h / 2, w, h}),
                   Shading::radial(bell, {p.cx, p.cy - 0.1 * h}, 0, w / 2));
        jelly.fill(Path::ellipse({p.cx - 0.25 * w, p.cy - 0.2 * h, 0.5 * w, 0.4 * h}),
                   Color::rgb(0.7, 1.4, 1.6, 0.12 * p.pulse));

        const std::int64_t n = j.tents;
        const double y0 = p.cy + 0.2 * h;
        const Color tentacle = p.colour.opacity(0.3);
        for (std::int64_t k = 0; k < n; ++k) {
            // Tentacles are spread over the middle 70% of the bell; max(n, 2) keeps the divisor at
            // least 1. Example: n = 5 spaces them 0.175w apart.
            const double xk = p.cx - 0.35 * w +
                              0.7 * w * static_cast<double>(k) / static_cast<double>(std::max<std::int64_t>(n, 2) - 1);
            const double S = (0.1 * j.size + 8) * std::sin(j.phase + 1.2 * t + 0.6 * static_cast<double>(k));
            const double len = 0.6 * j.size + 0.15 * j.size * std::sin(0.5 * t + static_cast<double>(k));
            Path curve;
            curve.move({xk, y0});
            curve.curve({xk + S, y0 + len}, {xk + 0.3 * S, y0 + 0.3 * len}, {xk + 0.8 * S, y0 + 0.6 * len});
            jelly.stroke(curve, tentacle, 1.2);
        }
    }
}

void DeepOceanScene::drawFlashes(GraphicsContext& ctx, Size, double t) const {
    for (const BioFlash& flash : flashes_) {
        const double age = t - flash.birth;
        // Expired flashes are skipped and stay in the list until the cap displaces them.
        if (age < flashLifetime) drawFlash(ctx, flash, age);
    }
}

void DeepOceanScene::drawFlash(GraphicsContext& ctx, const BioFlash& flash, double a) const {
    const double fx = flash.x, fy = flash.y;
    const double g = flashGlow(a);
    if (g > 0) {
        // Blur and radius grow with age: at 7 s the blur is 55 and the radius 105.
        blurredLayer(ctx, 20 + 35 * a / 7, [&](GraphicsContext& layer) {
            const double R = 25 + 80 * a / 7;
            const Gradient glow{Color::rgb(0.3, 1.5, 1.7, 0.3 * g), Color::rgb(0.4, 1.0, 1.3, 0.1 * g),
                                Color::rgb(0.6, 0.3, 1.2, 0.04 * g), Color::clear()};
            layer.fill(Path::disc({fx, fy}, R), Shading::radial(glow, {fx, fy}, 0, R));
        });
    }

    // An empty layer shows nothing, so a flash whose tendrils or motes are all spent skips it.
    const FlashParticles parts = flashParticles(flash, a);
    if (!parts.tendrils.empty()) {
        blurredLayer(ctx, 6, [&](GraphicsContext& layer) {
            for (const Tendril& tendril : parts.tendrils) {
                Path line;
                line.addLines(tendril.points);
                layer.stroke(line, tendril.colour, tendril.width);
            }
        });
    }
    if (!parts.motes.empty()) {
        blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
            for (const Mote& mote : parts.motes) layer.fill(Path::disc(mote.center, mote.radius), mote.colour);
        });
    }
}

// Each call replays the flash's seed from the start, so the draws come in a fixed order. Each
// tendril takes four draws before its life check, so a spent tendril skips its colour draw and the
// tendrils after it get different values.
DeepOceanScene::FlashParticles DeepOceanScene::flashParticles(const BioFlash& flash, double a) {
    const double fx = flash.x, fy = flash.y;
    FlashParticles parts;
    SplitMix64 rng(flash.seed);
    for (int i = 0; i < 8; ++i) {
        const double u1 = unitDraw(rng);
        const double u2 = unitDraw(rng);
        const double u3 = unitDraw(rng);
        const double u4 = unitDraw(rng);
        const double life = 3.5 + 3 * u4;
        if (a >= life) continue;
        const double u5 = unitDraw(rng);
        const Color colour = u5 > 0.5 ? Color::rgb(0.2, 1.3, 1.5) : Color::rgb(0.5, 0.3, 1.3);
        const double p = a / life;
        // Brightens over the first 15% of life, then fades linearly to 0.
        const double e = p < 0.15 ? p / 0.15 : std::max(0.0, 1 - (p - 0.15) / 0.85);
        // Tendrils reach out to between 48 and 108 points at the end of their life, and sag 15
        // points at their tips.
        const double r = 120 * (0.4 + 0.5 * u3) * p;
        Tendril tendril{i, {}, colour.opacity(0.18 * e), 2 * e};
        tendril.points[0] = {fx, fy};
        for (int j = 1; j <= 10; ++j) {
            const double v = j / 10.0;
            // Each tendril keeps a base angle, bends along its length by up to one radian, and
            // curls over time.
            const double beta = kTau * u1 + (2 * u2 - 1) * v + 0.3 * std::sin(0.8 * a + 3 * v);
            tendril.points[static_cast<std::size_t>(j)] = {fx + r * v * std::cos(beta),
                                                           fy + r * v * std::sin(beta) + 15 * v};
        }
        parts.tendrils.push_back(tendril);
    }
    for (int k = 0; k < 14; ++k) {
        const double u1 = unitDraw(rng);
        const double u2 = unitDraw(rng);
        const double u3 = unitDraw(rng);
        // A mote is born up to one second after the flash; before that it is skipped, having used
        // three draws.
        const double f = a - u3;
        if (f <= 0) continue;
        const double u4 = unitDraw(rng);
        const double life = 3 + 2.5 * u4;
        if (f >= life) continue;
        const double u5 = unitDraw(rng);
        const double u6 = unitDraw(rng);
        const double u7 = unitDraw(rng);
        const double u8 = unitDraw(rng);
        const double p = f / life;
        // Fades in over the first 10% of its life, then out linearly to 0.
        const double e = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - (p - 0.1) / 0.9);
        const double d = 100 * (0.3 + 0.5 * u2) * p;
        const double theta = kTau * u1;
        const Point center{fx + d * std::cos(theta) + 10 * std::sin(6 * u5 + 1.5 * f),
                           fy + 0.7 * d * std::sin(theta) + 20 * p};
        const Color colour = u8 > 0.5 ? Color::rgb(0.2, 1.4, 1.6) : Color::rgb(0.5, 0.4, 1.4);
        // Opacity twinkles between 70% and 100% of the envelope.
        parts.motes.push_back(
            {k, center, (1.5 + 2 * u6) * e, colour.opacity(0.45 * e * (0.7 + 0.3 * std::sin(6 * u7 + 3 * f)))});
    }
    return parts;
}

}  // namespace quelm
