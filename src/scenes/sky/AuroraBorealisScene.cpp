/*
 * Paints a winter night over a frozen lake with the horizon at 55% of the height: stars, aurora
 * curtains, ridges, ice, trees, a cabin and drifting crystals. setup draws the stars, trees and
 * crystals once from the fixed seed, and draw layers everything from the sky outward to a frost
 * border. A tap adds a SolarFlare holding the tap's horizontal fraction and its birth time. Each
 * frame rebuilds the flare's glow, waves and particles from that record, with particle draws
 * replayed from a generator rebuilt from the birth time. Many soft effects are painted inside
 * blurredLayer callbacks, one blurred layer per call.
 */
#include "scenes/sky/AuroraBorealisScene.h"

#include <algorithm>
#include <cmath>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Everything below this fraction of the height is the lake.
constexpr double kHorizon = 0.55;  // G as a fraction of H
constexpr std::uint64_t kCrackSeed = 0x1CE000;

// In a curtain, base and amplitude are fractions of the height. frequency is the number of cycles
// across the width, and the two colours run from its top cell to its bottom cell.
struct Curtain {
    double base;
    RgbEntry top, bottom;
    double speed, amplitude, frequency;
};
constexpr std::array<Curtain, 4> kCurtains{{
    {0.18, {0.10, 0.90, 0.40}, {0.05, 0.50, 0.30}, 0.15, 0.06, 2.5},
    {0.22, {0.20, 0.80, 0.60}, {0.10, 0.40, 0.50}, 0.12, 0.05, 3.0},
    {0.15, {0.40, 0.30, 0.80}, {0.30, 0.20, 0.60}, 0.18, 0.04, 2.0},
    {0.25, {0.10, 0.70, 0.30}, {0.05, 0.45, 0.25}, 0.10, 0.07, 1.8},
}};

// Each ridge has its own generator seed, so the two outlines differ. peak is the greatest rise as
// a fraction of the height.
struct Ridge {
    std::uint64_t frameSeed;
    double offset, peak, shade;
};
constexpr std::array<Ridge, 2> kRidges{{{43981, 0.0, 0.12, 0.03}, {4660, 0.0, 0.08, 0.05}}};

// delay is the time in seconds after the flare when the wave starts. offset moves its centre
// vertically as a fraction of the height.
struct Wave {
    RgbEntry color;
    double delay, offset;
};
constexpr std::array<Wave, 3> kWaves{
    {{{0.2, 1.0, 0.6}, 0.3, -0.02}, {{0.5, 0.3, 1.0}, 0.6, 0.02}, {{0.9, 0.5, 0.7}, 0.9, -0.01}}};

// center is a horizontal fraction, and phase staggers the sideways sway.
struct Reflection {
    double center, phase;
    RgbEntry color;
    double opacity;
};
constexpr std::array<Reflection, 3> kReflections{
    {{0.3, 0, {0.1, 0.6, 0.3}, 0.08}, {0.5, 2, {0.3, 0.2, 0.5}, 0.05}, {0.7, 4, {0.1, 0.5, 0.25}, 0.06}}};

}  // namespace

AuroraBorealisScene::AuroraBorealisScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {
    // handleTap divides the tap's x by this width to store a fraction.
    viewSize = {1200, 800};
}

void AuroraBorealisScene::setup() {
    // The loops below push_back onto the member vectors, so running them twice would double the
    // records. That is why the early return matters.
    if (ready) return;  // guarded: a second appearance keeps the landscape it has
    SplitMix64 rng(seed);
    auto u = [&rng] { return unitDraw(rng); };

    for (int i = 0; i < 200; ++i) {
        StarData s{};
        s.x = u();
        s.y = 0.5 * u();
        s.brightness = 0.3 + 0.7 * u();
        s.size = 0.5 + 1.5 * u();
        s.twinkleRate = 0.3 + 2 * u();
        s.twinklePhase = kTau * u();
        stars_.push_back(s);
    }
    for (int i = 0; i < 60; ++i) {
        PineTree tree{};
        tree.depth = u();
        tree.x = u();
        // The depth scale makes depth-1 trees twice the size of depth-0 trees. Larger depth also
        // draws lighter and later, so depth acts as nearness.
        tree.height = (0.04 + 0.08 * u()) * (0.5 + 0.5 * tree.depth);
        tree.width = (0.008 + 0.012 * u()) * (0.5 + 0.5 * tree.depth);
        trees_.push_back(tree);
    }
    for (int i = 0; i < 30; ++i) {
        IceCrystal c{};
        c.x = u();
        c.y = 0.1 + 0.8 * u();
        c.size = 2 + 5 * u();
        c.rotation = kTau * u();
        // Drift is about ±0.005 of the width per second. driftY is always negative, so crystals
        // move toward smaller y.
        c.driftX = (u() - 0.5) * 0.01;
        c.driftY = -0.002 - 0.005 * u();
        c.sparklePhase = kTau * u();
        c.arms = u() > 0.5 ? 6 : 4;
        crystals_.push_back(c);
    }
    // A depth-sorted copy is kept so drawTrees does no sorting per frame. The stable sort keeps
    // the draw order of equal depths.
    treesByDepth_ = trees_;
    std::stable_sort(treesByDepth_.begin(), treesByDepth_.end(),
                     [](const PineTree& a, const PineTree& b) { return a.depth < b.depth; });
}

void AuroraBorealisScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    // The max keeps a zero view width from causing a division by zero.
    appendCapped(flares_, SolarFlare{ids_.next(), location->x / std::max(viewSize.width, 1.0), elapsed()}, flareCap);
}

void AuroraBorealisScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawStars(ctx, size, t);
    drawAurora(ctx, size, t);
    drawFlares(ctx, size, t);
    drawDistantMountains(ctx, size, t);
    drawLake(ctx, size, t);
    drawAuroraReflection(ctx, size, t);
    drawTrees(ctx, size, t);
    drawCabin(ctx, size, t);
    drawIceCrystals(ctx, size, t);
    drawFrostOverlay(ctx, size, t);
}

void AuroraBorealisScene::drawSky(GraphicsContext& ctx, Size size, double) const {
    const double G = kHorizon * size.height;
    // Twenty bands, each 0.05·G tall plus 1 point of overlap, tile the sky down to the horizon.
    for (int i = 0; i < 20; ++i) {
        const double g = i / 20.0;
        ctx.fill(Path::rect({0, G * g, size.width, 0.05 * G + 1}),
                 Color::rgb(0.01 + 0.03 * g, 0.02 + 0.06 * g, 0.06 + 0.1 * g));
    }
}

void AuroraBorealisScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        // k runs from 0.4 to 1.0 and scales both radius and opacity.
        const double k = 0.7 + 0.3 * std::sin(s.twinkleRate * t + s.twinklePhase);
        ctx.fill(Path::disc({s.x * size.width, s.y * size.height}, s.size * k),
                 Color::rgb(0.85, 0.9, 1.0, s.brightness * k * 0.6));
    }
}

void AuroraBorealisScene::drawAurora(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // Columns are 2 points wider than their W/80 spacing, so they overlap with no gaps.
    const double columnWidth = W / 80 + 2;
    // The eight cells stack to 0.12H, and the extra point closes the seams between them.
    const double cellHeight = 0.12 * H / 8 + 1;
    for (const Curtain& curtain : kCurtains) {
        // A cell's colour depends only on its row, so the eight colours are worked out once.
        std::array<Color, 8> cellColors;
        for (int j = 0; j < 8; ++j) {
            const double h = j / 8.0;
            auto mix = [h](double top, double bottom) { return 1.5 * (top + (bottom - top) * h); };
            cellColors[static_cast<std::size_t>(j)] =
                Color::rgb(mix(curtain.top.r, curtain.bottom.r), mix(curtain.top.g, curtain.bottom.g),
                           mix(curtain.top.b, curtain.bottom.b), 0.35 * std::exp(-3 * h));
        }
        const double s = curtain.speed * t;
        // Each curtain gets its own blur pass over 640 rects.
        blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
            for (int v = 0; v < 80; ++v) {
                const double x = v / 80.0 * W;
                const double a = curtain.frequency * v / 80;
                // The three sines weigh 1, 0.5 and 0.25, so the edge moves up to 1.75·amplitude·H
                // from base. For the last curtain at H = 800, that is about 98 points around y =
                // 200.
                const double y0 =
                    curtain.base * H + curtain.amplitude *
                                           (std::sin(s + kTau * a) + 0.5 * std::sin(kTau * 1.7 * a - 0.7 * s) +
                                            0.25 * std::sin(1.3 * s + kTau * 3.1 * a)) *
                                           H;
                for (int j = 0; j < 8; ++j) {
                    layer.fill(Path::rect({x, y0 + 0.12 * H * (j / 8.0), columnWidth, cellHeight}),
                               cellColors[static_cast<std::size_t>(j)]);
                }
            }
        });
    }
}

AuroraBorealisScene::Particles AuroraBorealisScene::particlesAt(const SolarFlare& flare, Size size, double t) {
    const double a = t - flare.birth;
    Particles particles{};
    SplitMix64 rng(tapSeed(flare.birth));
    // Skipped slots keep the value they had when particles was value-initialised.
    for (std::size_t i = 0; i < particles.size(); ++i) {
        const double jitter = unitDraw(rng);
        // Each particle starts up to 1.5 s after the tap.
        const double l = a - 1.5 * unitDraw(rng);
        if (l <= 0) continue;  // not started: two draws taken, the later particles shift
        const double fall = 0.03 + 0.06 * unitDraw(rng);
        const double drift = (unitDraw(rng) - 0.5) * 0.08;
        const double life = 3 + 2.5 * unitDraw(rng);
        if (l >= life) continue;  // ended: five draws taken
        const bool green = unitDraw(rng) > 0.5;
        const double q = l / life;
        // With a start delay of 0.5, a = 2 and life 3: l = 1.5, q = 0.5, v ≈ 0.56, giving radius
        // 1.67 and opacity 0.25.
        const double v = q < 0.1 ? q / 0.1 : std::max(0.0, 1 - (q - 0.1) / 0.9);
        particles[i] = TapParticle{
            {(flare.x + (jitter - 0.5) * 0.3 + l * drift) * size.width, 0.25 * size.height + l * fall * size.height},
            3 * v,
            0.45 * v,
            green};
    }
    return particles;
}

void AuroraBorealisScene::drawFlares(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (const SolarFlare& flare : flares_) {
        const double a = t - flare.birth;
        if (!(a < flareLifetime)) continue;
        const double F = flare.x * W;

        // A glow or wave at opacity 0 leaves no trace, so its layer (a large blur) is not made.
        const double e = a < 0.4 ? a / 0.4 : std::max(0.0, 1 - (a - 0.4) / 4);
        if (e > 0) {
            blurredLayer(ctx, 40 + 10 * a, [&](GraphicsContext& layer) {
                // The glow widens by 0.4 of the width every 7 s, while its blur radius grows by 10
                // per second.
                layer.fill(ellipseAbout({F, 0.2 * H}, (0.06 + 0.4 * a / 7) * W, 0.18 * H),
                           Color::rgb(0.3, 1.3, 0.5, 0.6 * e));
            });
        }

        for (const Wave& wave : kWaves) {
            const double l = a - wave.delay;
            if (!(l > 0)) continue;
            // Each wave expands for 5 s after its delay, widening from 0.04 to 0.39 of the width
            // as its opacity falls to zero.
            const double p = std::min(l / 5, 1.0);
            if (!(p < 1)) continue;
            blurredLayer(ctx, 50 + 40 * p, [&](GraphicsContext& layer) {
                layer.fill(ellipseAbout({F, (0.2 + wave.offset) * H}, (0.04 + 0.35 * p) * W, 0.12 * H),
                           wave.color.color(0.35 * (1 - p)));
            });
        }

        const Particles particles = particlesAt(flare, size, t);
        blurredLayer(ctx, 5, [&](GraphicsContext& layer) {
            fillTapParticles(layer, particles, Color::rgb(0.3, 1.2, 0.6), Color::rgb(0.5, 0.4, 1.1));
        });
    }
}

std::array<Point, 41> AuroraBorealisScene::ridgePoints(int ridge, Size size) {
    // The ridge index is used unchecked and must be 0 or 1.
    const Ridge& r = kRidges[static_cast<std::size_t>(ridge)];
    const double W = size.width, H = size.height, G = kHorizon * H;
    std::array<Point, 41> points{};
    // The 41 draws come in point order from the ridge's own generator.
    SplitMix64 rng = frameSeed(r.frameSeed);
    for (int i = 0; i <= 40; ++i) {
        // Each point rises 0.3 to 1 of the ridge's peak above the horizon. For peak 0.12 and H =
        // 800, that is 28.8 to 96 points.
        points[static_cast<std::size_t>(i)] = {i / 40.0 * W,
                                               r.offset * H + G - r.peak * (0.3 + 0.7 * unitDraw(rng)) * H};
    }
    return points;
}

void AuroraBorealisScene::drawDistantMountains(GraphicsContext& ctx, Size size, double) const {
    const double G = kHorizon * size.height;
    for (int i = 0; i < 2; ++i) {
        const std::array<Point, 41> points = ridgePoints(i, size);
        Path shape;
        shape.addLines(points);
        // The outline is closed back along the horizon, so each ridge fills down to the lake edge.
        // The second ridge is painted over the first.
        shape.line({size.width, G});
        shape.line({0, G});
        shape.closeSubpath();
        const double m = kRidges[static_cast<std::size_t>(i)].shade;
        ctx.fill(shape, Color::rgb(m, m + 0.01, m + 0.03));
    }
}

void AuroraBorealisScene::drawLake(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height, G = kHorizon * H;
    ctx.fill(Path::rect({0, G, W, H - G}),
             Shading::linear({Color::rgb(0.02, 0.05, 0.08), Color::rgb(0.01, 0.03, 0.05)}, {0, G}, {0, H}));
    SplitMix64 rng = frameSeed(kCrackSeed);
    const Color crack = Color::rgb(0.15, 0.2, 0.3, 0.15);
    for (int i = 0; i < 15; ++i) {
        // x is drawn before y, and both before the segment count. Changing any draw count shifts
        // every later crack.
        Point p{W * unitDraw(rng), 0};
        p.y = G + (H - G) * unitDraw(rng);
        // 4·u is below 4, so each crack has 3 to 6 segments.
        const int segments = static_cast<int>(4 * unitDraw(rng)) + 3;
        Path path;
        path.move(p);
        for (int k = 0; k < segments; ++k) {
            // Each step wanders up to ±20 points sideways and 0 to 20 points down.
            p.x += (unitDraw(rng) - 0.5) * 40;
            p.y += 20 * unitDraw(rng);
            path.line(p);
        }
        ctx.stroke(path, crack, 0.5);
    }
}

void AuroraBorealisScene::drawAuroraReflection(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height, G = kHorizon * H;
    // Reflections are ellipses half the width across and 0.4 of the lake depth tall, with their
    // tops 0.2·h below the horizon.
    const double h = 0.4 * (H - G);
    blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
        for (const Reflection& r : kReflections) {
            // Each centre sways ±0.15 of the width, with a period of about 63 s.
            const double cx = (r.center + 0.15 * std::sin(0.1 * t + r.phase)) * W;
            layer.fill(Path::ellipse({cx - W / 4, G + 0.2 * h, W / 2, h}), r.color.color(r.opacity));
        }
    });
}

void AuroraBorealisScene::drawTrees(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height, G = kHorizon * H;
    for (const PineTree& tree : treesByDepth_) {
        const double X = tree.x * W, Ht = tree.height * H, w = tree.width * W;
        Path shape;
        const std::array<Point, 3> crown{{{X, G - Ht}, {X - 3 * w, G}, {X + 3 * w, G}}};
        // The crown, 6w wide, and the trunk stub share one path and one fill.
        shape.addPolygon(crown);
        shape.addRect({X - 0.4 * w, G - 0.15 * Ht, 0.8 * w, 0.15 * Ht});
        const double l = 0.01 + 0.02 * tree.depth;
        ctx.fill(shape, Color::rgb(l, l, l + 0.01));
        // The snow cap is centred on the crown's tip and is slightly brighter on nearer trees.
        ctx.fill(Path::ellipse({X - 1.5 * w, G - Ht - 0.45 * w, 3 * w, 0.9 * w}),
                 Color::white().opacity(0.08 + 0.04 * tree.depth));
    }
}

void AuroraBorealisScene::drawCabin(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height, G = kHorizon * H;
    // c is the cabin's centre, cw and hw are its wall width and height, and yw is the wall top.
    const double c = 0.72 * W, cw = 0.035 * W, hw = 0.025 * H, yw = G - hw;

    ctx.fill(Path::rect({c - cw / 2, yw, cw, hw}), Color::rgb(0.03, 0.03, 0.04));
    const std::array<Point, 3> roof{{{c, yw - 0.02 * H}, {c - 0.65 * cw, yw}, {c + 0.65 * cw, yw}}};
    ctx.fill(Path::polygon(roof), Color::rgb(0.04, 0.04, 0.05));

    // Two unrelated frequencies keep the window flicker from repeating visibly. o stays between
    // 0.77 and 0.93.
    const double o = 0.85 + 0.05 * std::sin(3 * t) + 0.03 * std::sin(7.3 * t);
    const double yn = G - 0.7 * hw;
    ctx.fill(Path::rect({c - 0.125 * cw, yn, 0.25 * cw, 0.45 * hw}), Color::rgb(o, 0.7 * o, 0.2 * o));
    blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
        const double r = 0.8 * cw;
        layer.fill(Path::ellipse({c - r, yn - 0.3 * r, 2 * r, 1.5 * r}), Color::rgb(1.0, 0.65, 0.15, 0.12 * o));
    });

    for (int k = 0; k < 6; ++k) {
        // p runs from 0 to 2.4, and the 0.4 offsets spread the six puffs evenly over that range.
        const double p = wrap(0.3 * t + 0.4 * k, 2.4);
        const double R = 3 + 5 * p;
        // Each puff blurs by its own radius, so it softens as it grows from 3 to 15 points. It
        // rises up to 72 points.
        blurredLayer(ctx, R, [&](GraphicsContext& layer) {
            layer.fill(Path::disc({c + 0.25 * cw + 8 * std::sin(0.5 * t + k), yw - 0.01 * H - 30 * p}, R),
                       Color::rgb(0.5, 0.55, 0.6, std::max(0.0, 0.15 - 0.06 * p)));
        });
    }
}

Point AuroraBorealisScene::crystalCenter(const IceCrystal& c, Size size, double t) {
    // Positions wrap with period 1, so a crystal leaving one edge comes back at the opposite edge.
    return {size.width * wrap(c.driftX * t + c.x + 1, 1), size.height * wrap(c.driftY * t + c.y + 2, 1)};
}

void AuroraBorealisScene::drawIceCrystals(GraphicsContext& ctx, Size size, double t) const {
    for (const IceCrystal& c : crystals_) {
        const Point center = crystalCenter(c, size, t);
        // Opacity runs from 0.08 to 0.2.
        const Color white = Color::white().opacity(0.2 * (0.7 + 0.3 * std::sin(2 * t + c.sparklePhase)));
        const double baseAngle = 0.1 * t + c.rotation;
        for (int i = 0; i < c.arms; ++i) {
            const double A = baseAngle + kTau * i / c.arms;
            const Point tip{center.x + c.size * std::cos(A), center.y + c.size * std::sin(A)};
            const Point mid{center.x + 0.5 * c.size * std::cos(A), center.y + 0.5 * c.size * std::sin(A)};
            Path arm;
            arm.move(center);
            arm.line(tip);
            // The move starts a second subpath, so the barb at +0.6 radian from the midpoint is
            // stroked without a line joining it to the tip.
            arm.move(mid);
            arm.line({mid.x + 0.3 * c.size * std::cos(A + 0.6), mid.y + 0.3 * c.size * std::sin(A + 0.6)});
            ctx.stroke(arm, white, 0.5);
        }
    }
}

void AuroraBorealisScene::drawFrostOverlay(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // All four edge strips share one 60-point blur. Where they overlap at the corners, their
    // opacities add.
    blurredLayer(ctx, 60, [&](GraphicsContext& layer) {
        layer.fill(Path::rect({0, 0, W, 80}), Color::rgb(0.5, 0.7, 0.9, 0.04));
        layer.fill(Path::rect({0, H - 80, W, 80}), Color::rgb(0.4, 0.6, 0.8, 0.06));
        layer.fill(Path::rect({0, 0, 80, H}), Color::rgb(0.5, 0.7, 0.9, 0.03));
        layer.fill(Path::rect({W - 80, 0, 80, H}), Color::rgb(0.5, 0.7, 0.9, 0.03));
    });
}

}  // namespace quelm
