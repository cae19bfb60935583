/*
 * Paints a nebula: a slowly shifting gradient sky, 350 twinkling stars, 18 blurred gas clouds
 * split into far, middle and near layers, and five pulsing cores drawn between the middle and near
 * layers. setup draws every cloud, star and core from one stream seeded with `seed`; frames only
 * animate those stored values with sines and linear drift. A tap records a ripple at the tap
 * point, and drawRipples turns each live ripple into a flash, three delayed rings and up to ten
 * threads, the threads rebuilt every frame by threadsAt from the ripple's birth time.
 */
#include "scenes/sky/VoyagerNebulaScene.h"

#include <algorithm>
#include <cmath>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

constexpr std::array<RgbEntry, 8> kCloudPalette{{{0.82, 0.42, 0.10},
                                                 {0.70, 0.28, 0.06},
                                                 {0.12, 0.52, 0.68},
                                                 {0.08, 0.40, 0.60},
                                                 {0.88, 0.52, 0.14},
                                                 {0.60, 0.22, 0.08},
                                                 {0.10, 0.45, 0.52},
                                                 {0.75, 0.55, 0.18}}};

struct Ring {
    RgbEntry color;
    double delay;
};
// Each ring has a colour and a delay in seconds after the tap before it starts to grow.
constexpr std::array<Ring, 3> kRings{{{{1.3, 0.9, 0.4}, 0.0}, {{0.3, 1.1, 0.9}, 0.5}, {{0.7, 0.4, 1.2}, 1.0}}};

// Blur of each depth's layer as a fraction of W: far clouds are the softest.
constexpr std::array<double, 3> kDepthBlur{0.14, 0.08, 0.04};

// Indices 0 to 5 are far, 6 to 12 middle and 13 to 17 near, giving layers of 6, 7 and 5 clouds.
int cloudDepth(int i) { return i <= 5 ? 0 : (i <= 12 ? 1 : 2); }

}  // namespace

VoyagerNebulaScene::VoyagerNebulaScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void VoyagerNebulaScene::setup() {
    // Every value comes from this one stream in fixed order: clouds, then stars, then cores, so
    // adding a draw anywhere changes every later record.
    SplitMix64 rng(seed);

    std::vector<GasCloudData> clouds;
    clouds.reserve(18);
    for (int i = 0; i < 18; ++i) {
        const RgbEntry& p = kCloudPalette[static_cast<std::size_t>(i) % kCloudPalette.size()];
        GasCloudData c{};
        // Centres run from -0.15 to 1.15 of the canvas, so some clouds sit partly off screen.
        c.cx = rangeDraw(rng, -0.15, 1.15);
        c.cy = rangeDraw(rng, -0.15, 1.15);
        c.radiusX = rangeDraw(rng, 0.14, 0.45);
        c.radiusY = rangeDraw(rng, 0.08, 0.32);
        c.r = p.r + rangeDraw(rng, -0.08, 0.08);
        c.g = p.g + rangeDraw(rng, -0.08, 0.08);
        c.b = p.b + rangeDraw(rng, -0.08, 0.08);
        // Drift is a fraction of the canvas per second and is never bounded; after 100 s a cloud
        // can be up to 0.15 of the width and 0.1 of the height from where it started.
        c.driftX = rangeDraw(rng, -0.0015, 0.0015);
        c.driftY = rangeDraw(rng, -0.001, 0.001);
        c.phase = rangeDraw(rng, 0, kTau);
        c.opacity = rangeDraw(rng, 0.15, 0.40);
        c.depth = cloudDepth(i);
        clouds.push_back(c);
    }

    std::vector<StarData> stars;
    stars.reserve(350);
    for (int i = 0; i < 350; ++i) {
        StarData s{};
        s.x = rangeDraw(rng, 0, 1);
        s.y = rangeDraw(rng, 0, 1);
        s.brightness = rangeDraw(rng, 0.08, 0.65);
        s.size = rangeDraw(rng, 0.3, 1.8);
        s.twinkleRate = rangeDraw(rng, 0.2, 0.9);
        s.twinklePhase = rangeDraw(rng, 0, kTau);
        s.warmth = rangeDraw(rng, 0, 1);
        stars.push_back(s);
    }

    std::vector<CoreData> cores;
    cores.reserve(5);
    for (int i = 0; i < 5; ++i) {
        const RgbEntry& p = kCloudPalette[static_cast<std::size_t>(intRangeDraw(rng, 0, 7))];
        CoreData c{};
        c.cx = rangeDraw(rng, 0.15, 0.85);
        c.cy = rangeDraw(rng, 0.15, 0.85);
        // Cores are the palette colour lifted by 0.35 per channel, capped at 1.2, 1.0 and 1.1.
        c.r = std::min(p.r + 0.35, 1.2);
        c.g = std::min(p.g + 0.35, 1.0);
        c.b = std::min(p.b + 0.35, 1.1);
        c.pulseRate = rangeDraw(rng, 0.08, 0.18);
        c.pulsePhase = rangeDraw(rng, 0, kTau);
        c.size = rangeDraw(rng, 0.006, 0.015);
        cores.push_back(c);
    }

    gasClouds_ = std::move(clouds);
    stars_ = std::move(stars);
    cores_ = std::move(cores);
}

void VoyagerNebulaScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    appendCapped(ripples_, RippleData{ids_.next(), location->x, location->y, elapsed()}, rippleCap);
}

void VoyagerNebulaScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackground(ctx, size, t);
    drawStars(ctx, size, t);
    // Far and middle clouds go behind the cores and near clouds over them, so the cores sit inside
    // the gas; ripples are painted last.
    drawGasClouds(ctx, size, t, 0);
    drawGasClouds(ctx, size, t, 1);
    drawCores(ctx, size, t);
    drawGasClouds(ctx, size, t, 2);
    drawRipples(ctx, size, t);
}

void VoyagerNebulaScene::drawBackground(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // s swings between 0 and 1 with a period of about 419 s; red and blue rise with s while green
    // falls.
    const double s = 0.5 + 0.5 * std::sin(0.015 * t);
    const double R = 0.02 + 0.025 * s, G = 0.008 + 0.012 * (1 - s), B = 0.04 + 0.03 * s;
    // The gradient's start and end x wander by up to 0.2 of the width, slowly changing the slant
    // of its bands.
    ctx.fill(Path::rect({0, 0, W, H}),
             Shading::linear(
                 {Color::rgb(R, G, B), Color::rgb(0.6 * R, 1.5 * G, 1.5 * B), Color::rgb(1.8 * R, 0.6 * G, 0.7 * B)},
                 {(0.3 + 0.2 * std::sin(0.006 * t)) * W, 0}, {(0.7 + 0.2 * std::cos(0.008 * t)) * W, H}));
}

void VoyagerNebulaScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        // tw runs from 0 to 1; it scales the diameter between 90% and 100% of size and the opacity
        // between 75% and 100% of brightness.
        const double tw = (std::sin(s.twinkleRate * t + s.twinklePhase) + 1) / 2;
        const double d = s.size * (0.9 + 0.1 * tw);
        const double w = s.warmth;
        // warmth 0 gives a bluish white (0.85, 0.82, 1) and warmth 1 a warm white (1, 0.9, 0.8).
        ctx.fill(Path::disc({s.x * size.width, s.y * size.height}, d / 2),
                 Color::rgb(0.85 + 0.15 * w, 0.82 + 0.08 * w, 1 - 0.2 * w, s.brightness * (0.75 + 0.25 * tw)));
    }
}

Point VoyagerNebulaScene::cloudCenter(const GasCloudData& c, Size size, double t) {
    return {(c.cx + 0.02 * std::sin(0.03 * t + c.phase) + c.driftX * t) * size.width,
            (c.cy + 0.015 * std::cos(0.025 * t + c.phase) + c.driftY * t) * size.height};
}

void VoyagerNebulaScene::drawGasClouds(GraphicsContext& ctx, Size size, double t, int depth) const {
    const bool any =
        std::any_of(gasClouds_.begin(), gasClouds_.end(), [&](const GasCloudData& c) { return c.depth == depth; });
    if (!any) return;
    // Blur scales with width: on a 1000-point canvas far clouds get 140, middle 80 and near 40.
    blurredLayer(ctx, kDepthBlur[static_cast<std::size_t>(depth)] * size.width, [&](GraphicsContext& layer) {
        for (const GasCloudData& c : gasClouds_) {
            if (c.depth != depth) continue;
            const double k = 1 + 0.05 * std::sin(0.06 * t + c.phase);
            const Point center = cloudCenter(c, size, t);
            // Radii breathe by up to 5% and are padded by 1.15; the gradient reaches clear at
            // max(rx, ry), so along the shorter axis the ellipse cuts it off before the clear
            // stop.
            const double rx = c.radiusX * size.width * k * 1.15;
            const double ry = c.radiusY * size.height * k * 1.15;
            const Color colour = Color::rgb(c.r, c.g, c.b);
            layer.fill(Path::ellipse({center.x - rx, center.y - ry, 2 * rx, 2 * ry}),
                       Shading::radial({colour.opacity(c.opacity), colour.opacity(0.4 * c.opacity),
                                        colour.opacity(0.08 * c.opacity), Color::clear()},
                                       center, 0, std::max(rx, ry)));
        }
    });
}

void VoyagerNebulaScene::drawCores(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height, M = std::max(W, H);
    // Two passes: a blurred halo of radius 7 * size * M, then an unblurred disc of 0.6 * size * M;
    // M = 1000 and size 0.01 give a 70-point halo and a 6-point disc at k = 1.
    blurredLayer(ctx, 0.035 * W, [&](GraphicsContext& layer) {
        for (const CoreData& c : cores_) {
            const double k = 1 + 0.15 * std::sin(c.pulseRate * t + c.pulsePhase);
            const Color colour = Color::rgb(c.r * 1.2 * k, c.g * 1.2 * k, c.b * 1.2 * k);
            const double R = M * c.size * k * 7;
            const Point center{c.cx * W, c.cy * H};
            layer.fill(Path::disc(center, R),
                       Shading::radial({colour.opacity(0.28), colour.opacity(0.08), Color::clear()}, center, 0, R));
        }
    });
    for (const CoreData& c : cores_) {
        const double k = 1 + 0.12 * std::sin(c.pulseRate * t + c.pulsePhase);
        ctx.fill(Path::disc({c.cx * W, c.cy * H}, M * c.size * k * 0.6),
                 Color::rgb(c.r * 1.15 * k, c.g * 1.15 * k, c.b * 1.15 * k));
    }
}

// Rebuilds every thread on each call from a stream seeded with tapSeed of the ripple's birth, so
// no thread state is stored per ripple. Each thread takes its four shape draws before the check
// for whether it has ended.
VoyagerNebulaScene::Threads VoyagerNebulaScene::threadsAt(const RippleData& ripple, double t) {
    const double age = t - ripple.birth;
    Threads threads{};
    SplitMix64 rng(tapSeed(ripple.birth));
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double angle = kTau * u1;
        // curl is the total turn in radians across the eight segments, between -0.75 and 0.75.
        const double curl = (u2 - 0.5) * 1.5;
        const double lengthFactor = 0.4 + 0.6 * u3;
        // Each thread lives 4 to 7.5 s; at age 5 a thread with life 4 leaves its entry empty.
        const double life = 4 + 3.5 * u4;
        if (age >= life) continue;  // an ended thread takes no colour draw: later ones shift
        const double u5 = unitDraw(rng);
        const double q = age / life;
        // The envelope rises linearly over the first 15% of life and falls to 0 at its end; q =
        // 0.075 and q = 0.575 both give 0.5.
        const double v = q < 0.15 ? q / 0.15 : std::max(0.0, 1 - (q - 0.15) / 0.85);
        // Length grows in step with age and reaches 56 to 140 points at the end of life, depending
        // on lengthFactor.
        const double S = lengthFactor * q * 140;
        Thread thread{};
        thread.points[0] = {ripple.x, ripple.y};
        for (int j = 1; j <= 8; ++j) {
            // Points are evenly spaced along the length while the heading turns by curl/8 per
            // step, bending the thread into an arc.
            const double distance = S * j / 8;
            const double direction = angle + curl * j / 8;
            thread.points[static_cast<std::size_t>(j)] = {ripple.x + distance * std::cos(direction),
                                                          ripple.y + distance * std::sin(direction)};
        }
        thread.envelope = v;
        thread.blue = u5 > 0.5;
        threads[i] = thread;
    }
    return threads;
}

void VoyagerNebulaScene::drawRipples(GraphicsContext& ctx, Size size, double t) const {
    const double M = std::max(size.width, size.height);
    for (const RippleData& ripple : ripples_) {
        const double a = t - ripple.birth;
        // Ripples at or past rippleLifetime are skipped here; only handleTap changes the list.
        if (!(a < rippleLifetime)) continue;
        const Point center{ripple.x, ripple.y};

        // The flash rises over 0.4 s and falls to zero by 2.9 s; at a = 1.65 it is at 0.5.
        const double e = a < 0.4 ? a / 0.4 : std::max(0.0, 1 - (a - 0.4) / 2.5);
        if (e > 0) {
            // The flash radius grows by 6.25 points per second from 20, and its blur grows by 5
            // per second from 25.
            const double R = 20 + 6.25 * a;
            blurredLayer(ctx, 25 + 5 * a, [&](GraphicsContext& layer) {
                layer.fill(Path::disc(center, R), Shading::radial({Color::rgb(1.6, 1.4, 1.8, 0.35 * e),
                                                                   Color::rgb(1.0, 0.8, 1.3, 0.12 * e), Color::clear()},
                                                                  center, 0, R));
            });
        }

        blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
            for (const Ring& ring : kRings) {
                const double l = a - ring.delay;
                if (l <= 0) continue;
                // Each ring grows for six seconds after its delay to 0.3 of the longer side; at l
                // = 3, p = 0.5 gives radius 0.15 M, opacity 0.09 and width 1.75.
                const double p = std::min(l / 6, 1.0);
                const double opacity = l / 6 > 1 ? 0 : 0.18 * (1 - p);
                if (!(opacity > 0)) continue;  // a spent ring is invisible
                // Stroking a disc path draws the ring as a circle outline.
                layer.stroke(Path::disc(center, M * 0.3 * p), ring.color.color(opacity), 2.5 - 1.5 * p);
            }
        });

        const Threads threads = threadsAt(ripple, t);
        blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
            for (const std::optional<Thread>& thread : threads) {
                if (!thread) continue;
                const double v = thread->envelope;
                Path line;
                line.addLines(thread->points);
                const Color colour = thread->blue ? Color::rgb(0.5, 0.8, 1.2) : Color::rgb(0.8, 0.5, 1.1);
                // A thread with zero envelope would get a zero stroke width, so its line is
                // skipped.
                if (v > 0) layer.stroke(line, colour.opacity(0.15 * v), v * 2);
                layer.fill(Path::disc(thread->points.back(), 3 * v), Color::rgb(1.3, 1.2, 1.5, 0.4 * v));
            }
        });
    }
}

}  // namespace quelm
