/*
 * Paints a motel room at night from back to front: walls, warm ambient light, a starry window
 * behind sheer curtains, a flickering neon glow, the bed, the nightstand with lamp and telephone,
 * a suitcase, the carpet, headlight sweeps across the ceiling and dust drifting in the lamplight.
 * Textures such as the wallpaper, window stars, bedspread pattern, carpet fibres and dust come
 * from SplitMix64 streams started through frameSeed with a fixed constant per texture, so each
 * layout depends on the draws staying in the same order. A tap records a HeadlightSweep in
 * sweeps_, the only state that changes after construction; everything else is computed from the
 * canvas size and t. visibleSweeps turns the stored sweeps, plus a built-in sweep every twelve
 * seconds, into poses for drawing.
 */
#include "scenes/interiors/MidnightMotelScene.h"

#include <algorithm>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// The window, in points of a w × h canvas.
Rect windowRect(double w, double h) { return {0.35 * w, 0.12 * h, 0.3 * w, 0.42 * h}; }

// The lamp shade, centred on (lx, ly).
Path shadePath(double lx, double ly) {
    // A trapezoid 27 pt tall, 22 pt wide at the top (ly − 15) and 32 pt wide at the bottom (ly +
    // 12), so the shade flares downwards.
    const Point corners[4] = {{lx - 11, ly - 15}, {lx + 11, ly - 15}, {lx + 16, ly + 12}, {lx - 16, ly + 12}};
    return Path::polygon(corners);
}

}  // namespace

MidnightMotelScene::MidnightMotelScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// The seed comes from the tap time and the constant 7777 through birthSeed, so a tap's speed and
// brightness are fixed by when it happened.
std::uint64_t MidnightMotelScene::sweepSeed(double t) { return birthSeed(t, 7777.0); }

void MidnightMotelScene::handleTap() {
    const double t = elapsed();
    SplitMix64 rng(sweepSeed(t));
    // Speed sets how long the sweep takes to cross: progress reaches 1 after 3.5 / speed seconds,
    // e.g. 4.375 s at 0.8 and about 2.19 s at 1.6.
    const double speed = rangeDraw(rng, 0.8, 1.6);
    const double brightness = rangeDraw(rng, 0.12, 0.25);
    // appendCapped bounds sweeps_ by sweepCap; ids_.next() gives the new sweep its id.
    appendCapped(sweeps_, HeadlightSweep{ids_.next(), t, speed, brightness}, sweepCap);
}

// The calls run in painter's order, so each layer covers the ones before it; headlights and dust
// come last to lie over the whole room.
void MidnightMotelScene::draw(GraphicsContext& ctx, Size size, double t) {
    const double w = size.width, h = size.height;
    drawWalls(ctx, w, h, t);
    drawAmbientFill(ctx, w, h, t);
    drawWindow(ctx, w, h, t);
    drawCurtains(ctx, w, h, t);
    drawCurtainRod(ctx, w, h);
    drawVacancyGlow(ctx, w, h, t);
    drawBed(ctx, w, h, t);
    drawNightstand(ctx, w, h);
    drawLamp(ctx, w, h, t);
    drawTelephone(ctx, w, h);
    drawSuitcase(ctx, w, h);
    drawCarpet(ctx, w, h);
    drawHeadlights(ctx, w, h, t);
    drawDust(ctx, w, h, t);
}

// The wall band runs from 0.08h to 0.72h; the ceiling strip above it is filled at the end, and the
// carpet below it is drawn later.
void MidnightMotelScene::drawWalls(GraphicsContext& ctx, double w, double h, double) const {
    ctx.fill(Path::rect({0, 0.08 * h, w, 0.64 * h}),
             Shading::linear(
                 Gradient{Color::rgb(0.22, 0.15, 0.1), Color::rgb(0.19, 0.13, 0.08), Color::rgb(0.16, 0.11, 0.07)},
                 {0, 0.08 * h}, {0, 0.72 * h}));
    SplitMix64 rng = frameSeed(wallpaperSeed);
    // Fourteen stripes of height r fill the band; with h = 800 the band is 512 pt tall and r is
    // about 36.6 pt.
    const double r = 0.64 * h / 14;
    const Color patch = Color::rgb(0.24, 0.16, 0.1);
    for (int i = 0; i < 14; ++i) {
        const double y = 0.08 * h + i * r;
        // The line colour's red varies by up to ±0.01 around 0.1 from stripe to stripe.
        const double red = 0.1 + rangeDraw(rng, -0.01, 0.01);
        ctx.fill(Path::rect({0, y, w, 1}), Color::rgb(red, 0.07, 0.05, 0.4));
        for (int k = 0; k < 3; ++k) {
            const double x = rangeDraw(rng, 0, w);
            const double width = rangeDraw(rng, 40, 200);
            const double opacity = rangeDraw(rng, 0.02, 0.06);
            // Patches are inset 3 pt from each stripe edge (height r − 6), so the stripe lines
            // stay visible between them.
            ctx.fill(Path::rect({x, y + 3, width, r - 6}), patch.opacity(opacity));
        }
    }
    ctx.fill(Path::rect({0, 0, w, 0.08 * h}), Color::rgb(0.12, 0.09, 0.06));
}

void MidnightMotelScene::drawAmbientFill(GraphicsContext& ctx, double w, double h, double t) const {
    // b swings between 0.99 and 1.01 with a period of 2π / 0.25, about 25 s.
    const double b = 1 + 0.01 * std::sin(0.25 * t);
    blurredLayer(ctx, 100, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({0.3 * w, 0.15 * h, 0.6 * w, 0.7 * h}), Color::rgb(0.8, 0.5, 0.18, 0.06 * b));
        layer.fill(Path::ellipse({-0.1 * w, 0.3 * h, 0.7 * w, 0.5 * h}), Color::rgb(0.7, 0.45, 0.15, 0.03 * b));
    });
}

void MidnightMotelScene::drawWindow(GraphicsContext& ctx, double w, double h, double t) const {
    const Rect win = windowRect(w, h);
    // With a 1000 × 800 canvas the pane is at (350, 96) and measures 300 × 336.
    const double X = win.x, Y = win.y, W = win.width, H = win.height;
    // The frame extends 4 pt beyond the pane on every side.
    ctx.fill(Path::rect({X - 4, Y - 4, W + 8, H + 8}), Color::rgb(0.14, 0.09, 0.06));
    ctx.fill(Path::rect(win), Shading::linear(Gradient{Color::rgb(0.05, 0.04, 0.12), Color::rgb(0.06, 0.05, 0.14),
                                                       Color::rgb(0.08, 0.06, 0.13)},
                                              {X, Y}, {X, Y + H}));
    SplitMix64 rng = frameSeed(starSeed);
    // The max with 6 keeps each upper bound above the lower bound of 5 on small canvases; stars
    // stay in the top 40% of the pane.
    const double xMax = std::max(W - 5, 6.0), yMax = std::max(0.4 * H, 6.0);
    for (int i = 0; i < 12; ++i) {
        const double dx = rangeDraw(rng, 5, xMax);
        const double dy = rangeDraw(rng, 5, yMax);
        const double base = rangeDraw(rng, 0.15, 0.5);
        const double diameter = rangeDraw(rng, 0.5, 1.2);
        const double rate = rangeDraw(rng, 0.5, 2.0);
        const double phase = rangeDraw(rng, 0, 6.28);
        // Twinkling keeps each star between 70% and 100% of its base opacity.
        ctx.fill(discOfDiameter({X + dx, Y + dy}, diameter),
                 Color::white().opacity(base * (0.85 + 0.15 * std::sin(rate * t + phase))));
    }
    const Color bar = Color::rgb(0.12, 0.08, 0.05);
    // Two 3-pt glazing bars centred on the pane split it into four.
    ctx.fill(Path::rect({X + 0.5 * W - 1.5, Y, 3, H}), bar);
    ctx.fill(Path::rect({X, Y + 0.5 * H - 1.5, W, 3}), bar);
}

void MidnightMotelScene::drawCurtains(GraphicsContext& ctx, double w, double h, double t) const {
    // The curtains sway by up to ±3 pt with a period of about 42 s.
    const double s = 3 * std::sin(0.15 * t);
    // The curtains hang from 0.1h to 0.58h, overlapping the window (0.12h to 0.54h), and reach 8
    // pt past its sides.
    const double X = 0.35 * w, W = 0.3 * w, T = 0.1 * h, C = 0.48 * h;
    Path left;
    left.move({X - 8, T});
    left.line({X + 0.15 * W + s, T});
    // The first curve point lies at the hem level T + C and moves with only half of s, so the top
    // of the inner edge sways more than the hem.
    left.curve({X + 0.12 * W + 0.5 * s, T + C}, {X + 0.18 * W, T + 0.4 * C}, {X + 0.08 * W, T + 0.7 * C});
    left.line({X - 8, T + C});
    left.closeSubpath();
    Path right;
    right.move({X + W + 8, T});
    right.line({X + 0.85 * W - s, T});
    right.curve({X + 0.88 * W - 0.5 * s, T + C}, {X + 0.82 * W, T + 0.4 * C}, {X + 0.92 * W, T + 0.7 * C});
    right.line({X + W + 8, T + C});
    right.closeSubpath();
    // The opacity is set on the copy sheer, not on ctx; each curtain is drawn in its own layer at
    // 35%, so the stars and window show through.
    GraphicsContext sheer = ctx;
    sheer.opacity = 0.35;
    for (const Path* curtain : {&left, &right}) {
        sheer.drawLayer([&](GraphicsContext& layer) { layer.fill(*curtain, Color::rgb(0.24, 0.18, 0.13)); });
    }
}

void MidnightMotelScene::drawCurtainRod(GraphicsContext& ctx, double w, double h) const {
    // The rod reaches 15 pt past the window on each side and sits just above the curtain tops at
    // 0.1h.
    ctx.fill(Path::rect({0.35 * w - 15, 0.1 * h - 3, 0.3 * w + 30, 3}), Color::rgb(0.55, 0.4, 0.2, 0.5));
}

void MidnightMotelScene::drawVacancyGlow(GraphicsContext& ctx, double w, double h, double t) const {
    const Rect win = windowRect(w, h);
    const double X = win.x, Y = win.y, W = win.width, H = win.height;
    // Three sines at unrelated rates give an uneven flicker: f stays between 0.05 and 0.19.
    const double f = 0.12 + 0.04 * std::sin(3.7 * t) + 0.02 * std::sin(7.1 * t) + 0.01 * std::sin(11.3 * t);
    fillBlurred(ctx, 50, Path::ellipse({X + 0.2 * W, Y + 0.3 * H, 0.6 * W, 0.4 * H}),
                Color::rgb(0.95, 0.5, 0.3, 0.9 * f));
    // The second glow starts at the window's lower edge, Y + H, and spills onto the wall below it.
    fillBlurred(ctx, 30, Path::ellipse({X + 0.1 * W, Y + H, 0.8 * W, 0.12 * h}), Color::rgb(0.85, 0.45, 0.22, 0.4 * f));
    blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
        // Seven blocks 7 to 9 pt wide, spaced 11 pt apart and 10 pt tall, spanning 74 pt; the blur
        // of 8 softens them into a neon strip.
        constexpr std::array<std::array<double, 2>, 7> kLetters{
            {{0, 8}, {11, 7}, {22, 9}, {33, 7}, {44, 8}, {55, 8}, {66, 8}}};
        // The alpha 1.2·f stays under 0.23 because f never exceeds 0.19.
        const Color neon = Color::rgb(1.0, 0.55, 0.3, 1.2 * f);
        for (const auto& [offset, width] : kLetters)
            layer.fill(Path::rect({X + 0.32 * W + offset, Y + 0.45 * H, width, 10}), neon);
    });
}

// Each cell covers 18 × 14 pt of the blanket. The + 1 gives the last partial row and column cells
// too: on a 1000 × 800 canvas bh = 224 gives 17 rows and bw = 550 gives 31 columns, which is 527
// cells.
std::vector<MidnightMotelScene::PatternCell> MidnightMotelScene::bedPattern(Size size) {
    const double bx = 0.05 * size.width, by = 0.52 * size.height, bw = 0.55 * size.width, bh = 0.28 * size.height;
    const int rows = static_cast<int>(bh / 14) + 1, columns = static_cast<int>(bw / 18) + 1;
    std::vector<PatternCell> cells;
    cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    SplitMix64 rng = frameSeed(bedSeed);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Each cell draws its kind and then its shade; changing this order reshuffles the
            // whole pattern.
            const int kind = static_cast<int>(intRangeDraw(rng, 0, 2));
            const double m = rangeDraw(rng, -0.02, 0.02);
            cells.push_back({{bx + 18 * column, by + 14 * row}, kind, m});
        }
    }
    return cells;
}

void MidnightMotelScene::drawBed(GraphicsContext& ctx, double w, double h, double) const {
    const double bx = 0.05 * w, by = 0.52 * h, bw = 0.55 * w, bh = 0.28 * h;
    ctx.fill(Path::rect({bx - 3, by - 2, bw + 6, bh + 5}), Color::rgb(0.16, 0.1, 0.07));
    ctx.fill(Path::rect({bx, by, bw, bh}), Color::rgb(0.2, 0.14, 0.1));
    // The pattern is rebuilt every frame from the same seed, so it does not change between frames.
    for (const PatternCell& cell : bedPattern({w, h})) {
        const double x = cell.origin.x, y = cell.origin.y, m = cell.shade;
        // Kind 0 is a diamond, kind 1 a circle, and any other value two horizontal bars.
        switch (cell.kind) {
            case 0: {
                const Point diamond[4] = {{x + 9, y + 2}, {x + 16, y + 7}, {x + 9, y + 12}, {x + 2, y + 7}};
                ctx.fill(Path::polygon(diamond), Color::rgb(0.55 + m, 0.3, 0.1, 0.3));
                break;
            }
            // The circle is 8.4 pt across, and its centre (x + 9, y + 7) matches the diamond's,
            // the middle of the cell.
            case 1: ctx.fill(Path::circle({x + 4.8, y + 2.8, 8.4, 8.4}), Color::rgb(0.65 + m, 0.38, 0.12, 0.25)); break;
            default: {
                const Color bars = Color::rgb(0.5 + m, 0.28, 0.08, 0.2);
                ctx.fill(Path::rect({x + 2, y + 4.2, 14, 2}), bars);
                ctx.fill(Path::rect({x + 2, y + 8.4, 14, 2}), bars);
                break;
            }
        }
    }
    // The pillow takes 22% of the bed's width and 35% of its height; its highlight is 60% × 40% of
    // that.
    ctx.fill(Path::roundedRect({bx + 0.02 * bw, by + 4, 0.22 * bw, 0.35 * bh}, 6), Color::rgb(0.3, 0.25, 0.2));
    ctx.fill(Path::roundedRect({bx + 0.02 * bw + 3, by + 6, 0.6 * 0.22 * bw, 0.4 * 0.35 * bh}, 4),
             Color::rgb(0.36, 0.3, 0.24, 0.45));
    // The headboard post stands at the bed's left edge and rises 0.08h above the blanket.
    ctx.fill(Path::rect({bx - 2, by - 0.08 * h, 8, 0.08 * h + 4}), Color::rgb(0.14, 0.09, 0.06));
}

void MidnightMotelScene::drawNightstand(GraphicsContext& ctx, double w, double h) const {
    // The drawer line is 45% of the way down the stand and the knob 55%; the knob's centre, 0.67w,
    // is the stand's middle.
    ctx.fill(Path::rect({0.62 * w, 0.55 * h, 0.1 * w, 0.18 * h}), Color::rgb(0.17, 0.11, 0.07));
    ctx.fill(Path::rect({0.62 * w + 3, 0.55 * h + 0.45 * 0.18 * h, 0.1 * w - 6, 1}), Color::rgb(0.06, 0.04, 0.03, 0.6));
    ctx.fill(Path::ellipse({0.67 * w - 2, 0.55 * h + 0.55 * 0.18 * h, 4, 3}), Color::rgb(0.45, 0.32, 0.15, 0.5));
}

void MidnightMotelScene::drawLamp(GraphicsContext& ctx, double w, double h, double t) const {
    // g varies by ±1.5%, so the glow radius 130·g varies between about 128 and 132 pt.
    const double lx = 0.66 * w, ly = 0.35 * h, g = 1 + 0.015 * std::sin(0.4 * t);
    blurredLayer(ctx, 70, [&](GraphicsContext& layer) {
        const double r = 130 * g;
        const Gradient glow{Color::rgb(0.95, 0.7, 0.25, 0.4 * g), Color::rgb(0.9, 0.55, 0.18, 0.18),
                            Color::rgb(0.7, 0.4, 0.12, 0.06), Color::clear()};
        // The ellipse is squashed to 0.7 of its width vertically, and the radial gradient fades to
        // clear at its edge.
        layer.fill(Path::ellipse({lx - r, ly - 0.7 * r, 2 * r, 1.4 * r}), Shading::radial(glow, {lx, ly}, 0, r));
    });
    const Path shade = shadePath(lx, ly);
    ctx.fill(shade, Color::rgb(0.6, 0.42, 0.18, 0.6));
    // A blurred copy of the shade over the solid fill gives it a halo that pulses with g.
    fillBlurred(ctx, 6, shade, Color::rgb(0.9, 0.6, 0.2, 0.25 * g));
    // The stem runs from the shade's bottom (ly + 12) down to 0.57h: with h = 800 that is from 292
    // to 456, 164 pt long.
    ctx.fill(Path::rect({lx - 3, ly + 12, 6, 0.57 * h - (ly + 12)}), Color::rgb(0.45, 0.3, 0.12, 0.5));
    ctx.fill(Path::ellipse({lx - 10, 0.55 * h - 3, 20, 6}), Color::rgb(0.4, 0.28, 0.12, 0.4));
}

void MidnightMotelScene::drawTelephone(GraphicsContext& ctx, double w, double h) const {
    const double px = 0.635 * w, py = 0.52 * h;
    ctx.fill(Path::roundedRect({px, py, 28, 14}, 4), Color::rgb(0.05, 0.04, 0.03));
    Path handset;
    handset.move({px + 2, py - 2});
    // The handset is a stroked arc that rises 8 pt above the body.
    handset.curve({px + 26, py - 2}, {px + 8, py - 8}, {px + 20, py - 8});
    ctx.stroke(handset, Color::rgb(0.04, 0.03, 0.02), 3);
    ctx.fill(Path::circle({px + 9, py + 2, 10, 10}), Color::rgb(0.08, 0.06, 0.04));
    ctx.stroke(Path::circle({px + 10, py + 3, 8, 8}), Color::rgb(0.12, 0.09, 0.06, 0.4), 0.5);
}

void MidnightMotelScene::drawSuitcase(GraphicsContext& ctx, double w, double h) const {
    // The case is 65 × 40 pt; its legs extend 18 pt below it.
    const double sx = 0.78 * w, sy = 0.58 * h;
    const Color legs = Color::rgb(0.3, 0.22, 0.1, 0.3);
    ctx.fill(Path::rect({sx + 5, sy + 40, 3, 18}), legs);
    ctx.fill(Path::rect({sx + 57, sy + 40, 3, 18}), legs);
    ctx.fill(Path::roundedRect({sx, sy, 65, 40}, 3), Color::rgb(0.24, 0.16, 0.09));
    ctx.fill(Path::rect({sx, sy + 19.5, 65, 1}), Color::rgb(0.25, 0.18, 0.08, 0.4));
    const Color latch = Color::rgb(0.5, 0.38, 0.15, 0.35);
    // The latches sit 16.25 pt in from each side, matching each other across the case.
    ctx.fill(Path::rect({sx + 13.25, sy + 18, 6, 4}), latch);
    ctx.fill(Path::rect({sx + 45.75, sy + 18, 6, 4}), latch);
    Path handle;
    handle.move({sx + 22.75, sy});
    // The handle runs from 22.75 to 42.25, centred on 32.5, half of the 65-pt width.
    handle.curve({sx + 42.25, sy}, {sx + 24.7, sy - 8}, {sx + 40.3, sy - 8});
    ctx.stroke(handle, Color::rgb(0.14, 0.09, 0.05, 0.5), 2);
}

void MidnightMotelScene::drawCarpet(GraphicsContext& ctx, double w, double h) const {
    ctx.fill(
        Path::rect({0, 0.72 * h, w, 0.28 * h}),
        Shading::linear(Gradient{Color::rgb(0.15, 0.1, 0.07), Color::rgb(0.12, 0.08, 0.06)}, {0, 0.72 * h}, {0, h}));
    SplitMix64 rng = frameSeed(carpetSeed);
    const Color fibre = Color::rgb(0.2, 0.13, 0.08);
    for (int i = 0; i < 80; ++i) {
        const double x = rangeDraw(rng, 0, w);
        // Fibres stop at least 5 pt above the bottom edge.
        const double y = rangeDraw(rng, 0.72 * h, h - 5);
        const double length = rangeDraw(rng, 3, 12);
        const double opacity = rangeDraw(rng, 0.02, 0.06);
        ctx.fill(Path::rect({x, y, length, 1.5}), fibre.opacity(opacity));
    }
}

std::vector<MidnightMotelScene::SweepPose> MidnightMotelScene::visibleSweeps(const std::vector<HeadlightSweep>& sweeps,
                                                                             double t) {
    std::vector<SweepPose> poses;
    // The built-in sweep repeats every 12 s and is visible for the first 4 s of each cycle at
    // brightness 0.08; at t = 26, c = 2 gives progress 0.5.
    const double c = std::fmod(t, 12.0);
    if (c < 4) poses.push_back({c / 4, 0.08});
    for (const HeadlightSweep& s : sweeps) {
        const double age = t - s.birth;
        // A sweep born after t is not shown yet.
        if (age < 0) continue;
        // A slow sweep runs on past 3.5 s until it has crossed the whole ceiling.
        const double progress = (age / 3.5) * s.speed;
        // Finished sweeps are only skipped here; they stay in sweeps_.
        if (progress > 1) continue;
        poses.push_back({progress, s.brightness});
    }
    return poses;
}

void MidnightMotelScene::drawHeadlights(GraphicsContext& ctx, double w, double h, double t) const {
    for (const SweepPose& p : visibleSweeps(sweeps_, t)) drawSingleSweep(ctx, w, h, p.progress, p.brightness);
}

void MidnightMotelScene::drawSingleSweep(GraphicsContext& ctx, double w, double h, double progress,
                                         double brightness) const {
    // f ramps up over the first 10% of progress, holds at 1, and fades over the last 30%: progress
    // 0.85 gives f = 0.5.
    const double f = progress < 0.1 ? progress / 0.1 : progress > 0.7 ? (1 - progress) / 0.3 : 1.0;
    // x goes from −0.2w to 1.2w, so the beam enters and leaves off screen.
    const double x = 1.4 * w * progress - 0.2 * w, b = 0.25 * w;
    blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({x - 0.5 * b, 0, b, 0.12 * h}), Color::rgb(0.95, 0.85, 0.55, brightness * f));
        // A fainter patch on the wall slides down from 0.15h to 0.3h as the sweep progresses.
        layer.fill(Path::ellipse({x - 0.3 * b, 0.15 * h + 0.15 * h * progress, 0.6 * b, 0.2 * h}),
                   Color::rgb(0.9, 0.8, 0.5, 0.4 * brightness * f));
    });
}

std::vector<MidnightMotelScene::DustMote> MidnightMotelScene::dustMotes(Size size, double t) {
    const double cx = 0.66 * size.width, cy = 0.42 * size.height;
    std::vector<DustMote> motes;
    SplitMix64 rng = frameSeed(dustSeed);
    // All six values are drawn before a mote can be skipped, so skipping one never changes the
    // values of the motes after it.
    for (int i = 0; i < 25; ++i) {
        const double ox = rangeDraw(rng, -80, 80);
        const double oy = rangeDraw(rng, -40, 60);
        const double speed = rangeDraw(rng, 0.3, 0.8);
        const double phase = rangeDraw(rng, 0, 6.28);
        const double diameter = rangeDraw(rng, 0.6, 1.5);
        const double base = rangeDraw(rng, 0.08, 0.25);
        const double x = cx + ox + 12 * std::sin(speed * t + phase);
        // The −0.3·t term makes the motes rise slowly; wrap(v, 120) − 60 places the result
        // relative to cy.
        const double v = oy + 8 * std::cos(0.7 * speed * t + 1.3 * phase) - 0.3 * t + 100;
        const double y = cy + wrap(v, 120) - 60;
        // Opacity falls linearly to zero 100 pt from the lamp point: a mote 50 pt away gets half
        // its base opacity, and those at 100 pt or more are dropped.
        const double fade = 1 - std::hypot(x - cx, y - cy) / 100;
        if (fade <= 0) continue;
        motes.push_back({{x, y}, diameter, base * fade});
    }
    return motes;
}

void MidnightMotelScene::drawDust(GraphicsContext& ctx, double w, double h, double t) const {
    const Color mote = Color::rgb(0.95, 0.75, 0.35);
    for (const DustMote& m : dustMotes({w, h}, t))
        ctx.fill(discOfDiameter(m.centre, m.diameter), mote.opacity(m.opacity));
}

}  // namespace quelm
