/*
 * Draws a candle-lit library as a series of painting passes over state that setup builds once from
 * a single seeded stream: five bookcase rows holding one seed per book, fifty dust motes, three
 * candles and ten ambient glyphs. Each pass reads that state and the scene time t, so between
 * clicks a frame depends only on t and the view size. A click turns the tap point into view
 * fractions and appends a cluster of glyphs to a list capped at glyphCap. Clicked glyphs show for
 * ten seconds, while the ambient ones loop every thirty. Books are never stored as shapes: each is
 * rebuilt every frame from its own seed.
 */
#include "scenes/interiors/ForgottenLibraryScene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Scales a draw by the 22 entries of glyphChars and floors it to an index; a draw of 0.5 gives
// index 11, "σ".
std::string_view glyphAt(double u) {
    return ForgottenLibraryScene::glyphChars[static_cast<std::size_t>(std::floor(u * 22))];
}

}  // namespace

ForgottenLibraryScene::ForgottenLibraryScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// All draws come from one stream in a fixed order (shelves, dust, candles, glyphs), so adding or
// reordering any draw changes every value generated after it.
void ForgottenLibraryScene::setup() {
    // The lists below are only ever appended to, so this early return is also what keeps a second
    // call from doubling them.
    if (ready) return;
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };
    for (int i = 0; i < 5; ++i) {
        BookshelfRow row{};
        // Each row holds 12 to 17 books. Only one 32-bit seed per book is kept, and drawShelves
        // rebuilds the book's width, height and colour from it every frame.
        row.bookCount = 12 + static_cast<int>(std::floor(6 * u()));
        for (int b = 0; b < row.bookCount; ++b)
            row.bookSeeds.push_back(static_cast<std::uint64_t>(std::floor(4294967295.0 * u())));
        // Rows sit 0.16 of the width apart with up to 0.04 of jitter, so row 4 starts between 0.70
        // and 0.74; depth runs 0, 0.25 … 1.0, so later rows lie further back.
        row.x = 0.16 * i + 0.06 + 0.04 * u();
        row.depth = 0.25 * i;
        shelves_.push_back(std::move(row));
    }
    for (int i = 0; i < 50; ++i) {
        DustMote m{};
        m.x = u();
        m.y = u();
        // Sideways drift is within ±0.002 of the view per second and vertical drift lies between
        // −0.003 and −0.001, so every mote rises.
        m.driftX = (u() - 0.5) * 0.004;
        m.driftY = -0.002 * u() - 0.001;
        m.brightness = 0.4 * u() + 0.3;
        m.size = u() + 0.5;
        m.phase = kTau * u();
        dust_.push_back(m);
    }
    // The desk candle has brightness 1, which drawCandleGlow uses to give it a glow only; its body
    // and flame come from drawReadingDesk. Its flicker fields are fixed rather than drawn from the
    // stream.
    candles_.push_back({0.5, 0.8, 1.0, 1.2, 0});
    {
        CandleData c{};
        // Left wall candle, between 0.18 and 0.24 of the width; the right one below sits between
        // 0.72 and 0.78.
        c.x = 0.06 * u() + 0.18;
        c.y = 0.1 * u() + 0.38;
        c.brightness = 0.35;
        c.flickerRate = 0.6 * u() + 0.9;
        c.flickerPhase = kTau * u();
        candles_.push_back(c);
    }
    {
        CandleData c{};
        c.x = 0.06 * u() + 0.72;
        c.y = 0.1 * u() + 0.42;
        c.brightness = 0.3;
        c.flickerRate = 0.5 * u() + 1;
        c.flickerPhase = kTau * u();
        candles_.push_back(c);
    }
    for (int i = 0; i < 10; ++i) {
        FloatingGlyph g{};
        g.id = ids_.next();
        g.x = 0.7 * u() + 0.15;
        g.y = 0.4 * u() + 0.3;
        // Births are spread over the forty seconds before the start, so the ambient glyphs enter
        // their thirty-second cycle at different points instead of all at once.
        g.birth = -40 * u();
        g.character = glyphAt(u());
        g.driftX = (u() - 0.5) * 0.003;
        g.size = 12 * u() + 10;
        g.rotation = kTau * u();
        autoGlyphs_.push_back(g);
    }
}

void ForgottenLibraryScene::handleTap() {
    const std::optional<Point>& location = interaction.tapLocation();
    if (!location) return;
    // The tap point is divided by the view size to give fractions; max(…, 1) keeps a zero-sized
    // view from dividing by zero.
    spawnGlyphs(location->x / std::max(viewSize.width, 1.0), location->y / std::max(viewSize.height, 1.0), elapsed());
}

void ForgottenLibraryScene::spawnGlyphs(double fx, double fy, double t) {
    // The click time in tenths of milliseconds; a time before the start (clock set back) seeds as 0.
    SplitMix64 rng(birthSeed(t, 10000));
    auto u = [&] { return unitDraw(rng); };
    for (int i = 0; i < glyphsPerClick; ++i) {
        FloatingGlyph g{};
        g.id = ids_.next();
        // Glyphs scatter within ±0.03 of the width and ±0.015 of the height around the tap. All
        // share birth t, so the cluster fades in and out together.
        g.x = fx + (u() - 0.5) * 0.06;
        g.y = fy + (u() - 0.5) * 0.03;
        g.birth = t;
        g.character = glyphAt(u());
        g.driftX = (u() - 0.5) * 0.006;
        g.size = 14 * u() + 10;
        g.rotation = kTau * u();
        glyphs_.push_back(g);
    }
    // Each click adds eight and the cap of 40 is a multiple of eight, so dropping the oldest
    // cluster holds the list at 40: a sixth click reaches 48 and loses the first eight. Expired
    // glyphs are only skipped when drawn; this is the one place they leave the list.
    if (glyphs_.size() > glyphCap) glyphs_.erase(glyphs_.begin(), glyphs_.begin() + glyphsPerClick);
}

// Painted back to front; the fog goes last so it lies over everything drawn before it.
void ForgottenLibraryScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackground(ctx, size);
    drawWindows(ctx, size);
    drawShelves(ctx, size);
    drawReadingDesk(ctx, size, t);
    drawCandleGlow(ctx, size, t);
    drawAutoGlyphs(ctx, size, t);
    drawGlyphs(ctx, size, t);
    drawDust(ctx, size, t);
    drawFogOverlay(ctx, size, t);
}

void ForgottenLibraryScene::drawBackground(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // Ten bands, each 0.1 of the height plus one point of overlap to hide the seams. The colour
    // lightens downward, from (0.06, 0.045, 0.03) at the top to (0.087, 0.0675, 0.0435) in the
    // last band.
    for (int i = 0; i < 10; ++i) {
        const double f = i / 10.0;
        ctx.fill(Path::rect({0, f * h, w, (f + 0.1) * h + 1 - f * h}),
                 Color::rgb(0.06 + 0.03 * f, 0.045 + 0.025 * f, 0.03 + 0.015 * f));
    }
}

void ForgottenLibraryScene::drawWindows(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const double ww = 0.05 * w, wh = 0.16 * h;
    // Two windows near the left edge. Each gets a dark frame, a bluish pane inset by 0.06 of its
    // height at top and bottom, and a blurred ellipse of faint light beside it.
    for (const Point c : {Point{0.03 * w, 0.18 * h}, Point{0.04 * w, 0.48 * h}}) {
        ctx.fill(Path::roundedRect({c.x - 0.55 * ww, c.y - 0.5 * wh, 1.1 * ww, wh}, 0.08 * ww),
                 Color::rgb(0.07, 0.06, 0.05));
        const double top = c.y - 0.44 * wh, bottom = top + 0.88 * wh;
        ctx.fill(Path::roundedRect({c.x - 0.42 * ww, top, 0.84 * ww, 0.88 * wh}, 0.06 * ww),
                 Shading::linear(Gradient{Color::rgb(0.14, 0.16, 0.22, 0.6), Color::rgb(0.1, 0.12, 0.18, 0.4)},
                                 {c.x, top}, {c.x, bottom}));
        blurredLayer(ctx, 60, [&](GraphicsContext& layer) {
            layer.fill(Path::ellipse({c.x + 0.3 * ww - 0.36 * wh, c.y + 0.2 * wh, 1.2 * wh, 0.72 * wh}),
                       Color::rgb(0.12, 0.14, 0.22, 0.06));
        });
    }
}

ForgottenLibraryScene::RowRange ForgottenLibraryScene::rowBooks(int bookCount, int row) {
    // Worked example: 13 books give k = 3, so rows 0 to 3 cover books 0–3, 3–6, 6–9 and 9–12. The
    // min calls keep first and end within the seed list when k·r + k + 1 runs past bookCount.
    const int k = bookCount / 4;
    const int first = std::min(k * row, bookCount);
    return {first, std::min(k * row + k + 1, bookCount)};
}

void ForgottenLibraryScene::drawShelves(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    std::vector<const BookshelfRow*> order;
    for (const BookshelfRow& row : shelves_) order.push_back(&row);
    // Sorted deepest first so nearer rows paint over farther ones, with stable_sort keeping
    // generation order for equal depths. The pointers stay valid because shelves_ is not changed
    // while drawing.
    std::stable_sort(order.begin(), order.end(),
                     [](const BookshelfRow* a, const BookshelfRow* b) { return a->depth > b->depth; });

    // Each case holds four rows of height q, so the floor lines fall at 0.2225, 0.405, 0.5875 and
    // 0.77 of the height.
    const double q = 0.1825 * h;
    for (const BookshelfRow* shelf : order) {
        // Depth narrows the case by s (0.65 at depth 1), darkens it through g (0.16 at depth 0,
        // 0.1 at depth 1) and lowers its opacity by a quarter at the back.
        const double d = shelf->depth, s = 1 - 0.35 * d, g = 0.06 * (1 - d) + 0.1;
        const double left = shelf->x * w, caseWidth = 0.09 * w * s;
        ctx.fill(Path::rect({left, 0.04 * h, caseWidth, 0.83 * h}),
                 Color::rgb(0.7 * g, 0.6 * g, 0.4 * g, 1 - 0.25 * d));
        for (int r = 0; r < 4; ++r) {
            const double floorLine = 0.04 * h + q * (r + 1);
            ctx.fill(Path::rect({left - 1, floorLine - 2, caseWidth + 2, 2}),
                     Color::rgb(g, 0.85 * g, 0.6 * g, 1 - 0.25 * d));
            const RowRange books = rowBooks(shelf->bookCount, r);
            double edge = left + 2;
            for (int b = books.first; b < books.end; ++b) {
                // A fresh stream from the stored seed yields the same four draws every frame, so
                // each book keeps its look without being stored.
                SplitMix64 rng(shelf->bookSeeds[static_cast<std::size_t>(b)]);
                const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
                const double bw = (2.5 + 4 * u1) * s;
                const double bh = q * (0.65 + 0.25 * u2);
                const double opacity = 1 - 0.3 * d;
                Color colour;
                // u3 picks one of four colour families (red, green, blue, brown), each with equal
                // chance; u4 sets the strength of its main channel.
                if (u3 < 0.25)
                    colour = Color::rgb(0.22 + 0.1 * u4, 0.08, 0.07, opacity);
                else if (u3 < 0.5)
                    colour = Color::rgb(0.09, 0.14 + 0.08 * u4, 0.07, opacity);
                else if (u3 < 0.75)
                    colour = Color::rgb(0.09, 0.09, 0.18 + 0.1 * u4, opacity);
                else
                    colour = Color::rgb(0.18 + 0.08 * u4, 0.13, 0.06, opacity);
                // Books stand on the plank with their bottoms at floorLine − 2, laid left to right
                // with one-point gaps, starting two points inside the case.
                ctx.fill(Path::rect({edge, floorLine - 2 - bh, bw, bh}), colour);
                edge += bw + 1;
            }
        }
    }
}

void ForgottenLibraryScene::drawReadingDesk(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // The desk top spans 0.22 of the width, centred, with its top at 0.78 of the height; the
    // pages, spine, legs and candle are all placed relative to that line.
    ctx.fill(Path::rect({0.5 * w - 0.11 * w, 0.78 * h, 0.22 * w, 0.025 * h}), Color::rgb(0.14, 0.1, 0.06));
    const double pageTop = 0.78 * h - 1 - 0.02 * h;
    ctx.fill(Path::rect({0.48 * w - 0.035 * w, pageTop, 0.035 * w, 0.02 * h}), Color::rgb(0.7, 0.65, 0.55, 0.25));
    ctx.fill(Path::rect({0.48 * w, pageTop, 0.035 * w, 0.02 * h}), Color::rgb(0.72, 0.67, 0.57, 0.25));
    ctx.stroke(Path::line({0.48 * w, pageTop}, {0.48 * w, 0.78 * h - 1}), Color::rgb(0.3, 0.22, 0.12, 0.3), 1);
    const Color leg = Color::rgb(0.09, 0.07, 0.04);
    ctx.fill(Path::rect({0.5 * w - 0.088 * w - 2, 0.805 * h, 4, 0.14 * h}), leg);
    ctx.fill(Path::rect({0.5 * w + 0.088 * w - 2, 0.805 * h, 4, 0.14 * h}), leg);
    ctx.fill(Path::rect({0.5 * w - 2, 0.78 * h - 16, 4, 16}), Color::rgb(0.8, 0.75, 0.65, 0.5));
    // The flicker factor f stays between 0.76 and 1.0. The flame's ellipse is f + 5 wide and 2f +
    // 5 tall, centred on the candle and resting on its top.
    const double f = 0.88 + 0.08 * std::sin(1.2 * t) + 0.04 * std::sin(0.7 * t);
    ctx.fill(Path::ellipse({0.5 * w - (0.5 * f + 2.5), 0.78 * h - 16 - (2 * f + 5), f + 5, 2 * f + 5}),
             Color::rgb(1.4 * f, 0.85 * f, 0.25, 0.9));
}

void ForgottenLibraryScene::drawCandleGlow(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // One blurred layer holds the glow of all three candles, the desk candle included. The radius
    // is 90·brightness, so the wall candles reach 31.5 and 27 points.
    blurredLayer(ctx, 50, [&](GraphicsContext& layer) {
        for (const CandleData& c : candles_) {
            // fl stays between 0.82 and 1.0. The second term runs at 0.6 of the rate, so the
            // flicker does not repeat as a plain sine.
            const double fl = 0.91 + 0.06 * std::sin(c.flickerRate * t + c.flickerPhase) +
                              0.03 * std::sin(c.flickerPhase + 0.6 * c.flickerRate * t);
            layer.fill(Path::disc({c.x * w, c.y * h}, 90 * c.brightness),
                       Color::rgb(1.0, 0.7, 0.25, 0.14 * c.brightness * fl));
        }
    });
    for (const CandleData& c : candles_) {
        if (!(c.brightness < 1)) continue;  // the desk draws its own candle
        const double x = c.x * w, y = c.y * h;
        ctx.fill(Path::rect({x - 1, y - 8, 2, 8}), Color::rgb(0.75, 0.7, 0.6, 0.25));
        const double fc = 0.9 + 0.06 * std::sin(c.flickerPhase + c.flickerRate * t);
        ctx.fill(Path::ellipse({x - 1.5, y - 8 - 3 * fc, 3, 3 * fc}), Color::rgb(1.3 * fc, 0.8 * fc, 0.25, 0.7));
    }
}

// Ambient glyphs loop: adding 60 keeps fmod's dividend positive for births down to −40 at any t ≥
// 0. For example, birth −12 at t = 5 gives age fmod(77, 30) = 17. Clicked glyphs age only once and
// stop drawing after ten seconds.
ForgottenLibraryScene::GlyphAge ForgottenLibraryScene::glyphAge(const FloatingGlyph& glyph, double t, bool ambient) {
    if (ambient) return {std::fmod(t - glyph.birth + 60, 30), 30, 0.35};
    return {t - glyph.birth, 10, 0.6};
}

// The glyph fades in over the first 15% of its life, holds until 65%, then fades over the rest. At
// p = 0.825 the fade is 0.5 and the opacity 0.2·strength, which is 0.12 for a clicked glyph. The
// max clamps p beyond 1 to zero.
double ForgottenLibraryScene::glyphOpacity(double p, double strength) {
    const double fade = p < 0.15 ? p / 0.15 : p <= 0.65 ? 1 : (1 - p) / 0.35;
    return std::max(0.4 * fade, 0.0) * strength;
}

void ForgottenLibraryScene::drawAutoGlyphs(GraphicsContext& ctx, Size size, double t) const {
    for (const FloatingGlyph& g : autoGlyphs_) drawGlyphCommon(ctx, size, t, g, true);
}

void ForgottenLibraryScene::drawGlyphs(GraphicsContext& ctx, Size size, double t) const {
    for (const FloatingGlyph& g : glyphs_) drawGlyphCommon(ctx, size, t, g, false);
}

void ForgottenLibraryScene::drawGlyphCommon(GraphicsContext& ctx, Size size, double t, const FloatingGlyph& glyph,
                                            bool ambient) const {
    const double w = size.width, h = size.height;
    const GlyphAge life = glyphAge(glyph, t, ambient);
    const double a = life.age;
    // The test is negated so that a NaN age is skipped as well.
    if (!(a > 0 && a < life.life)) return;
    const double p = a / life.life;
    // driftX only sets the amplitude of a sideways sway, 8·driftX of the width, not a steady
    // drift. The glyph rises 0.25 of the height over its life.
    const double gx = w * (glyph.x + 8 * glyph.driftX * std::sin(0.3 * a + glyph.rotation));
    const double gy = h * (glyph.y - 0.25 * p);
    // Glyphs that have risen above the top are skipped before any blur layer is built.
    if (!(gy > 0 && gy < h)) return;
    const double alpha = glyphOpacity(p, life.strength);
    const double tilt = 0.15 * std::sin(0.2 * a + glyph.rotation);
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        layer.fill(discOfDiameter({gx, gy}, 1.3 * glyph.size), Color::rgb(1.0, 0.8, 0.35, 0.25 * alpha));
    });
    // The translation and a tilt of up to ±0.15 radians are applied to `turned`, so the text is
    // drawn at the origin, centred on the glyph's point.
    GraphicsContext turned = ctx;
    turned.translateBy(gx, gy);
    turned.rotate(tilt);
    turned.draw(Text(std::string(glyph.character), Font::serif(glyph.size, Weight::light))
                    .colored(Color::rgb(1.0, 0.85, 0.45, alpha)),
                {0, 0}, Anchor::center);
}

void ForgottenLibraryScene::drawDust(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const DustMote& m : dust_) {
        // The position wraps around the view as it drifts. Opacity is brightness scaled by 0.18
        // and pulsing between 0.8 and 1.0 of that.
        const double mx = w * frac(m.x + m.driftX * t + 1);
        const double my = h * frac(m.y + m.driftY * t + 2);
        ctx.fill(Path::disc({mx, my}, m.size),
                 Color::rgb(1.0, 0.9, 0.65, m.brightness * (0.8 + 0.2 * std::sin(0.8 * t + m.phase)) * 0.18));
    }
}

void ForgottenLibraryScene::drawFogOverlay(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    blurredLayer(ctx, 80, [&](GraphicsContext& layer) {
        // The fog is a dark gradient over the top 30% fading to clear, plus a dark ellipse swaying
        // ±20 points at the left edge, both softened by a blur of 80.
        layer.fill(Path::rect({0, 0, w, 0.3 * h}),
                   Shading::linear(Gradient{Color::rgb(0.05, 0.04, 0.03, 0.6), Color::clear()}, {0, 0}, {0, 0.3 * h}));
        layer.fill(Path::ellipse({20 * std::sin(0.03 * t) - 30, 0.25 * h, 0.25 * w, 0.5 * h}),
                   Color::rgb(0.06, 0.05, 0.03, 0.1));
    });
}

}  // namespace quelm
