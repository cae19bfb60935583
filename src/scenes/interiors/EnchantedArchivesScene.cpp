/*
 * Paints a night library scene by redrawing every layer on each frame in a fixed back-to-front
 * order, so later layers cover earlier ones. Taps are the only state the scene changes: each one
 * adds a lightning strike with the tap's x and the elapsed time, and the list is bounded by
 * strikeCap. The bolts, the screen flash and the startled paper birds all read that one list.
 * Shelves, floating books, birds, glyphs and dust each restart a generator from their own seed
 * constant on every call and take their draws in a fixed order, so the layout is the same on every
 * frame and only time moves it. Each bolt's shape is seeded from its strike's birth time, so a
 * bolt keeps one shape for its whole life.
 */
#include "scenes/interiors/EnchantedArchivesScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// Six pane colours: the rosettes cycle through all six with i % 6, and the stained-glass pools use
// the first four.
constexpr std::array<RgbEntry, 6> kRoseGlass{{
    {0.8, 0.2, 0.2},
    {0.2, 0.4, 0.9},
    {0.9, 0.7, 0.1},
    {0.3, 0.8, 0.3},
    {0.7, 0.2, 0.8},
    {0.9, 0.4, 0.1},
}};

// left is a fraction of the canvas width, while width and height are absolute canvas units; every
// case stands with its bottom at 0.92 of the canvas height.
struct Bookcase {
    double left;  // fraction of w
    double width, height;
};
constexpr std::array<Bookcase, 6> kBookcases{{
    {0.02, 50, 500},
    {0.08, 45, 460},
    {0.88, 55, 520},
    {0.94, 40, 440},
    {0.40, 30, 350},
    {0.58, 35, 380},
}};

// cx and cy are fractions of the canvas, radius is absolute, and rate is in radians per second;
// the second galaxy's negative rate turns it the other way.
struct Galaxy {
    double cx, cy, radius, rate;
};
constexpr std::array<Galaxy, 2> kGalaxies{{{0.3, 0.35, 100, 0.08}, {0.7, 0.45, 80, -0.06}}};

constexpr std::array<const char*, 20> kGlyphs{
    "α", "Ω", "∞", "λ", "φ", "δ", "π", "ψ", "θ", "Σ", "の", "光", "夢", "風", "星", "✦", "◆", "△", "○", "☽",
};

// Candle positions as fractions of width and height; the last candle stands higher than the floor
// candles.
constexpr std::array<Point, 5> kCandles{{{0.15, 0.75}, {0.35, 0.82}, {0.55, 0.78}, {0.8, 0.8}, {0.5, 0.55}}};

}  // namespace

EnchantedArchivesScene::EnchantedArchivesScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// Keeps only the low 24 bits of the birth-derived seed, so a bolt's shape depends on nothing but
// its strike's birth time.
std::uint64_t EnchantedArchivesScene::strikeSeed(double birth) { return birthSeed(birth, 10000.0) & 0xFFFFFFULL; }

// Takes the strongest startle, not the sum, over strikes aged strictly between 0 and 2 s; it falls
// linearly from 0.05 at birth, so age 1 gives 0.025, and with no such strike the result is 0.
double EnchantedArchivesScene::startleStrength(const std::vector<LightningStrike>& strikes, double now) {
    double c = 0;
    for (const LightningStrike& s : strikes) {
        const double age = now - s.birth;
        if (age > 0 && age < 2) c = std::max(c, 0.05 * (1 - 0.5 * age));
    }
    return c;
}

// Overlapping flashes add up: each starts at 0.15 and fades to 0 over 0.15 s, so age 0.075 gives
// 0.075. The sum is capped at 0.2 so a burst of taps cannot wash out the screen.
double EnchantedArchivesScene::flashOpacity(const std::vector<LightningStrike>& strikes, double now) {
    double sum = 0;
    for (const LightningStrike& s : strikes) {
        const double age = now - s.birth;
        // A strike stamped later than now (a clock that stepped back) has not flashed yet.
        if (age >= 0 && age < 0.15) sum += 0.15 * (1 - age / 0.15);
    }
    return std::min(sum, 0.2);
}

// A tap that reports no location adds nothing. Otherwise the strike is stamped with elapsed(), the
// same clock the lightning, flash and bird code measure age against.
void EnchantedArchivesScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    appendCapped(lightningStrikes_, LightningStrike{location->x, elapsed()}, strikeCap);
}

// The order of these calls is the layering: the flash tints everything up to the bolts, and the
// candles, dust and stained-glass light are painted over it.
void EnchantedArchivesScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawVoid(ctx, size, t);
    drawRosette(ctx, size, t);
    drawArches(ctx, size, t);
    drawShelves(ctx, size, t);
    drawInkRivers(ctx, size, t);
    drawFloatingBooks(ctx, size, t);
    drawPaperBirds(ctx, size, t);
    drawGlyphGalaxies(ctx, size, t);
    drawLightning(ctx, size, t);
    drawLightningFlash(ctx, size, t);
    drawCandlelight(ctx, size, t);
    drawDustAndEmbers(ctx, size, t);
    drawStainedGlassLight(ctx, size, t);
}

void EnchantedArchivesScene::drawVoid(GraphicsContext& ctx, Size size, double t) const {
    // The shift s stays within ±0.01 and takes about 209 s (2π / 0.03) for one cycle.
    const double s = 0.01 * std::sin(0.03 * t);
    const Gradient violet{Color::rgb(0.02 + s, 0.01, 0.04 + s), Color::rgb(0.04, 0.02 + s, 0.08),
                          Color::rgb(0.03, 0.02, 0.06), Color::rgb(0.01, 0.01, 0.03)};
    ctx.fill(Path::rect({0, 0, size.width, size.height}), Shading::linear(violet, {0, 0}, {0, size.height}));
}

void EnchantedArchivesScene::drawRosette(GraphicsContext& ctx, Size size, double t) const {
    // Two rosette windows, with centres as fractions of the canvas and radii in absolute units.
    const struct {
        Point centre;
        double radius;
    } windows[2] = {{{0.2 * size.width, 0.15 * size.height}, 65}, {{0.75 * size.width, 0.12 * size.height}, 55}};
    for (const auto& [c, R] : windows) {
        ctx.stroke(Path::ellipse({c.x - R, c.y - R, 2 * R, 2 * R}), Color::rgb(0.15, 0.12, 0.08, 0.5), 4);
        blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
            // Twelve wedges, each π/6 wide, fill the whole circle and turn at 0.02 rad/s. Each
            // wedge's opacity swings between 0.1 and 0.4.
            for (int i = 0; i < 12; ++i) {
                const double a = 0.02 * t + kTau * i / 12;
                const double b = a + kPi / 6;
                const Point tri[3] = {c,
                                      {c.x + 0.9 * R * std::cos(a), c.y + 0.9 * R * std::sin(a)},
                                      {c.x + 0.9 * R * std::cos(b), c.y + 0.9 * R * std::sin(b)}};
                layer.fill(Path::polygon(tri), kRoseGlass[i % 6].color(0.25 + 0.15 * std::sin(0.3 * t + 0.8 * i)));
            }
        });
    }
}

void EnchantedArchivesScene::drawArches(GraphicsContext& ctx, Size size, double t) const {
    const RgbEntry stone{0.1, 0.08, 0.06};
    // F is the floor line: each arch opening runs up from F to its top T, so heights of 200 to 260
    // set how high the arches reach.
    const double F = 0.9 * size.height;
    for (int i = 0; i < 5; ++i) {
        const double cx = (0.1 + 0.2 * i) * size.width;
        const double aw = 60 + 5 * std::sin(0.02 * t + i);
        const double ah = 200 + 15 * i;
        const double T = F - ah;
        // The two 6-unit pillars sit just outside the opening, one on each side.
        ctx.fill(Path::rect({cx - aw / 2 - 6, T, 6, ah}), stone.color());
        ctx.fill(Path::rect({cx + aw / 2, T, 6, ah}), stone.color());
        Path arch;
        arch.move({cx - aw / 2, T});
        // The two curves meet at the apex (cx, T − 40), with control points pulled 10 units
        // higher.
        arch.quadCurve({cx, T - 40}, {cx - aw / 4, T - 50});
        arch.quadCurve({cx + aw / 2, T}, {cx + aw / 4, T - 50});
        ctx.stroke(arch, stone.color(0.7), 4);
        // Two fainter echo pairs follow. At k = 1 the scale is 0.75 and the opacity 0.2; at k = 2
        // they are 0.5 and 0.1. Each pair is shifted 3k units to the right.
        for (int k = 1; k <= 2; ++k) {
            const double s = 1 - 0.25 * k;
            const double X = cx + 3 * k, H = s * ah, hw = s * aw / 2;
            const Color echo = stone.color(0.3 - 0.1 * k);
            ctx.fill(Path::rect({X - hw - 3, F - H, 3, H}), echo);
            ctx.fill(Path::rect({X + hw, F - H, 3, H}), echo);
        }
    }
}

// Builds each case as a back board, then for every row a plank and a run of books packed left to
// right. Each book takes five draws in a fixed order, so reordering or adding draws changes the
// whole layout. The reserve call is only a capacity hint.
std::vector<EnchantedArchivesScene::ShelfPiece> EnchantedArchivesScene::shelfPieces(Size size) {
    using Kind = ShelfPiece::Kind;
    std::vector<ShelfPiece> pieces;
    pieces.reserve(700);
    SplitMix64 rng = frameSeed(shelfSeed);
    for (const Bookcase& c : kBookcases) {
        const double x = c.left * size.width, W = c.width, T = 0.92 * size.height - c.height;
        pieces.push_back({Kind::back, {x, T, W, c.height}});
        // Truncates to whole rows, so a 440-unit case gets 15 rows.
        const int rows = static_cast<int>(c.height / 28);
        for (int j = 0; j < rows; ++j) {
            // Rows are 28 units apart, and a book's bottom rests on its plank's top (P − bh).
            const double P = T + 28 * j + 24;
            pieces.push_back({Kind::plank, {x, P, W, 3}});
            // Each book is 3 to 8 units wide and 18 to 23 tall. The cursor advances by the book's
            // width plus a 0.5 gap, and packing stops once it passes 3 units short of the right
            // edge.
            for (double v = x + 2; v < x + W - 3;) {
                const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng),
                             u5 = unitDraw(rng);
                const double bw = 3 + 5 * u1, bh = 18 + 5 * u2;
                pieces.push_back({Kind::book, {v, P - bh, bw, bh}, u3, 0.3 + 0.5 * u4, 0.12 + 0.15 * u5});
                v = v + bw + 0.5;
            }
        }
    }
    return pieces;
}

// The pieces are rebuilt on every frame from the seed, so the canvas size is their only input.
void EnchantedArchivesScene::drawShelves(GraphicsContext& ctx, Size size, double) const {
    const Color back = Color::rgb(0.08, 0.06, 0.04), plank = Color::rgb(0.12, 0.09, 0.06);
    for (const ShelfPiece& p : shelfPieces(size)) {
        switch (p.kind) {
            case ShelfPiece::Kind::back: ctx.fill(Path::rect(p.rect), back); break;
            case ShelfPiece::Kind::plank: ctx.fill(Path::rect(p.rect), plank); break;
            case ShelfPiece::Kind::book:
                ctx.fill(Path::rect(p.rect), Color::hsb(p.hue, p.saturation, p.brightness));
                break;
        }
    }
}

void EnchantedArchivesScene::drawInkRivers(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Four rivers start a quarter-width apart. Each one has eight points 25 units apart that sway
    // sideways and step 3 units lower per point.
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        for (int i = 0; i < 4; ++i) {
            const double sx = 0.25 * w * i + 20 * std::sin(0.05 * t + i);
            Path river;
            river.move({sx, 0.88 * h});
            for (int k = 0; k < 8; ++k) {
                river.line({sx + 25 * k + 15 * std::sin(0.1 * t + 3 * i + k),
                            0.88 * h + 6 * std::sin(0.08 * t + 0.5 * k) + 3 * k});
            }
            layer.stroke(river, Color::rgb(0.05, 0.02, 0.15, 0.2), 4);
        }
    });
}

void EnchantedArchivesScene::drawFloatingBooks(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Eight books, each fixed by four draws: its base position, drift speed and phase. The page
    // lift L moves between 0.9 and 2.1.
    SplitMix64 rng = frameSeed(floatingBookSeed);
    for (int b = 0; b < 8; ++b) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double x0 = 0.1 + 0.8 * u1, y0 = 0.2 + 0.5 * u2, s = 0.03 + 0.1 * u3, A = kTau * u4;
        const double X = w * (x0 + 0.03 * std::sin(A + s * t)), Y = h * (y0 + 0.02 * std::cos(A + 0.7 * s * t));
        const double L = 3 * (0.5 + 0.2 * std::sin(0.3 * t + A));
        const Point left[4] = {{X, Y}, {X - 10, Y - L}, {X - 10, Y + 7 - L}, {X, Y + 7}};
        const Point right[4] = {{X, Y}, {X + 10, Y - L}, {X + 10, Y + 7 - L}, {X, Y + 7}};
        ctx.fill(Path::polygon(left), Color::rgb(0.9, 0.85, 0.7, 0.25));
        ctx.fill(Path::polygon(right), Color::rgb(0.85, 0.8, 0.65, 0.25));
        ctx.fill(Path::rect({X - 0.5, Y, 1, 7}), Color::rgb(0.5, 0.3, 0.15, 0.3));
    }
}

// t drives the steady flight, while now and c add the startle. The startle jitters each bird
// sideways by up to c of the width and shifts it vertically by 2c·sin(i), so at c = 0.05 the
// vertical shift is at most 0.1 of the height. fmod by 1.1 sends a bird that has flown 10% past
// the right edge back to the left.
std::array<EnchantedArchivesScene::PaperBird, 12> EnchantedArchivesScene::paperBirds(Size size, double t, double now,
                                                                                     double c) {
    std::array<PaperBird, 12> birds{};
    SplitMix64 rng = frameSeed(birdSeed);
    for (int i = 0; i < 12; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        const double x0 = 0.05 + 0.9 * u1, y0 = 0.1 + 0.6 * u2, sp = 0.008 + 0.015 * u3, ph = kTau * u4;
        const double X =
            size.width * std::fmod(x0 + sp * t + 0.02 * std::sin(0.3 * t + ph) + c * std::sin(3 * now + i), 1.1);
        const double Y = size.height * (y0 + 0.015 * std::cos(ph + 0.5 * sp * t) - 2 * c * std::sin(i));
        birds[static_cast<std::size_t>(i)] = {{X, Y}, ph};
    }
    return birds;
}

void EnchantedArchivesScene::drawPaperBirds(GraphicsContext& ctx, Size size, double t) const {
    const double now = elapsed();
    const double c = startleStrength(lightningStrikes_, now);
    for (const PaperBird& bird : paperBirds(size, t, now, c)) {
        const double X = bird.body.x, Y = bird.body.y;
        // The wingtips bob 1.5 units around the body height, each bird out of step with the
        // others.
        const double tip = Y + 1.5 * std::sin(2.5 * t + bird.phase);
        Path wings;
        wings.move({X - 8, tip});
        wings.quadCurve({X, Y}, {X - 3.2, Y - 3});
        wings.quadCurve({X + 8, tip}, {X + 3.2, Y - 3});
        ctx.stroke(wings, Color::rgb(0.9, 0.85, 0.7, 0.25 + 0.08 * std::sin(0.2 * t + bird.phase)), 1.2);
    }
}

void EnchantedArchivesScene::drawGlyphGalaxies(GraphicsContext& ctx, Size size, double t) const {
    const Font font = Font::serif(10, Weight::light);
    // Each galaxy holds 15 glyphs on an ellipse whose vertical radius is 0.6 of its horizontal
    // one. Three draws per glyph give its radius, its angular offset and which glyph it is.
    blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
        SplitMix64 rng = frameSeed(glyphSeed);
        for (const Galaxy& g : kGalaxies) {
            for (int k = 0; k < 15; ++k) {
                const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
                const double r = g.radius * (0.3 + 0.7 * u1);
                const double theta = g.rate * t + kTau * k / 15 + 0.5 * u2;
                // The modulo keeps the index inside the 20-entry table even if 20·u3 reaches 20.
                const auto index = static_cast<std::size_t>(20 * u3) % kGlyphs.size();
                const Point at{g.cx * size.width + r * std::cos(theta), g.cy * size.height + 0.6 * r * std::sin(theta)};
                layer.draw(Text(kGlyphs[index], font)
                               .colored(Color::rgb(1.3, 1.1, 0.5, 0.5 + 0.2 * std::sin(0.5 * t + 0.8 * k))),
                           at, Anchor::center);
            }
        }
    });
}

// The main bolt walks down from 0.15h, moving ±15 sideways and 15 to 40 down per step, until it
// passes 0.85h. Each spark starts within ±30 of the strike's x, somewhere between 0.15h and 0.65h.
// Every later spark point is scattered independently around that start, 10 to 25 units lower.
EnchantedArchivesScene::BoltShape EnchantedArchivesScene::boltShape(const LightningStrike& strike, Size size) {
    const double h = size.height;
    BoltShape shape;
    SplitMix64 rng(strikeSeed(strike.birth));
    double x = strike.x, y = 0.15 * h;
    shape.bolt.push_back({x, y});
    while (y < 0.85 * h) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng);
        x = x + (u1 - 0.5) * 30;
        y = y + 15 + 25 * u2;
        shape.bolt.push_back({x, y});
    }
    for (auto& spark : shape.sparks) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng);
        const double sy = 0.15 * h + 0.5 * h * u1, sx = strike.x + (u2 - 0.5) * 60;
        spark[0] = {sx, sy};
        for (std::size_t p = 1; p < spark.size(); ++p) {
            const double ua = unitDraw(rng), ub = unitDraw(rng);
            spark[p] = {sx + (ua - 0.5) * 25, sy + 10 + 15 * ub};
        }
    }
    return shape;
}

void EnchantedArchivesScene::drawLightning(GraphicsContext& ctx, Size size, double) const {
    const double now = elapsed();
    for (const LightningStrike& strike : lightningStrikes_) {
        const double age = now - strike.birth;
        // Skips strikes stamped later than now and strikes 0.8 s old or more.
        if (!(age >= 0 && age < 0.8)) continue;
        // Brightness ramps from 0 to 1 over the first 0.1 s, then falls linearly to 0 at 0.8 s;
        // age 0.45 gives 1 − 0.35/0.7 = 0.5.
        const double I = age < 0.1 ? age / 0.1 : std::max(0.0, 1 - (age - 0.1) / 0.7);
        const BoltShape shape = boltShape(strike, size);
        blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
            Path bolt;
            bolt.addLines(shape.bolt);
            layer.stroke(bolt, Color::rgb(1.5, 1.3, 2.0, 0.6 * I), 2);
        });
        blurredLayer(ctx, 2, [&](GraphicsContext& layer) {
            for (const auto& spark : shape.sparks) {
                Path zigzag;
                zigzag.addLines(spark);
                layer.stroke(zigzag, Color::rgb(1.3, 1.1, 1.8, 0.3 * I), 1);
            }
        });
    }
}

void EnchantedArchivesScene::drawLightningFlash(GraphicsContext& ctx, Size size, double) const {
    const double opacity = flashOpacity(lightningStrikes_, elapsed());
    if (opacity > 0) ctx.fill(Path::rect({0, 0, size.width, size.height}), Color::rgb(0.6, 0.5, 0.8, opacity));
}

void EnchantedArchivesScene::drawCandlelight(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Blurred 60×40 halos whose red and green flicker together, with f between 0.8 and 1.0.
    blurredLayer(ctx, 25, [&](GraphicsContext& layer) {
        for (std::size_t i = 0; i < kCandles.size(); ++i) {
            const double f = 0.9 + 0.1 * std::sin(3 * t + 1.7 * static_cast<double>(i));
            layer.fill(Path::ellipse({kCandles[i].x * w - 30, kCandles[i].y * h - 20, 60, 40}),
                       Color::rgb(1.3 * f, 0.8 * f, 0.3, 0.08));
        }
    });
    for (std::size_t i = 0; i < kCandles.size(); ++i) {
        const double X = kCandles[i].x * w, Y = kCandles[i].y * h;
        ctx.fill(Path::rect({X - 1, Y - 8, 2, 10}), Color::rgb(0.25, 0.2, 0.12));
        // m moves both control points sideways by up to 2 units, so the whole flame tip sways.
        const double m = std::sin(5 * t + 2.1 * static_cast<double>(i));
        Path flame;
        flame.move({X, Y - 14});
        flame.quadCurve({X + 2, Y - 8}, {X + 3 + 2 * m, Y - 11});
        flame.quadCurve({X, Y - 14}, {X - 3 + 2 * m, Y - 11});
        flame.closeSubpath();
        ctx.fill(flame, Color::rgb(1.3, 0.8, 0.25, 0.7));
    }
}

// The first 40 motes are dust and the last 15 are embers. The dust's y falls as t grows, so specks
// rise up the screen.
std::array<EnchantedArchivesScene::Mote, 55> EnchantedArchivesScene::dustAndEmbers(Size size, double t) {
    const double w = size.width, h = size.height;
    std::array<Mote, 55> motes{};
    SplitMix64 rng = frameSeed(dustSeed);
    for (std::size_t i = 0; i < 40; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng), u5 = unitDraw(rng);
        const double sp = 0.002 + 0.006 * u3, ph = kTau * u4, d = 1 + 1.5 * u5;
        // Floored, so a speck keeps wrapping from the top back to the bottom however long the scene runs.
        const Point centre{w * (u1 + 0.02 * std::sin(ph + 10 * sp * t)), h * frac(u2 - sp * t + 1)};
        motes[i] = {centre, d, 0.12 * (0.5 + 0.3 * std::sin(0.8 * t + ph)), false};
    }
    // Embers also rise. When o = 2.25, frac is 0.25 and y = 0.75h; fmod maps 1, reached when frac
    // is 0, to 0.
    for (std::size_t i = 40; i < 55; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
        const double m = 100 * u2, sp = 0.01 + 0.02 * u3;
        const double o = m + sp * t;
        const Point centre{w * (u1 + 0.02 * std::sin(0.2 * t + m)), h * std::fmod(1 - frac(o), 1.0)};
        motes[i] = {centre, 1.5, 0.25 * (0.6 + 0.3 * std::sin(1.5 * t + m)), true};
    }
    return motes;
}

void EnchantedArchivesScene::drawDustAndEmbers(GraphicsContext& ctx, Size size, double t) const {
    const Color dust = Color::white(), ember = Color::rgb(1.3, 0.7, 0.2);
    for (const Mote& m : dustAndEmbers(size, t)) {
        ctx.fill(discOfDiameter(m.centre, m.diameter), (m.ember ? ember : dust).opacity(m.opacity));
    }
}

void EnchantedArchivesScene::drawStainedGlassLight(GraphicsContext& ctx, Size size, double t) const {
    // Lowering the opacity on this copy makes the whole blurred layer faint, between 0.04 and
    // 0.08, while ctx keeps its own opacity.
    GraphicsContext faded = ctx;
    faded.opacity = 0.06 + 0.02 * std::sin(0.04 * t);
    blurredLayer(faded, 40, [&](GraphicsContext& layer) {
        // Four drifting pools of coloured light lie near 0.75 of the height.
        for (int i = 0; i < 4; ++i) {
            const double theta = 0.01 * t + 1.5 * i;
            const double s = 80 + 15 * std::sin(0.05 * t + i);
            const double cx = (0.2 + 0.2 * i) * size.width + 20 * std::sin(theta);
            const double cy = 0.75 * size.height + 10 * std::cos(0.7 * theta);
            layer.fill(Path::ellipse({cx - 0.5 * s, cy - 0.3 * s, s, 0.6 * s}),
                       kRoseGlass[static_cast<std::size_t>(i)].color());
        }
    });
}

}  // namespace quelm
