/*
 * Draws a night-time room lit by a salt lamp, in twelve passes painted back to front so that later
 * passes cover earlier ones. setup fills the books, dust motes and plant leaves from one generator
 * seeded with the fixed seed, so the layout is identical on every run. The draw passes read those
 * vectors and the time t but never change them. A tap only appends a WarmthPulse holding its birth
 * time and a seed. drawWarmthPulse turns each live pulse into an extra glow and a set of embers
 * rebuilt from that seed every frame, so no per-ember state is stored.
 */
#include "scenes/interiors/SaltLampScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// The lamp breathes with a period of about 35 s; every lit surface follows one of three depths.
double glowBreath(double t) { return 0.94 + 0.06 * std::sin(0.18 * t); }
// The amplitudes differ: glow swings over 0.88–1.0, warm over 0.92–1.0 and crystal over 0.84–1.0,
// all in phase, so crystal-lit surfaces pulse the most.
double warmBreath(double t) { return 0.96 + 0.04 * std::sin(0.18 * t); }
double crystalBreath(double t) { return 0.92 + 0.08 * std::sin(0.18 * t); }

}  // namespace

SaltLampScene::SaltLampScene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

void SaltLampScene::setup() {
    // All three collections draw from this one generator, in the order books, motes, leaves.
    // Adding or removing a draw earlier in the sequence shifts every later value and so changes
    // the whole layout.
    SplitMix64 rng(seed);
    std::vector<BookData> books;
    double x = 0;
    // The do-while always makes at least one book. The cursor advances by width plus gap (0.027 to
    // 0.063 of the shelf), giving roughly 16 to 38 books. The last book starts before 1 but may
    // run past it; drawBookshelf skips such overhanging books.
    do {
        BookData b{};
        b.x = x;
        b.width = rangeDraw(rng, 0.025, 0.055);
        b.height = rangeDraw(rng, 0.55, 0.92);
        b.hue = rangeDraw(rng, 0, 0.12);
        b.saturation = rangeDraw(rng, 0.3, 0.7);
        b.brightness = rangeDraw(rng, 0.12, 0.28);
        books.push_back(b);
        const double gap = rangeDraw(rng, 0.002, 0.008);
        x += b.width + gap;
    } while (x < 1);
    // The row is built in a local vector and moved in, so books_ is replaced rather than appended
    // to if setup runs again.
    books_ = std::move(books);

    // Cleared first so that a repeated setup does not double the 35 motes; the leaves below are
    // cleared for the same reason.
    dustMotes_.clear();
    for (int i = 0; i < 35; ++i) {
        DustMote m{};
        m.x = rangeDraw(rng, 0, 1);
        m.y = rangeDraw(rng, 0.1, 0.85);
        m.size = rangeDraw(rng, 0.8, 2.5);
        m.speed = rangeDraw(rng, 0.003, 0.012);
        m.phase = rangeDraw(rng, 0, kTau);
        m.brightness = rangeDraw(rng, 0.15, 0.4);
        dustMotes_.push_back(m);
    }
    plantLeaves_.clear();
    for (int i = 0; i < 9; ++i) {
        PlantLeaf l{};
        l.angle = rangeDraw(rng, -1.2, 1.2);
        l.length = rangeDraw(rng, 0.03, 0.07);
        l.curve = rangeDraw(rng, -0.3, 0.3);
        l.phase = rangeDraw(rng, 0, kTau);
        plantLeaves_.push_back(l);
    }
}

void SaltLampScene::handleTap() {
    // The position is ignored; a birth before the start (clock set back) seeds as 0.
    const double birth = elapsed();
    // A pulse keeps only its birth time and seed, because its look at any later frame is
    // recomputed from them. It is appended under the pulseCap limit of 5.
    appendCapped(warmthPulses_, WarmthPulse{birth, tapSeed(birth)}, pulseCap);
}

// The room and lamp glow go first, so the opaque floor cuts the glow off at 0.8h. The furniture
// then sits over the floor, and dust and pulses come last so they lie over everything.
void SaltLampScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawRoom(ctx, size, t);
    drawLampGlow(ctx, size, t);
    drawFloor(ctx, size, t);
    drawRug(ctx, size);
    drawBookshelf(ctx, size, t);
    drawArmchair(ctx, size, t);
    drawSideTable(ctx, size, t);
    drawPlant(ctx, size, t);
    drawMirror(ctx, size, t);
    drawCurtains(ctx, size, t);
    drawDust(ctx, size, t);
    drawWarmthPulse(ctx, size, t);
}

void SaltLampScene::drawRoom(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Shifts the first gradient stop's red and the second stop's green by up to ±0.005, with a
    // period of about 105 s.
    const double s = 0.005 * std::sin(0.06 * t);
    // The opaque floor hides everything below its top edge, so the wall stops one point below it.
    ctx.fill(Path::rect({0, 0, w, 0.8 * h + 1}),
             Shading::linear(Gradient{Color::rgb(0.06 + s, 0.045, 0.03), Color::rgb(0.055, 0.04 + s, 0.028),
                                      Color::rgb(0.05, 0.038, 0.025), Color::rgb(0.045, 0.035, 0.022)},
                             {0.3 * w, 0}, {0.7 * w, h}));
    // A rail line at 0.62h, with a darker translucent band under it that reaches down to 0.8h,
    // where the floor begins.
    ctx.stroke(Path::line({0, 0.62 * h}, {w, 0.62 * h}), Color::rgb(0.08, 0.06, 0.04, 0.3), 1.5);
    ctx.fill(Path::rect({0, 0.62 * h, w, 0.18 * h}), Color::rgb(0.04, 0.032, 0.02, 0.4));
}

void SaltLampScene::drawLampGlow(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // All three blurred layers are centred on the lamp point: a wide room glow, a tight halo and a
    // ceiling wash.
    const Point L = lampPoint(size);
    const double b = glowBreath(t);
    const double M = std::max(w, h);

    // R and its blur scale with the larger canvas side, so the glow keeps its look at any aspect
    // ratio. The ellipse is 2R by 1.6R, flattened vertically, and channel values above 1 make the
    // centre read brighter than white.
    const double R = 0.7 * M;
    blurredLayer(ctx, 0.2 * M, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({L.x - R, L.y - 0.8 * R, 2 * R, 1.6 * R}),
                   Shading::radial(Gradient{Color::rgb(1.2, 0.55, 0.18, 0.14 * b), Color::rgb(0.9, 0.4, 0.12, 0.07 * b),
                                            Color::rgb(0.5, 0.2, 0.08, 0.03 * b), Color::clear()},
                                   L, 0, R));
    });
    const double r = 0.18 * h;
    blurredLayer(ctx, 40, [&](GraphicsContext& layer) {
        layer.fill(Path::disc(L, r), Shading::radial(Gradient{Color::rgb(1.4, 0.6, 0.2, 0.18 * b),
                                                              Color::rgb(1.0, 0.4, 0.12, 0.06 * b), Color::clear()},
                                                     L, 0, r));
    });
    // The ceiling wash is centred 0.05w left of the lamp and spans y from -0.3q to 0.7q, so the
    // top edge clips it. With w = 1000, q = 250 gives an ellipse 500 wide running from y -75 to
    // 175.
    const double q = 0.25 * w;
    blurredLayer(ctx, 60, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({L.x - 0.05 * w - q, -0.3 * q, 2 * q, q}), Color::rgb(0.8, 0.35, 0.12, 0.04 * b));
    });
}

void SaltLampScene::drawFloor(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double F = 0.8 * h;
    ctx.fill(Path::rect({0, F, w, h - F}),
             Shading::linear(Gradient{Color::rgb(0.055, 0.04, 0.025), Color::rgb(0.045, 0.033, 0.02),
                                      Color::rgb(0.035, 0.025, 0.015)},
                             {0, F}, {0, h}));
    const Color board = Color::rgb(0.07, 0.05, 0.03, 0.2);
    // Four board lines split the floor into fifths. With h = 500, F is 400 and the lines fall at
    // 420, 440, 460 and 480.
    for (int i = 1; i <= 4; ++i) {
        const double y = F + (h - F) * i / 5;
        ctx.stroke(Path::line({0, y}, {w, y}), board, 0.5);
    }
    // A warm pool centred at 0.72w, the side table's left edge. It starts slightly above the floor
    // line and is 1.2 times the floor's depth tall.
    const double P = 1.2 * (h - F);
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({0.72 * w - 0.125 * w, F - 0.1 * P, 0.25 * w, P}),
                   Color::rgb(0.8, 0.35, 0.1, 0.06 * warmBreath(t)));
    });
}

void SaltLampScene::drawRug(GraphicsContext& ctx, Size size) const {
    const double X = 0.22 * size.width, Y = 0.82 * size.height, W = 0.4 * size.width, H = 0.12 * size.height;
    ctx.fill(Path::roundedRect({X, Y, W, H}, 3), Color::rgb(0.1, 0.05, 0.04, 0.5));
    // On very low canvases the borders' heights turn negative; the canvas draws no such rectangle.
    ctx.stroke(Path::roundedRect({X + 4, Y + 4, W - 8, H - 8}, 2), Color::rgb(0.18, 0.08, 0.05, 0.25), 1);
    ctx.stroke(Path::roundedRect({X + 10, Y + 10, W - 20, H - 20}, 1), Color::rgb(0.15, 0.06, 0.04, 0.18), 0.5);
    // The centre medallion scales with the rug's smaller side: m is 0.2 of it, giving an ellipse
    // 2m by 1.2m centred on the rug.
    const double m = 0.2 * std::min(W, H);
    ctx.fill(Path::ellipse({X + 0.5 * W - m, Y + 0.5 * H - 0.6 * m, 2 * m, 1.2 * m}),
             Color::rgb(0.14, 0.06, 0.04, 0.2));
}

void SaltLampScene::drawBookshelf(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // With w = 1000 and h = 500, the case has X 40, W 240, T 75 and B 390, giving a shelf pitch S
    // of 105 and a book height cap Hb of 97.
    const double X = 0.04 * w, W = 0.24 * w, T = 0.15 * h, B = 0.78 * h;
    const double warm = warmBreath(t);
    ctx.fill(Path::rect({X, T, W, B - T}), Color::rgb(0.06, 0.04, 0.025, 0.6));
    const double S = (B - T) / 3;
    const double Hb = S - 8;
    const Color plank = Color::rgb(0.08, 0.055, 0.035, 0.7);
    const Color spine = Color::rgb(0.9, 0.5, 0.2, 0.04 * warm);
    for (int i = 0; i < 3; ++i) {
        // The plank sits at the bottom of section i, starting at T+S(i+1)-2 and running down 3
        // points.
        ctx.fill(Path::rect({X, T + S * i + S - 2, W, 3}), plank);
        // yb equals T+S(i+1)-4, so the books stand 2 points above the plank's top.
        const double yb = T + S * i + 4 + Hb;
        // Every shelf draws the same books_ row, so the three shelves match.
        for (const BookData& book : books_) {
            // A book's x is mapped onto the inner width W-6 after a 3-point margin, while its
            // width uses the full W.
            const double bx = X + 3 + (W - 6) * book.x;
            const double bw = W * book.width;
            // Books whose right edge would come within 2 points of the case edge are skipped; the
            // negated comparison also skips a NaN edge.
            if (!(bx + bw < X + W - 2)) continue;
            const double bh = Hb * book.height;
            ctx.fill(Path::rect({bx, yb - bh, bw, bh}),
                     Color::hsb(book.hue, book.saturation, book.brightness * warm, 0.7));
            // A 1-point highlight on each book's left edge, breathing with the lamp.
            ctx.fill(Path::rect({bx, yb - bh, 1, bh}), spine);
        }
    }
    // A blurred warm wash over the right half of the case, running 0.1W past its edge.
    blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
        layer.fill(Path::rect({X + 0.5 * W, T, 0.6 * W, B - T}), Color::rgb(0.7, 0.3, 0.1, 0.03 * warm));
    });
}

void SaltLampScene::drawArmchair(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The seat top sy = F - sh puts the seat on the floor line. The back rises bkh above the seat
    // and is 0.8 of the seat's width. Each arm is 0.15cw wide, sits flush outside the seat and
    // reaches 0.3bkh above it.
    const double cx = 0.38 * w, F = 0.8 * h, cw = 0.16 * w, sh = 0.12 * h, bkh = 0.16 * h;
    const double aw = 0.15 * cw, sy = F - sh;
    const RgbEntry fabric{0.07, 0.04, 0.03};
    ctx.fill(Path::roundedRect({cx - 0.4 * cw, sy - bkh, 0.8 * cw, bkh}, 6), fabric.color(0.65));
    ctx.fill(Path::roundedRect({cx - 0.5 * cw, sy, cw, sh}, 4), fabric.color(0.7));
    ctx.fill(Path::roundedRect({cx - 0.5 * cw - aw, sy - 0.3 * bkh, aw, sh + 0.3 * bkh}, 3), fabric.color(0.6));
    ctx.fill(Path::roundedRect({cx + 0.5 * cw, sy - 0.3 * bkh, aw, sh + 0.3 * bkh}, 3), fabric.color(0.6));
    // Warm light on the seat, offset right of centre, from cx-0.1cw to cx+0.3cw.
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        layer.fill(Path::roundedRect({cx - 0.1 * cw, F - sh + 2, 0.4 * cw, 0.5 * sh}, 4),
                   Color::rgb(0.7, 0.3, 0.1, 0.04 * warmBreath(t)));
    });
}

void SaltLampScene::drawSideTable(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double tx = 0.72 * w, ty = 0.62 * h, tw = 0.13 * w;
    const double c = crystalBreath(t);
    ctx.fill(Path::rect({tx, ty, tw, 3}), Color::rgb(0.08, 0.055, 0.035, 0.7));
    const Color leg = Color::rgb(0.06, 0.04, 0.025, 0.5);
    // Legs are 0.18h long starting at ty = 0.62h, so they end at 0.8h, exactly on the floor line.
    ctx.fill(Path::rect({tx + 4, ty, 2.5, 0.18 * h}), leg);
    ctx.fill(Path::rect({tx + tw - 6, ty, 2.5, 0.18 * h}), leg);

    // The crystal stands on the tabletop (yb is 1 point above ty) and is centred at 0.45 of the
    // table width, lh tall.
    const double cx = tx + 0.45 * tw, yb = ty - 1, lw = 0.35 * tw, lh = 0.06 * h;
    // Each curve takes its end point first. The outline is mirrored about cx: it rises from a flat
    // base between cx±0.3lw, bulges out to about ±0.45lw and meets at the top point (cx, yb-lh).
    Path crystal;
    crystal.move({cx, yb - lh});
    crystal.curve({cx + 0.45 * lw, yb - 0.35 * lh}, {cx + 0.25 * lw, yb - 0.9 * lh}, {cx + 0.5 * lw, yb - 0.6 * lh});
    crystal.curve({cx + 0.3 * lw, yb}, {cx + 0.42 * lw, yb - 0.15 * lh}, {cx + 0.35 * lw, yb});
    crystal.line({cx - 0.3 * lw, yb});
    crystal.curve({cx - 0.45 * lw, yb - 0.35 * lh}, {cx - 0.35 * lw, yb}, {cx - 0.42 * lw, yb - 0.15 * lh});
    crystal.curve({cx, yb - lh}, {cx - 0.5 * lw, yb - 0.6 * lh}, {cx - 0.25 * lw, yb - 0.9 * lh});
    crystal.closeSubpath();
    // The gradient fill covers the crystal's bounding box, and the clip cuts it to the outline.
    // Alpha grows toward the base, from 0.85 to 0.95 times the crystal breath.
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.clip(crystal);
        layer.fill(Path::rect({cx - lw, yb - lh, 2 * lw, lh}),
                   Shading::linear(Gradient{Color::rgb(1.5, 0.8, 0.3, 0.85 * c), Color::rgb(1.3, 0.6, 0.2, 0.9 * c),
                                            Color::rgb(1.1, 0.4, 0.12, 0.95 * c)},
                                   {cx, yb - lh}, {cx, yb}));
    });
    blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({cx - 0.8 * lh, yb - lh, 1.6 * lh, 0.8 * lh}), Color::rgb(1.5, 0.7, 0.25, 0.2 * c));
    });

    // A small rounded block just right of the crystal, with two faint puffs rising from its top.
    const double ux = cx + 0.8 * lw, uw = 0.14 * tw, uh = 0.025 * h;
    ctx.fill(Path::roundedRect({ux, yb - uh, uw, uh}, 2), Color::rgb(0.08, 0.06, 0.04, 0.5));
    blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
        for (int i = 0; i < 2; ++i) {
            // p runs from 0 to 1 over 10 s (3 divided by 0.3), with the second puff half a cycle
            // (5 s) behind. As p grows, the puff widens from 3 to 7 points, rises 0.03h and fades
            // out.
            const double p = std::fmod(0.3 * t + 1.5 * i, 3) / 3;
            const double d = 4 * p + 3;
            const Point centre{ux + 0.5 * uw + 3 * std::sin(0.5 * t + 2 * i), yb - uh - 0.03 * h * p};
            layer.fill(discOfDiameter(centre, d), Color::rgb(0.5, 0.4, 0.3, 0.06 * std::max(0.0, 1 - p)));
        }
    });
}

void SaltLampScene::drawPlant(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The pot is a trapezoid 0.05h tall, 0.8pw wide at its rim and 0.6pw wide at its base, with
    // the base at 0.78h.
    const double px = 0.88 * w, pw = 0.06 * w, pb = 0.78 * h, pt = pb - 0.05 * h;
    const Point pot[] = {{px - 0.4 * pw, pt}, {px + 0.4 * pw, pt}, {px + 0.3 * pw, pb}, {px - 0.3 * pw, pb}};
    ctx.fill(Path::polygon(pot), Color::rgb(0.1, 0.06, 0.04, 0.6));
    const Color leafColour = Color::hsb(0.33, 0.45, 0.15, 0.5);
    for (const PlantLeaf& leaf : plantLeaves_) {
        // Each leaf sways by ±0.03 rad around its angle, with its own phase.
        const double a = leaf.angle + 0.03 * std::sin(0.15 * t + leaf.phase);
        const double len = leaf.length * h;
        // The tip's x offset uses cos(a), and its height uses sin of |a| held to at least 0.3, so
        // a leaf at a = 0 still rises. With len = 25, its tip lands at (px + 25, pt - 7.4).
        const Point tip{px + len * std::cos(a), pt - len * std::sin(std::max(std::abs(a), 0.3))};
        // The control point bends the stem sideways by 15 times leaf.curve, which is at most 4.5
        // points.
        const Point control{px + 0.4 * len * std::cos(a) + 15 * leaf.curve, pt - 0.6 * len};
        Path stem;
        stem.move({px, pt});
        stem.quadCurve(tip, control);
        ctx.stroke(stem, leafColour, 1.5);
    }
}

void SaltLampScene::drawMirror(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The radius scales with the smaller side. The frame is a disc 4 points wider, drawn under the
    // glass.
    const double mx = 0.52 * w, my = 0.34 * h, R = 0.09 * std::min(w, h);
    const double c = crystalBreath(t);
    ctx.fill(Path::disc({mx, my}, R + 4), Color::rgb(0.08, 0.05, 0.03, 0.7));
    const Path glass = Path::disc({mx, my}, R);
    ctx.fill(glass, Shading::radial(Gradient{Color::rgb(0.06, 0.05, 0.04), Color::rgb(0.04, 0.035, 0.025)},
                                    {mx - 0.2 * R, my - 0.2 * R}, 0, R));
    // The lamp's reflection sits down and right of the mirror's centre; rr is a quarter of the
    // radius.
    const double rx = mx + 0.25 * R, ry = my + 0.15 * R, rr = 0.25 * R;
    // Clipping to the glass in a separate layer keeps both blurred reflection layers inside the
    // mirror's disc.
    ctx.drawLayer([&](GraphicsContext& clipped) {
        clipped.clip(glass);
        blurredLayer(clipped, 8, [&](GraphicsContext& layer) {
            layer.fill(Path::disc({rx, ry}, 2 * rr),
                       Shading::radial(Gradient{Color::rgb(1.3, 0.6, 0.2, 0.3 * c), Color::rgb(0.8, 0.35, 0.1, 0.1 * c),
                                                Color::clear()},
                                       {rx, ry}, 0, 2 * rr));
        });
        blurredLayer(clipped, 3, [&](GraphicsContext& layer) {
            // Path::circle takes a bounding box here: the circle is 0.6rr across, centred on rx
            // and 0.1rr above ry.
            layer.fill(Path::circle({rx - 0.3 * rr, ry - 0.4 * rr, 0.6 * rr, 0.6 * rr}),
                       Color::rgb(1.5, 0.8, 0.3, 0.4 * c));
        });
    });
    // A fixed 8-by-12 grey glint centred 0.3R up and 0.3R left of the centre. It is not clipped
    // and does not breathe.
    blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({mx - 0.3 * R - 4, my - 0.3 * R - 6, 8, 12}), Color::rgb(0.3, 0.25, 0.2, 0.08));
    });
}

void SaltLampScene::drawCurtains(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // s sways the curtain's bottom-left corner by ±3 points over about 78 s, while the top stays
    // fixed.
    const double s = 3 * std::sin(0.08 * t);
    const Point curtain[] = {{0.92 * w, 0.08 * h}, {w, 0.08 * h}, {w, 0.75 * h}, {0.92 * w + s, 0.75 * h}};
    ctx.fill(Path::polygon(curtain), Color::rgb(0.06, 0.035, 0.025, 0.6));
    const Color fold = Color::rgb(0.04, 0.025, 0.015, 0.25);
    const double lean = std::sin(0.06 * t);
    for (int i = 1; i <= 3; ++i) {
        // Fold i sits i quarters across the curtain, and the whole fold shifts by i quarters of s.
        // Its bottom end also leans by up to ±1 point.
        const double xi = (0.92 * w + 0.08 * w * i * 0.25) + s * i * 0.25;
        ctx.stroke(Path::line({xi, 0.08 * h + 10}, {xi + lean, 0.75 * h - 10}), fold, 0.5);
    }
    // A warm strip 10 points wide, centred on the curtain's fixed top-left x and running from
    // 0.08h to 0.75h.
    blurredLayer(ctx, 15, [&](GraphicsContext& layer) {
        layer.fill(Path::rect({0.92 * w - 5, 0.08 * h, 10, 0.75 * h - 0.08 * h}),
                   Color::rgb(0.7, 0.3, 0.1, 0.04 * warmBreath(t)));
    });
}

void SaltLampScene::drawDust(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const Point L = lampPoint(size);
    const double M = std::max(w, h);
    for (const DustMote& m : dustMotes_) {
        // frac wraps each coordinate into one canvas width or height, so motes leave one edge and
        // come back at the other. The steady terms drift motes right at 0.1·speed and up at
        // 0.05·speed of the canvas per second, on top of small wobbles.
        const double fx = frac(m.x + 0.02 * std::sin(0.08 * t + m.phase) + 0.1 * m.speed * t);
        const double fy = frac(m.y + 0.015 * std::cos(0.05 * t + m.phase) - 0.05 * m.speed * t);
        const Point centre{fx * w, fy * h};
        const double d = std::hypot(centre.x - L.x, centre.y - L.y);
        const double twinkle = 0.7 + 0.3 * std::sin(0.6 * t + m.phase);
        // Nearness falls linearly from 1 at the lamp to a floor of 0.3 at 0.4M. With M = 1000, a
        // mote 200 points away gets 0.3 + 0.7·0.5 = 0.65.
        const double nearness = 0.3 + 0.7 * std::max(0.0, 1 - 2.5 * d / M);
        ctx.fill(discOfDiameter(centre, m.size), Color::rgb(1.0, 0.7, 0.4, m.brightness * twinkle * nearness));
    }
}

double SaltLampScene::pulseEnvelope(double age) {
    // The negated test also returns 0 for a NaN age. After the 0.3 s rise, the fall is linear: age
    // 2.65 gives 1 - 2.35/4.7 = 0.5.
    if (!(age >= 0 && age < pulseLife)) return 0;
    if (age < 0.3) return age / 0.3;
    return std::max(0.0, 1 - (age - 0.3) / 4.7);
}

// The draws come from a fresh generator on the pulse's seed, so every frame reproduces the same
// embers for a pulse. Slots for embers that are over keep the value-initialised state of out.
TapParticles<SaltLampScene::embersPerPulse> SaltLampScene::embers(std::uint64_t pulseSeed, double age, Point lamp) {
    TapParticles<embersPerPulse> out{};
    SplitMix64 rng(pulseSeed);
    for (auto& slot : out) {
        // For unit draws, theta lies in [-π/2, π/2], so cos(theta) is never negative and the
        // outward drift only pushes embers to the right of the lamp. Motion to the left comes only
        // from the wobble term.
        const double theta = unitDraw(rng) * kPi - kPi / 2;
        const double spread = 0.3 + 0.5 * unitDraw(rng);
        const double rise = 12 + 20 * unitDraw(rng);
        const double phi = kTau * unitDraw(rng);
        const double wobble = 10 + 20 * unitDraw(rng);
        const double z = 1.5 + 2 * unitDraw(rng);
        const double life = 2.5 + 2 * unitDraw(rng);
        // An ember that is over takes no eighth value, so the rest of the pulse shifts by one.
        if (age >= life) continue;
        const double p = age / life;
        // Fade climbs over the first tenth of the life, then falls linearly. Life 4 and age 1 give
        // p = 0.25 and a fade of 1 - 0.15/0.9 ≈ 0.83.
        const double fade = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - (p - 0.1) / 0.9);
        const bool bright = unitDraw(rng) > 0.5;
        const double f = 0.7 + 0.3 * std::sin(2.5 * age + phi);
        // Embers rise from the lamp at rise points per second (12 to 32), and their outward drift
        // reaches 80·spread at the end of their life.
        const Point centre{lamp.x + std::cos(theta) * spread * p * 80 + wobble * std::sin(0.7 * age + phi),
                           lamp.y - rise * age + 5 * std::sin(1.1 * age + phi)};
        slot = TapParticle{centre, z * fade * f, 0.45 * fade * f, bright};
    }
    return out;
}

void SaltLampScene::drawWarmthPulse(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const Point L = lampPoint(size);
    double sum = 0;
    // Overlapping pulses add up. The sum is capped at 1.2, so rapid taps cannot overdrive the
    // glow.
    for (const WarmthPulse& pulse : warmthPulses_) sum += pulseEnvelope(t - pulse.birth);
    if (sum > 0) {
        const double I = std::min(sum, 1.2);
        // The same ellipse shape as the lamp's wide glow, with a wider blur of 0.4a.
        const double a = 0.7 * std::max(w, h);
        blurredLayer(ctx, 0.4 * a, [&](GraphicsContext& layer) {
            layer.fill(Path::ellipse({L.x - a, L.y - 0.8 * a, 2 * a, 1.6 * a}),
                       Shading::radial(Gradient{Color::rgb(1.4, 0.6, 0.2, 0.12 * I),
                                                Color::rgb(0.9, 0.35, 0.12, 0.05 * I), Color::clear()},
                                       L, 0, a));
        });
        // k uses the mirror's radius formula; here it sizes a small glow of radius 0.6k at (0.3w,
        // 0.38h).
        const double k = 0.09 * std::min(w, h);
        blurredLayer(ctx, 15, [&](GraphicsContext& layer) {
            layer.fill(Path::disc({0.3 * w, 0.38 * h}, 0.6 * k), Color::rgb(1.3, 0.6, 0.2, 0.08 * I));
        });
    }
    for (const WarmthPulse& pulse : warmthPulses_) {
        const double age = t - pulse.birth;
        // This is the same life window as pulseEnvelope, so embers never receive a negative age or
        // one past pulseLife.
        if (!(age >= 0 && age < pulseLife)) continue;
        const TapParticles<embersPerPulse> particles = embers(pulse.seed, age, L);
        // Each live pulse gets its own blurred layer.
        blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
            fillTapParticles(layer, particles, Color::rgb(1.4, 0.7, 0.25), Color::rgb(1.2, 0.55, 0.2));
        });
    }
}

}  // namespace quelm
