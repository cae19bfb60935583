/*
 * Paints a rainy glasshouse at night: a vaulted glass roof, three lamps, palms, ferns, ivy,
 * drifting mist, and steam that rises where the user clicks. setup builds the plants and rain
 * streaks from a constant seed and replaces the member vectors wholesale, so running it again
 * reproduces the same scene rather than adding to it. A click stores only an x position, a birth
 * time and a seed in steamPuffs_. drawSteamPuffs rebuilds each puff's wisps and drops from that
 * seed and its age on every frame, so the puffs hold no animation state. The static roofLine
 * shapes the vault lines, the mullions, and the span that rain runs down.
 */
#include "scenes/interiors/ConservatoryScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

const RgbEntry kFrame{0.15, 0.13, 0.10};

// The three lamps under the vault, as fractions of the canvas.
constexpr Point kLamps[] = {{0.25, 0.3}, {0.5, 0.22}, {0.75, 0.3}};

// The line through the vault at a fraction k of the way from the roof line down to the eave.
Path vaultLine(Size size, double k, double offset, bool fromEave) {
    // E is the eave line at 0.45 of the height, where every vault line and mullion ends.
    const double w = size.width, h = size.height, E = 0.45 * h;
    Path p;
    // Room for 41 samples plus the optional starting eave point.
    p.reserve(42, 42);
    // With fromEave the path starts at the left eave point, so the first sample is joined by a
    // line, not moved to, closing the vault's left side. With k = 0 that side runs from (0, E) up
    // to the roof at the left edge.
    if (fromEave) p.move({0, E});
    for (int j = 0; j <= 40; ++j) {
        const double f = j / 40.0;
        const double r = ConservatoryScene::roofLine(f, h);
        // k = 0 traces the roof line itself and k = 1 the eave. In between, each sample moves the
        // same fraction of its own roof-to-eave distance, and offset shifts the whole line down.
        const Point q{f * w, r + (E - r) * k + offset};
        if (p.isEmpty())
            p.move(q);
        else
            p.line(q);
    }
    return p;
}

}  // namespace

ConservatoryScene::ConservatoryScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void ConservatoryScene::setup() {
    // Draws are consumed in this order: palms, ferns, ivy, then rain. Changing a count or a range
    // call earlier in the sequence changes every item generated after it.
    SplitMix64 rng(seed);
    std::vector<PalmData> palms;
    for (int i = 0; i < 4; ++i) {
        PalmData p{};
        p.x = rangeDraw(rng, 0.12, 0.88);
        p.height = rangeDraw(rng, 0.28, 0.48);
        p.curve = rangeDraw(rng, -0.02, 0.02);
        p.phase = rangeDraw(rng, 0, kTau);
        p.fronds = static_cast<int>(intRangeDraw(rng, 7, 11));
        palms.push_back(p);
    }
    std::vector<FernData> ferns;
    for (int i = 0; i < 10; ++i) {
        FernData f{};
        f.x = rangeDraw(rng, 0.05, 0.95);
        f.y = rangeDraw(rng, 0.6, 0.78);
        f.spread = rangeDraw(rng, 0.04, 0.09);
        f.phase = rangeDraw(rng, 0, kTau);
        f.fronds = static_cast<int>(intRangeDraw(rng, 5, 8));
        ferns.push_back(f);
    }
    std::vector<IvyStrand> ivy;
    for (int i = 0; i < 6; ++i) {
        IvyStrand s{};
        s.x = rangeDraw(rng, 0.1, 0.9);
        s.anchorY = rangeDraw(rng, 0.08, 0.22);
        s.length = rangeDraw(rng, 0.06, 0.15);
        s.phase = rangeDraw(rng, 0, kTau);
        ivy.push_back(s);
    }
    std::vector<RainStreak> rain;
    for (int i = 0; i < 50; ++i) {
        RainStreak r{};
        r.x = rangeDraw(rng, 0, 1);
        r.speed = rangeDraw(rng, 0.12, 0.35);
        r.phase = rangeDraw(rng, 0, 1);
        rain.push_back(r);
    }
    // Moving the locals in replaces each member outright, so a repeated setup yields the same four
    // sets instead of doubling them.
    palms_ = std::move(palms);
    ferns_ = std::move(ferns);
    ivy_ = std::move(ivy);
    rain_ = std::move(rain);
}

void ConservatoryScene::handleTap() {
    const std::optional<Point>& location = interaction.tapLocation();
    if (!location) return;
    // A click time before the start (clock set back) seeds as 0.
    const double birth = elapsed();
    // The puff keeps the raw x in view points; drawSteamPuffs draws it at that x with no scaling,
    // so a puff stays where it was clicked.
    appendCapped(steamPuffs_, SteamPuff{location->x, birth, tapSeed(birth)}, puffCap);
}

// Painter's order from the background through to the condensation haze. Puffs draw after the mist,
// so steam stays visible over the mist banks.
void ConservatoryScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackground(ctx, size, t);
    drawGlassStructure(ctx, size);
    drawRainOnGlass(ctx, size, t);
    drawWarmGlow(ctx, size, t);
    drawFloor(ctx, size, t);
    drawPalms(ctx, size, t);
    drawFerns(ctx, size, t);
    drawIvy(ctx, size, t);
    drawMist(ctx, size, t);
    drawSteamPuffs(ctx, size, t);
    drawCondensation(ctx, size, t);
}

void ConservatoryScene::drawBackground(GraphicsContext& ctx, Size size, double t) const {
    // s shifts two gradient stops by up to ±0.01 over a cycle of about 79 s.
    const double s = 0.01 * std::sin(0.08 * t);
    // The opaque floor hides everything below its top edge, so the room stops one point below it.
    ctx.fill(Path::rect({0, 0, size.width, 0.78 * size.height + 1}),
             Shading::linear(
                 Gradient{Color::rgb(0.03, 0.05 + s, 0.07), Color::rgb(0.04, 0.06, 0.05),
                          Color::rgb(0.05 + s, 0.07, 0.04), Color::rgb(0.04, 0.06, 0.03), Color::rgb(0.03, 0.04, 0.02)},
                 {0, 0}, {0, size.height}));
}

void ConservatoryScene::drawGlassStructure(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height, E = 0.45 * h;
    // The heavy roof outline starts at the left eave. A lighter line runs 15 points below it, and
    // two faint purlins run a third and two-thirds of the way down to the eave.
    ctx.stroke(vaultLine(size, 0, 0, true), kFrame.color(0.5), 3);
    ctx.stroke(vaultLine(size, 0, 15, false), kFrame.color(0.3), 1.5);
    // Eight mullions at i/9 split the vault into nine bays, which the sheen loop below fills one
    // ellipse per bay.
    for (int i = 1; i <= 8; ++i) {
        const double f = i / 9.0;
        ctx.stroke(Path::line({f * w, roofLine(f, h)}, {f * w, E}), kFrame.color(0.35), 2);
    }
    for (const double k : {1.0 / 3, 2.0 / 3}) ctx.stroke(vaultLine(size, k, 0, true), kFrame.color(0.25), 1);

    GraphicsContext faint = ctx;
    // The whole sheen layer is drawn through this copy at 4% opacity.
    faint.opacity = 0.04;
    blurredLayer(faint, 20, [&](GraphicsContext& layer) {
        for (int i = 0; i < 9; ++i) {
            const double f = (i + 0.5) / 9;
            // m is 10 points below the roof at the bay's centre. Each sheen ellipse is centred
            // between m and the eave, with 60% of that height.
            const double m = roofLine(f, h) + 10;
            const double P = E - m;
            layer.fill(Path::ellipse({f * w - 0.3 * w / 9, (E + m) / 2 - 0.3 * P, 0.6 * w / 9, 0.6 * P}),
                       Color::rgb(0.2, 0.35, 0.3));
        }
    });
}

void ConservatoryScene::drawRainOnGlass(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, E = 0.45 * h;
    for (const RainStreak& r : rain_) {
        // A streak runs from the roof down to the eave. Streaks where that run is 10 points or
        // less, near the low ends of the vault, are skipped.
        const double top = roofLine(r.x, h);
        const double run = E - top;
        if (run <= 10) continue;
        // p cycles through [0, 1) at 0.12 to 0.35 runs per second, so each streak takes roughly 3
        // to 8 s to slide down.
        const double p = std::fmod(r.phase + r.speed * t, 1);
        const double X = r.x * w + 2 * std::sin(0.4 * t + 20 * r.phase);
        const double Y = top + run * p;
        // Fades in over the first 10% of the run and out over the last 15%. For example, p = 0.05
        // gives 0.5 and p = 0.95 gives 0.33.
        const double fade = std::min({p / 0.1, (1 - p) / 0.15, 1.0});
        // Streak length is 8% of the run, capped at 15 points.
        ctx.stroke(Path::line({X, Y}, {X + 0.5, Y + std::min(0.08 * run, 15.0)}),
                   Color::rgb(0.4, 0.55, 0.6, 0.18 * fade), 1);
    }
}

void ConservatoryScene::drawWarmGlow(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The blur radius scales with the larger side of the canvas: 12% of 1000 points is 120.
    blurredLayer(ctx, 0.12 * std::max(w, h), [&](GraphicsContext& layer) {
        for (int i = 0; i < 3; ++i) {
            // Lamp strength m breathes between 0.88 and 1.0, each lamp offset by 1.5 rad. The
            // bright cores below use a slightly wider 0.84 to 1.0 range.
            const double m = 0.94 + 0.06 * std::sin(0.12 * t + 1.5 * i);
            const double r = 0.35 * h * m;
            const Point c{kLamps[i].x * w, kLamps[i].y * h};
            layer.fill(Path::disc(c, r), Shading::radial(Gradient{Color::rgb(1.3, 0.7, 0.25, 0.12 * m),
                                                                  Color::rgb(1.0, 0.5, 0.15, 0.05 * m), Color::clear()},
                                                         c, 0, r));
        }
    });
    blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
        for (int i = 0; i < 3; ++i) {
            const double m = 0.92 + 0.08 * std::sin(0.12 * t + 1.5 * i);
            layer.fill(Path::disc({kLamps[i].x * w, kLamps[i].y * h}, 4 * m), Color::rgb(1.5, 1.0, 0.5, 0.25 * m));
        }
    });
}

void ConservatoryScene::drawFloor(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, F = 0.78 * h;
    ctx.fill(Path::rect({0, F, w, h - F}),
             Shading::linear(
                 Gradient{Color::rgb(0.06, 0.05, 0.03), Color::rgb(0.04, 0.035, 0.02), Color::rgb(0.03, 0.025, 0.015)},
                 {0, F}, {0, h}));
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        for (int k = 0; k < 3; ++k) {
            // The three floor pools at 0.25, 0.5 and 0.75 of the width lie under the lamps' x
            // positions and share their phases.
            const double cx = 0.25 * w * (k + 1);
            layer.fill(Path::ellipse({cx - 0.15 * w, F - 0.024 * h, 0.3 * w, 0.16 * h}),
                       Color::rgb(0.9, 0.5, 0.15, 0.04 * (0.95 + 0.05 * std::sin(0.12 * t + 1.5 * k))));
        }
    });
}

void ConservatoryScene::drawPalms(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, F = 0.78 * h;
    const Color bark = Color::rgb(0.08, 0.06, 0.04, 0.7);
    for (const PalmData& palm : palms_) {
        const double bx = palm.x * w;
        const double L = palm.height * h;
        const double T = F - L;
        // Sway sw is up to 0.8% of the width and is scaled by s along the trunk, so the base stays
        // put and only the crown moves.
        const double sw = 0.008 * w * std::sin(0.15 * t + palm.phase);
        Path trunk;
        trunk.reserve(21, 21);
        trunk.move({bx, F});
        for (int j = 1; j <= 20; ++j) {
            const double s = j / 20.0;
            trunk.line({bx + palm.curve * w * std::sin(kPi * s) + sw * s, F - L * s});
        }
        ctx.stroke(trunk, bark, 4);

        // sin(kPi) is effectively zero, so the crown sits at the trunk's last sample, bx + sw.
        const double cx = bx + palm.curve * w * std::sin(kPi) + sw;
        const int n = palm.fronds;
        for (int i = 0; i < n; ++i) {
            // Frond base angles fan from −0.6π up to just short of +0.6π. The sin term adds only a
            // small ±0.05 rad flutter.
            const double a0 = static_cast<double>(i) / n * 1.2 * kPi - 0.6 * kPi;
            const double a = a0 + 0.05 * std::sin(0.2 * t + palm.phase + 0.8 * i);
            // Frond length ranges over 0.8 to 1.2 times 0.12 h, varying by frond index only.
            const double len = 0.12 * h * (0.8 + 0.4 * std::sin(0.7 * i));
            const double ex = cx + len * std::cos(a), ey = T + 0.5 * len * std::sin(a) + 0.3 * len;
            Path frond;
            frond.move({cx, T});
            frond.quadCurve({ex, ey}, {(cx + ex) / 2 + 0.2 * len * std::cos(a0), (T + ey) / 2 - 0.1 * len});
            const double g = 0.1 + 0.03 * std::sin(1.3 * i);
            ctx.stroke(frond, Color::rgb(g, g + 0.04, g - 0.02, 0.6), 2);

            const Color leaflet = Color::rgb(g, g + 0.05, g - 0.02, 0.4);
            const double b = a0 + kPi / 2;
            for (int j = 1; j <= 6; ++j) {
                const double s = j / 7.0;
                const double px = cx + (ex - cx) * s, py = T + (ey - T) * s;
                const double lj = 0.15 * len * (1 - 0.3 * s);
                // Leaflets alternate sides along the frond, odd j on one side and even j on the
                // other, at right angles to the frond's base angle.
                const double side = j % 2 == 1 ? -1 : 1;
                ctx.stroke(
                    Path::line({px, py}, {px + side * lj * std::cos(b), py + 0.3 * side * lj * std::sin(b) + 0.4 * lj}),
                    leaflet, 1);
            }
        }
    }
}

void ConservatoryScene::drawFerns(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const FernData& fern : ferns_) {
        const double bx = fern.x * w, by = fern.y * h;
        const int n = fern.fronds;
        for (int i = 0; i < n; ++i) {
            // Fern fronds fan across a half-turn, from −π/2 to just short of +π/2.
            const double a0 = static_cast<double>(i) / n * kPi - kPi / 2;
            const double a = a0 + 0.04 * std::sin(0.25 * t + fern.phase + 0.6 * i);
            const double len = fern.spread * w * (0.7 + 0.6 * std::abs(std::sin(1.2 * i)));
            const double ex = bx + len * std::cos(a), ey = by + 0.4 * len * std::sin(a) - 0.2 * len;
            Path frond;
            frond.move({bx, by});
            frond.quadCurve({ex, ey}, {(bx + ex) / 2, (by + ey) / 2 - 0.15 * len});
            const double b = 0.22 + 0.05 * std::sin(fern.phase + i);
            ctx.stroke(frond, Color::hsb(0.33, 0.55, b, 0.5), 1.5);
            const Color leaflet = Color::hsb(0.35, 0.5, b + 0.05, 0.35);
            for (int j = 1; j <= 5; ++j) {
                const double s = j / 6.0;
                const double px = bx + (ex - bx) * s, py = by + (ey - by) * s;
                const double lj = 0.12 * len * (1 - 0.4 * s);
                const double side = j % 2 == 0 ? 1 : -1;
                ctx.stroke(Path::line({px, py}, {px + side * lj, py - 0.5 * lj}), leaflet, 1);
            }
        }
    }
    // A soft green glow sits just above each fern's base point, pulsing between 0.76 and 1.0 of
    // its opacity.
    blurredLayer(ctx, 6, [&](GraphicsContext& layer) {
        for (const FernData& fern : ferns_) {
            layer.fill(Path::circle({fern.x * w - 10, fern.y * h - 15, 20, 20}),
                       Color::hsb(0.33, 0.4, 1.2, 0.06 * (0.88 + 0.12 * std::sin(0.18 * t + fern.phase))));
        }
    });
}

void ConservatoryScene::drawIvy(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const Color leafColour = Color::hsb(0.35, 0.45, 0.2, 0.4);
    const Color strandColour = Color::hsb(0.3, 0.5, 0.15, 0.4);
    for (const IvyStrand& strand : ivy_) {
        const double ax = strand.x * w, ay = strand.anchorY * h;
        const double L = strand.length * h;
        Path line;
        line.reserve(13, 13);
        line.move({ax, ay});
        // The strand hangs L below its anchor in 12 steps. Its sideways wave grows with s, so the
        // anchor stays fixed.
        for (int j = 1; j <= 12; ++j) {
            const double s = j / 12.0;
            const Point p{ax + 8 * s * std::sin(0.2 * t + strand.phase + 3 * s), ay + L * s};
            line.line(p);
            // Leaves grow only at even steps, six per strand. Their side alternates, with j = 2
            // and 6 on one side and 4, 8 … on the other.
            if (j % 2 != 0) continue;
            // Leaf size z shrinks from about 4.8 near the anchor to 3 at the tip.
            const double z = 2 * (1 - s) + 3;
            const double side = j % 4 == 2 ? -1 : 1;
            const Point end{p.x + 1.5 * side * z, p.y + 0.5 * z};
            Path leaf;
            leaf.move(p);
            leaf.quadCurve(end, {(p.x + end.x) / 2, p.y - 0.3 * z});
            ctx.stroke(leaf, leafColour, 1);
        }
        ctx.stroke(line, strandColour, 1);
    }
}

void ConservatoryScene::drawMist(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        for (int i = 0; i < 5; ++i) {
            // Adding 200 and wrapping by w + 300, then subtracting 150, keeps left within [−150, w
            // + 150). A bank that slides off the right edge therefore re-enters from off-screen
            // left.
            const double left = std::fmod(0.25 * w * i + 3 * t + 200, w + 300) - 150;
            const double top = h * (0.5 + 0.06 * i) + 15 * std::sin(0.06 * t + 1.2 * i);
            layer.fill(Path::ellipse({left, top, 180.0 + 20 * i, 25.0 + 5 * i}),
                       Color::rgb(0.35, 0.45, 0.35, 0.07 + 0.03 * std::sin(0.05 * t + i)));
        }
    });
    blurredLayer(ctx, 35, [&](GraphicsContext& layer) {
        for (int i = 0; i < 3; ++i) {
            const double left = std::fmod(0.35 * w * i + 1.5 * t + 100, w + 200) - 100;
            const double top = 0.72 * h + 10 * std::sin(0.04 * t + 2 * i);
            layer.fill(Path::ellipse({left, top, 140, 20}),
                       Color::rgb(0.5, 0.4, 0.25, 0.05 + 0.02 * std::sin(0.1 * t + 1.5 * i)));
        }
    });
}

// The result depends only on the seed and the age, so redrawing at the same age gives the same
// wisps and drops. A wisp consumes its six draws even when it has expired, keeping later wisps in
// step.
ConservatoryScene::PuffParts ConservatoryScene::puffParts(std::uint64_t puffSeed, double x, double age, double h) {
    PuffParts parts{};
    SplitMix64 rng(puffSeed);
    for (auto& slot : parts.wisps) {
        const double dx = (unitDraw(rng) - 0.5) * 40;
        const double rise = 0.1 + 0.12 * unitDraw(rng);
        const double ph = kTau * unitDraw(rng);
        const double amp = 10 + 25 * unitDraw(rng);
        const double b0 = 15 + 25 * unitDraw(rng);
        const double life = 3 + 2.5 * unitDraw(rng);
        if (age >= life) continue;
        const double lf = age / life;
        // Opacity ramps up over the first 15% of life, then falls linearly to 0 at the end. For
        // example, age 1 with life 4 gives lf = 0.25 and f ≈ 0.88.
        const double f = lf < 0.15 ? lf / 0.15 : std::max(0.0, 1 - (lf - 0.15) / 0.85);
        // A wisp starts at 0.65 h, rises 0.1 h to 0.22 h per second, swings up to 35 points
        // sideways and grows 30 points over its life.
        slot = Wisp{{x + dx + amp * std::sin(0.5 * age + ph), 0.65 * h - rise * age * h}, b0 + 30 * lf, 0.12 * f};
    }
    // A drop still waiting takes two values and a running one four, so later drops shift when it starts.
    for (auto& slot : parts.drops) {
        const double dx = (unitDraw(rng) - 0.5) * 80;
        const double delay = 1.5 * unitDraw(rng);
        const double d = age - delay;
        if (d <= 0) continue;
        const double speed = 20 + 30 * unitDraw(rng);
        const double life = 2 + 1.5 * unitDraw(rng);
        if (d >= life) continue;
        const double lf = d / life;
        // Strength reaches 0 exactly when lf = 1, the end of the drop's life.
        const double e = lf < 0.1 ? lf / 0.1 : std::max(0.0, 1 - 2 * (lf - 0.5));
        // Drops fall from 0.15 h at 20 to 50 points per second. After 0.3 s they gain a trail that
        // grows 5 points per second, up to 12.
        slot = Drop{{x + dx, 0.15 * h + d * speed}, e, d > 0.3 ? std::min(5 * d, 12.0) : 0};
    }
    return parts;
}

void ConservatoryScene::drawSteamPuffs(GraphicsContext& ctx, Size size, double t) const {
    const double h = size.height;
    for (const SteamPuff& puff : steamPuffs_) {
        const double age = t - puff.birth;
        // The negated test also skips puffs whose birth lies after t, as well as NaN ages.
        if (!(age >= 0 && age < puffLife)) continue;
        // The glow envelope peaks at 0.4 s and reaches 0 at 2.9 s. Later the glow is skipped,
        // while wisps, which live 3 to 5.5 s, may still show.
        const double env = age < 0.4 ? age / 0.4 : 1 - (age - 0.4) / 2.5;
        if (env > 0) {
            // The glow radius grows from 30 points by about 8.3 points per second.
            const double r = 30 + 50 * age / 6;
            const Point c{puff.x, 0.6 * h};
            blurredLayer(ctx, 35, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({puff.x - r, 0.6 * h - 0.5 * r, 2 * r, r}),
                           Shading::radial(Gradient{Color::rgb(1.2, 1.0, 0.6, 0.1 * env),
                                                    Color::rgb(0.8, 0.7, 0.4, 0.04 * env), Color::clear()},
                                           c, 0, r));
            });
        }
        const PuffParts parts = puffParts(puff.seed, puff.x, age, h);
        // The blurred layer is created only when at least one wisp is still alive.
        if (std::any_of(parts.wisps.begin(), parts.wisps.end(), [](const auto& w) { return w.has_value(); })) {
            blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
                for (const auto& wisp : parts.wisps) {
                    if (!wisp) continue;
                    const double B = wisp->size;
                    layer.fill(Path::ellipse({wisp->centre.x - B, wisp->centre.y - 0.4 * B, 2 * B, 0.8 * B}),
                               Color::rgb(0.55, 0.55, 0.45, wisp->opacity));
                }
            });
        }
        // Unblurred: drawn straight onto the canvas, which composites the same as their own layer.
        for (const auto& drop : parts.drops) {
            if (!drop) continue;
            const double X = drop->position.x, Y = drop->position.y;
            ctx.fill(Path::ellipse({X - 1, Y - 2, 2, 4}), Color::rgb(0.6, 0.7, 0.65, 0.25 * drop->strength));
            if (drop->trail > 0) {
                const double L = drop->trail;
                ctx.fill(Path::ellipse({X - 0.5, Y - L - 2, 1, L}), Color::rgb(0.5, 0.6, 0.55, 0.1 * drop->strength));
            }
        }
    }
}

void ConservatoryScene::drawCondensation(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    GraphicsContext haze = ctx;
    // The haze opacity drifts between 0.04 and 0.06 over about 209 s.
    haze.opacity = 0.05 + 0.01 * std::sin(0.03 * t);
    blurredLayer(haze, 80, [&](GraphicsContext& layer) {
        // One wide ellipse, 0.8 w across and 0.48 w tall, centred at 0.2 h, forms the misted upper
        // glass.
        layer.fill(Path::ellipse({0.1 * w, 0.2 * h - 0.24 * w, 0.8 * w, 0.48 * w}), Color::rgb(0.3, 0.4, 0.35));
    });
}

}  // namespace quelm
