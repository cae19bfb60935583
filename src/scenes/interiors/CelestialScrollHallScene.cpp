/*
 * Builds a fixed hall layout once from a constant seed and repaints it every frame in a fixed
 * back-to-front order, from the banded wall up to the fog. setup fills the member vectors:
 * columns, shelves with one stored seed per scroll, lanterns, petals, incense, windows and 18
 * ambient characters. The const draw methods only read these vectors. Where a frame needs per-item
 * randomness, they reseed a generator from a stored or fixed seed, so an item looks the same on
 * every frame. A click goes through handleTap to spawnChars, which appends a ten-character cluster
 * seeded from the click time; charPose times both kinds of character.
 */
#include "scenes/interiors/CelestialScrollHallScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Farthest first; equal depths keep their stored order.
template <typename Record>
std::vector<Record> farthestFirst(const std::vector<Record>& records) {
    // The copy is sorted and returned because the calling draw methods are const and must leave
    // the stored order intact. Depths 0, 1/6 … 1 come out as 1 first and 0 last, so nearer items
    // paint over farther ones.
    std::vector<Record> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) { return a.depth > b.depth; });
    return sorted;
}

// u3 picks one of four bands whose widths are 0.3, 0.3, 0.2 and 0.2 over [0, 1), and u4 only
// shifts one channel inside the chosen band. For example, u3 = 0.65 and u4 = 0.5 give rgb(0.27,
// 0.06, 0.05).
Color scrollColour(double u3, double u4) {
    if (u3 < 0.3) return Color::rgb(0.12, 0.15 + 0.06 * u4, 0.08);
    if (u3 < 0.6) return Color::rgb(0.2 + 0.08 * u4, 0.16, 0.08);
    if (u3 < 0.8) return Color::rgb(0.22 + 0.1 * u4, 0.06, 0.05);
    return Color::rgb(0.08, 0.14 + 0.05 * u4, 0.12);
}

}  // namespace

// Both setup and spawnChars index this table with floor(22 * u), which stays within 0…21 as long
// as the draw u is below 1.
const std::array<std::string_view, 22> CelestialScrollHallScene::hanzi{
    "愛", "善", "勇", "仁", "和", "福", "夢", "光", "星", "花", "春",
    "心", "美", "安", "暖", "月", "靜", "慧", "友", "樂", "望", "笑",
};

CelestialScrollHallScene::CelestialScrollHallScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void CelestialScrollHallScene::setup() {
    // Generated once per view: a second appearance keeps the hall and its characters.
    if (ready) return;
    // The seed is constant, so every view gets the same layout. Draws are consumed in exactly this
    // order, so adding or removing a draw here changes every item generated after it.
    SplitMix64 rng(seed);
    const auto u = [&] { return unitDraw(rng); };
    // Centres fall at 0.08 + 0.17 i, with ±0.015 of jitter: column 0 sits near 0.08 and column 5
    // near 0.93. The depth i/5 makes the leftmost column the nearest and the rightmost the
    // farthest.
    for (int i = 0; i < 6; ++i) columns_.push_back({0.17 * i + 0.08 + (u() - 0.5) * 0.03, i / 5.0});
    for (int i = 0; i < 7; ++i) {
        ScrollShelf shelf{};
        // This gives 8 to 15 scrolls per shelf, and rowSeedRange later splits that count across
        // the shelf's four rows.
        shelf.scrollCount = 8 + static_cast<int>(std::floor(8 * u()));
        for (int k = 0; k < shelf.scrollCount; ++k)
            shelf.scrollSeeds.push_back(static_cast<std::uint64_t>(4294967295.0 * u()));
        // Shelves crowd into a strip on the left: shelf 0 starts between 0.06 and 0.10, and shelf
        // 6 between 0.16 and 0.20, overlapping one another.
        shelf.x = (i / 6.0) * 0.1 + 0.06 + 0.04 * u();
        shelf.depth = i / 6.0;
        shelves_.push_back(std::move(shelf));
    }
    for (int i = 0; i < 7; ++i) {
        LanternData l{};
        l.x = 0.8 * u() + 0.1;
        l.y = 0.2 * u() + 0.08;
        l.size = 0.025 * u() + 0.03;
        l.brightness = 0.5 * u() + 0.5;
        l.swayRate = 0.4 * u() + 0.3;
        l.swayPhase = kTau * u();
        l.flickerRate = 4 * u() + 3;
        l.flickerPhase = kTau * u();
        lanterns_.push_back(l);
    }
    for (int i = 0; i < 60; ++i) {
        PlumPetal p{};
        p.x = u();
        p.y = u();
        p.driftX = (u() - 0.5) * 0.006;
        p.driftY = 0.004 * u() + 0.002;
        p.rotation = kTau * u();
        p.rotationSpeed = (u() - 0.5) * 2;
        p.size = 3.5 * u() + 2;
        p.phase = kTau * u();
        // Hue runs from 0.9 to 1.05. drawPetals multiplies it into every channel, so it tints a
        // petal's colour slightly rather than choosing one.
        p.hue = 0.15 * u() + 0.9;
        petals_.push_back(p);
    }
    for (int j = 0; j < 3; ++j) {
        IncenseWisp wisp{};
        // The three wisps rise from fixed points at 0.45, 0.50 and 0.55 of the width, above the
        // desk, while only their sway and opacity are random.
        wisp.x = 0.05 * j + 0.45;
        wisp.baseY = 0.72;
        wisp.amplitude = 0.03 * u() + 0.02;
        wisp.frequency = 0.6 * u() + 0.8;
        wisp.phase = kTau * u();
        wisp.alpha = 0.06 * u() + 0.06;
        incense_.push_back(wisp);
    }
    // Only the first window has y below 0.2, so it is the only one that drawWindows gives a moon
    // disc.
    windows_ = {{0.01, 0.1, 0.07, 0.16}, {0.025, 0.32, 0.07, 0.16}, {0.04, 0.54, 0.07, 0.16}};
    for (int i = 0; i < 18; ++i) {
        FloatingChar c{};
        c.id = ids_.next();
        c.x = 0.8 * u() + 0.1;
        c.y = 0.5 * u() + 0.2;
        // A birth in (−30, 0] offsets each character's 28 s loop in charPose. For example, birth =
        // −10 at t = 0 gives (0 + 10 + 50) mod 28 = 4 s into its cycle, so the ambient characters
        // do not all appear together.
        c.birth = -30 * u();
        c.character = hanzi[static_cast<std::size_t>(std::floor(22 * u()))];
        c.driftX = (u() - 0.5) * 0.004;
        c.size = 16 * u() + 10;
        c.rotation = kTau * u();
        autoChars_.push_back(c);
    }
}

std::uint64_t CelestialScrollHallScene::clusterSeed(double t) {
    // Truncation is the floor here: a negative time never reaches the conversion.
    return birthSeed(t, 10000.0);
}

void CelestialScrollHallScene::spawnChars(double fx, double fy, double t) {
    // The cluster draws from its own stream, seeded from the click time, so the shared layout
    // stream from setup is left untouched.
    SplitMix64 rng(clusterSeed(t));
    const auto u = [&] { return unitDraw(rng); };
    for (int i = 0; i < 10; ++i) {
        FloatingChar c{};
        c.id = ids_.next();
        // Characters scatter within ±0.05 of the width and ±0.025 of the height around the click
        // point.
        c.x = fx + (u() - 0.5) * 0.1;
        c.y = fy + (u() - 0.5) * 0.05;
        c.birth = t;
        c.character = hanzi[static_cast<std::size_t>(std::floor(22 * u()))];
        c.driftX = (u() - 0.5) * 0.012;
        c.size = 18 * u() + 12;
        c.rotation = kTau * u();
        tapChars_.push_back(c);
    }
    // Each call adds exactly ten characters, so the size steps 0, 10 … 60. The next call reaches
    // 70 and cuts back to 60 by dropping the oldest cluster, which sits at the front.
    if (tapChars_.size() > tapCharCap) tapChars_.erase(tapChars_.begin(), tapChars_.begin() + 10);
}

void CelestialScrollHallScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    // The click location is in view points and is turned into fractions of the view. The max with
    // 1 keeps a zero-sized view from dividing by zero.
    spawnChars(location->x / std::max(viewSize.width, 1.0), location->y / std::max(viewSize.height, 1.0), elapsed());
}

// Painter's order: each layer covers the ones before it. Clicked characters sit above ambient
// ones, petals above both, and the fog veils everything.
void CelestialScrollHallScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawBackground(ctx, size, t);
    drawWindows(ctx, size, t);
    drawShelves(ctx, size, t);
    drawColumns(ctx, size, t);
    drawCalligraphyDesk(ctx, size, t);
    drawIncense(ctx, size, t);
    drawLanterns(ctx, size, t);
    drawAutoChars(ctx, size, t);
    drawTapChars(ctx, size, t);
    drawPetals(ctx, size, t);
    drawFogOverlay(ctx, size, t);
}

void CelestialScrollHallScene::drawBackground(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Twelve horizontal bands shade the wall. Each is h/12 + 1 tall, so neighbouring bands overlap
    // by one point and leave no seam between them.
    for (int i = 0; i < 12; ++i) {
        const double f = i / 12.0;
        ctx.fill(Path::rect({0, f * h, w, h / 12 + 1}),
                 Color::rgb(0.05 + 0.02 * f + 0.01 * std::sin(kPi * f), 0.03 + 0.012 * f, 0.025 + 0.008 * f));
    }
    const double e = 0.03 * h;
    Path beam;
    beam.move({0, 0});
    beam.line({w, 0});
    beam.line({w, e});
    // The ceiling beam is closed along a Bézier that sags about 0.015 h below its straight bottom
    // edge, at e = 0.03 h.
    beam.curve({0, e}, {0.7 * w, e + 0.015 * h}, {0.3 * w, e + 0.015 * h});
    beam.closeSubpath();
    ctx.fill(beam, Color::rgb(0.03, 0.02, 0.015));
    Path edge;
    edge.move({0, e});
    edge.curve({w, e}, {0.3 * w, e + 0.012 * h}, {0.7 * w, e + 0.012 * h});
    ctx.stroke(edge, Color::rgb(0.35, 0.15, 0.08, 0.4), 1.5);
    ctx.fill(Path::rect({0, 0.88 * h, w, h - 0.88 * h}),
             Shading::linear(Gradient{Color::rgb(0.06, 0.04, 0.025), Color::rgb(0.04, 0.025, 0.015)}, {0, 0.88 * h},
                             {0, h}));
    // The floor seam's opacity pulses between 0.03 and 0.04 with a period of about 21 s.
    ctx.fill(Path::rect({0, 0.88 * h, w, 2}), Color::rgb(0.15, 0.08, 0.04, 0.005 * std::sin(0.3 * t) + 0.015 + 0.02));
}

std::array<bool, 20> CelestialScrollHallScene::latticeFalling(const LatticeWindow& window) {
    std::array<bool, 20> falling{};
    // The seed comes from the window's position: window (0.01, 0.1) gives floor(100 + 10) = 110.
    // Each window therefore keeps its own fixed diagonal pattern on every frame.
    SplitMix64 rng = frameSeed(static_cast<std::uint64_t>(std::floor(window.x * 10000 + window.y * 100)));
    for (bool& f : falling) f = unitDraw(rng) > 0.5;
    return falling;
}

void CelestialScrollHallScene::drawWindows(GraphicsContext& ctx, Size size, double) const {
    const double w = size.width, h = size.height;
    const Color lattice = Color::rgb(0.08, 0.05, 0.03, 0.7), diagonal = Color::rgb(0.08, 0.05, 0.03, 0.5);
    for (const LatticeWindow& win : windows_) {
        const double wx = win.x * w, wy = win.y * h, ww = win.width * w, wh = win.height * h;
        const double cw = ww / 4, rh = wh / 5;
        ctx.fill(Path::rect({wx - 3, wy - 3, ww + 6, wh + 6}), Color::rgb(0.06, 0.04, 0.025));
        ctx.fill(Path::rect({wx, wy, ww, wh}),
                 Shading::linear(Gradient{Color::rgb(0.1, 0.13, 0.22, 0.6), Color::rgb(0.06, 0.08, 0.15, 0.4)},
                                 {wx, wy}, {wx, wy + wh}));
        // Five vertical and six horizontal bars bound the 4 × 5 grid of cells that latticeFalling
        // describes.
        for (int i = 0; i <= 4; ++i) ctx.stroke(Path::line({wx + i * cw, wy}, {wx + i * cw, wy + wh}), lattice, 1.2);
        for (int j = 0; j <= 5; ++j) ctx.stroke(Path::line({wx, wy + j * rh}, {wx + ww, wy + j * rh}), lattice, 1.2);
        const std::array<bool, 20> falling = latticeFalling(win);
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 5; ++r) {
                const double R = wx + c * cw, y0 = wy + r * rh;
                // Index 5c + r walks the cells column by column, matching the order in which
                // latticeFalling filled them. A true value draws the diagonal from top-left to
                // bottom-right.
                const Path line = falling[static_cast<std::size_t>(5 * c + r)] ? Path::line({R, y0}, {R + cw, y0 + rh})
                                                                               : Path::line({R + cw, y0}, {R, y0 + rh});
                ctx.stroke(line, diagonal, 0.8);
            }
        }
        if (win.y < 0.2) {
            fillBlurred(ctx, 3, Path::disc({wx + 0.6 * ww, wy + 0.35 * wh}, cw), Color::rgb(0.7, 0.72, 0.8, 0.35));
        }
        const Point shaft[4] = {{wx + 0.3 * ww, wy + 0.2 * wh},
                                {wx + 8 * ww, 0.88 * h},
                                {wx + 4 * ww, 0.88 * h},
                                {wx + 0.1 * ww, wy + 0.6 * wh}};
        fillBlurred(ctx, 50, Path::polygon(shaft), Color::rgb(0.12, 0.14, 0.28, 0.025));
    }
}

// Each row starts at row·n, where n = count/4, and takes n + 1 seeds, clamped to the count. For 8
// scrolls n = 2, giving rows [0,3), [2,5), [4,7) and [6,8). A negative count clamps to 0 and
// yields empty ranges.
std::pair<std::size_t, std::size_t> CelestialScrollHallScene::rowSeedRange(int scrollCount, int row) {
    const auto count = static_cast<std::size_t>(std::max(scrollCount, 0));
    const std::size_t n = count / 4;
    const std::size_t begin = std::min(static_cast<std::size_t>(row) * n, count);
    return {begin, std::min(begin + n + 1, count)};
}

void CelestialScrollHallScene::drawShelves(GraphicsContext& ctx, Size size, double) const {
    const double w = size.width, h = size.height;
    // q is the spacing of the four shelf boards within the 0.69 h below the top of the upright;
    // the lowest board lands at 0.75 h.
    const double q = 0.69 * h / 4;
    for (const ScrollShelf& shelf : farthestFirst(shelves_)) {
        const double d = shelf.depth;
        // Scale s falls from 1 for the nearest shelf to 0.65 for the farthest, while opacity a
        // falls from 1 to 0.725.
        const double s = 1 - 0.35 * d, xL = shelf.x * w, sw = 0.07 * w * s;
        const double b = 0.07 + 0.04 * (1 - d), a = 1 - 0.275 * d;
        ctx.fill(Path::rect({xL, 0.06 * h, sw, 0.74 * h}), Color::rgb(0.8 * b, 0.55 * b, 0.35 * b, a));
        for (int r = 0; r < 4; ++r) {
            const double yr = 0.06 * h + q * (r + 1);
            ctx.fill(Path::rect({xL - 1, yr - 2, sw + 2, 2.5}), Color::rgb(b, 0.7 * b, 0.4 * b, a));
            const auto [begin, end] = rowSeedRange(shelf.scrollCount, r);
            double X = xL + 2;
            for (std::size_t k = begin; k < end; ++k) {
                // Four draws per scroll: u1 sets the width, u2 the height, and u3 and u4 the
                // colour. They come from the scroll's stored seed, so the scroll is identical on
                // every frame.
                SplitMix64 rng = frameSeed(shelf.scrollSeeds[k]);
                const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
                const double swk = (2.5 + 3 * u1) * s, shk = q * (0.65 + 0.2 * u2);
                const Color colour = scrollColour(u3, u4);
                ctx.fill(Path::rect({X, yr - shk - 3, swk, shk}), colour.opacity(1 - 0.33 * d));
                // swk ranges from 2.5 s to 5.5 s. Narrow scrolls on far shelves therefore drop
                // their end knob, while on the nearest shelf almost every scroll keeps one.
                if (swk > 2.5) {
                    const double kn = 0.35 * swk;
                    ctx.fill(Path::circle({X + 0.5 * swk - kn, yr - shk - 3 - 0.4 * kn, 2 * kn, 1.5 * kn}),
                             Color::rgb(colour.r + 0.05, colour.g + 0.03, colour.b + 0.02, 0.8 * (1 - 0.55 * d)));
                }
                // Scrolls pack left to right with a 1.5-point gap, starting 2 points inside the
                // upright.
                X += swk + 1.5;
            }
        }
    }
}

void CelestialScrollHallScene::drawColumns(GraphicsContext& ctx, Size size, double) const {
    const double w = size.width, h = size.height;
    for (const ColumnData& col : farthestFirst(columns_)) {
        const double d = col.depth;
        // With depth, columns narrow from 14 to 9.1 points, their tops drop from 0.04 h to 0.08 h,
        // and they darken and fade.
        const double s = 1 - 0.35 * d, cx = col.x * w, cw = 14 * s, left = cx - cw / 2;
        const double top = 0.04 * h * (1 + d), bottom = 0.88 * h, k = 1 - 0.5 * d;
        ctx.fill(Path::rect({left, top, cw, bottom - top}),
                 Color::rgb(0.35 - 0.12 * d, 0.06 - 0.02 * d, 0.04, 1 - 0.3 * d));
        const Color gold = Color::rgb(0.6, 0.45, 0.15, 0.2 * k);
        ctx.fill(Path::rect({left - 1, top, cw + 2, 4 * s}), gold);
        ctx.fill(Path::rect({left - 1, bottom - 4 * s, cw + 2, 4 * s}), gold);
        ctx.fill(Path::rect({cx - 0.15 * cw, top + 10, 0.2 * cw, bottom - top - 20}),
                 Color::rgb(0.6, 0.15, 0.08, 0.06 * k));
    }
}

void CelestialScrollHallScene::drawCalligraphyDesk(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double cx = 0.5 * w, dw = 0.28 * w, ty = 0.76 * h, th = 0.025 * h, left = cx - dw / 2, floor = 0.88 * h;
    const Color wood = Color::rgb(0.1, 0.06, 0.03);
    const double lx = cx - 0.4 * dw, rx = cx + 0.4 * dw;
    const Point leftLeg[4] = {{lx - 3, ty + th}, {lx - 4, floor}, {lx, floor}, {lx + 3, ty + th}};
    const Point rightLeg[4] = {{rx - 3, ty + th}, {rx, floor}, {rx + 4, floor}, {rx + 3, ty + th}};
    ctx.fill(Path::polygon(leftLeg), wood);
    ctx.fill(Path::polygon(rightLeg), wood);
    ctx.fill(Path::rect({left, ty, dw, th}), Color::rgb(0.14, 0.07, 0.04));
    ctx.fill(Path::rect({left + 2, ty + 1, dw - 4, 1.5}), Color::rgb(0.25, 0.12, 0.06, 0.3));
    ctx.fill(Path::rect({cx - 0.08 * w, 0.72 * h, 0.16 * w, 0.04 * h}), Color::rgb(0.75, 0.68, 0.55, 0.25));
    const Color roller = Color::rgb(0.12, 0.08, 0.04, 0.5);
    ctx.fill(Path::ellipse({cx - 0.08 * w - 2.5, 0.72 * h - 1, 5, 0.04 * h + 2}), roller);
    ctx.fill(Path::ellipse({cx + 0.08 * w - 2.5, 0.72 * h - 1, 5, 0.04 * h + 2}), roller);
    // A fixed seed gives the same six ink strokes on the paper every frame.
    SplitMix64 rng = frameSeed(inkStrokeSeed);
    for (int i = 0; i < 6; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng), u4 = unitDraw(rng);
        ctx.fill(Path::rect({cx - 0.056 * w + 0.112 * w * u1, 0.72 * h + 3 + (0.04 * h - 6) * u2, 2 + 6 * u3, 0.8}),
                 Color::rgb(0.08, 0.06, 0.04, 0.08 + 0.06 * u4));
    }
    // The ink stone and brush sit 12 points to the right of the paper's right roller.
    const double ix = cx + 0.08 * w + 12;
    ctx.fill(Path::roundedRect({ix, ty - 8, 12, 8}, 2), Color::rgb(0.04, 0.03, 0.025, 0.6));
    ctx.fill(Path::circle({ix + 2, ty - 7, 8, 6}), Color::rgb(0.02, 0.015, 0.01, 0.7));
    ctx.stroke(Path::line({ix + 14, ty - 3}, {ix + 32, ty - 13}), Color::rgb(0.3, 0.2, 0.1, 0.4), 1.5);
    ctx.fill(Path::circle({ix + 12.5, ty - 4, 3, 3}), Color::rgb(0.05, 0.03, 0.02, 0.5));
    // The incense holder sits 20 points to the left of the paper's left roller. Its stick's tip
    // glows with g between 0.7 and 1.0, which is about a 3.1 s cycle.
    const double hx = cx - 0.08 * w - 20;
    ctx.fill(Path::roundedRect({hx, ty - 5, 8, 5}, 1.5), Color::rgb(0.15, 0.1, 0.06, 0.4));
    ctx.stroke(Path::line({hx + 4, ty - 5}, {hx + 4.5, ty - 23}), Color::rgb(0.35, 0.2, 0.1, 0.25), 0.8);
    const double g = 0.85 + 0.15 * std::sin(2 * t);
    ctx.fill(Path::circle({hx + 3, ty - 24.5, 3, 3}), Color::rgb(g, 0.4 * g, 0.1, 0.5));
}

void CelestialScrollHallScene::drawIncense(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
        for (const IncenseWisp& wisp : incense_) {
            for (int k = 0; k < 20; ++k) {
                const double o = k / 20.0;
                const double wave = std::sin(wisp.phase + wisp.frequency * t + 3 * kPi * o);
                // Each wisp is a column of 20 discs rising 0.3 h from its base. Moving up (larger
                // o), the discs grow from radius 2 to 10, their sway widens up to threefold, and
                // their opacity falls toward zero.
                const Point centre{wisp.x * w + (1 + 2 * o) * wisp.amplitude * w * wave, wisp.baseY * h - 0.3 * h * o};
                layer.fill(Path::disc(centre, 2 + 8 * o),
                           Color::rgb(0.6, 0.55, 0.5, wisp.alpha * (1 - o) * (0.5 + 0.2 * std::sin(0.5 * t + 4 * o))));
            }
        }
    });
}

void CelestialScrollHallScene::drawLanterns(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    struct Pose {
        double cx, cy, lw, lh, b, f;
    };
    // Poses are computed once so that the blurred glow layer and the lantern bodies use the same
    // sway and flicker.
    std::vector<Pose> poses;
    poses.reserve(lanterns_.size());
    for (const LanternData& l : lanterns_) {
        const double sway = std::sin(l.swayRate * t + l.swayPhase);
        // The flicker factor f stays between 0.8 and 1.0 and scales both the glow and the body
        // colour.
        const double f = 0.9 + 0.1 * std::sin(l.flickerRate * t + l.flickerPhase);
        const double lw = l.size * w;
        poses.push_back({l.x * w + 8 * sway, l.y * h, lw, 1.4 * lw, l.brightness, f});
    }
    blurredLayer(ctx, 40, [&](GraphicsContext& layer) {
        for (const Pose& p : poses)
            layer.fill(Path::disc({p.cx, p.cy}, 1.5 * p.lw), Color::rgb(1.0, 0.5, 0.12, 0.06 * p.b * p.f));
    });
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const auto [cx, cy, lw, lh, b, f] = poses[i];
        // The cord runs from the lantern's resting x at the top edge to its swayed top, so it
        // tilts as the lantern swings.
        ctx.stroke(Path::line({lanterns_[i].x * w, 0}, {cx, cy - lh / 2}), Color::rgb(0.25, 0.15, 0.08, 0.2), 0.5);
        ctx.fill(Path::ellipse({cx - lw / 2, cy - lh / 2, lw, lh}),
                 Shading::radial(
                     Gradient{Color::rgb(0.7 * f, 0.25 * f, 0.08, 0.6 * b), Color::rgb(0.45 * f, 0.1, 0.05, 0.4 * b)},
                     {cx, cy}, 0, 0.6 * lw));
        const Color cap = Color::rgb(0.6, 0.45, 0.15, 0.25 * b);
        ctx.fill(Path::rect({cx - 0.2 * lw, cy - lh / 2 + 1, 0.4 * lw, 2}), cap);
        ctx.fill(Path::rect({cx - 0.2 * lw, cy + lh / 2 - 3, 0.4 * lw, 2}), cap);
        ctx.fill(Path::disc({cx, cy}, 0.15 * lw), Color::rgb(1.2 * f, 0.7 * f, 0.2, 0.4 * b));
        ctx.stroke(Path::line({cx, cy + 0.5 * lh}, {cx, cy + 0.75 * lh}), Color::rgb(0.5, 0.2, 0.08, 0.25 * b), 0.8);
        for (const double dx : {-2.0, 0.0, 2.0}) {
            ctx.stroke(Path::line({cx + dx, cy + 0.75 * lh}, {cx + dx, cy + 0.85 * lh}),
                       Color::rgb(0.5, 0.2, 0.08, 0.15 * b), 0.5);
        }
    }
}

void CelestialScrollHallScene::drawPetals(GraphicsContext& ctx, Size size, double t) const {
    for (const PlumPetal& p : petals_) {
        const double px = frac(p.x + p.driftX * t + 0.01 * std::sin(0.3 * t + p.phase) + 1);
        // driftY is 0.002 to 0.006 of the height per second, so a petal takes roughly 170 to 500 s
        // to fall through the view once.
        const double py = frac(p.y + p.driftY * t + 1);
        // translateBy and rotate are applied to the copy, petal, not to ctx.
        GraphicsContext petal = ctx;
        petal.translateBy(px * size.width, py * size.height);
        petal.rotate(p.rotation + 0.3 * p.rotationSpeed * t);
        petal.fill(Path::ellipse({-p.size / 2, -0.3 * p.size, p.size, 0.6 * p.size}),
                   Color::rgb(0.85 + 0.15 * p.hue, 0.45 + 0.1 * p.hue, 0.5 + 0.1 * p.hue,
                              0.2 * (0.8 + 0.2 * std::sin(1.2 * t + p.phase))));
    }
}

void CelestialScrollHallScene::drawFogOverlay(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    blurredLayer(ctx, 70, [&](GraphicsContext& layer) {
        layer.fill(Path::rect({0, 0, w, 0.3 * h}),
                   Shading::linear(Gradient{Color::rgb(0.04, 0.025, 0.02, 0.6), Color::clear()}, {0, 0}, {0, 0.3 * h}));
        layer.fill(Path::ellipse({25 * std::sin(0.04 * t) - 30, 0.25 * h, 0.25 * w, 0.5 * h}),
                   Color::rgb(0.05, 0.03, 0.025, 0.12));
        layer.fill(Path::ellipse({0.7 * w + 30 * std::sin(0.05 * t + 2), 0.3 * h, 0.3 * w, 0.4 * h}),
                   Color::rgb(0.05, 0.03, 0.025, 0.08));
    });
}

std::optional<CelestialScrollHallScene::CharPose> CelestialScrollHallScene::charPose(const FloatingChar& ch, Size size,
                                                                                     double t, bool ambient) {
    // Ambient characters loop every 28 s, offset by their birth. Clicked ones live once for 9 s
    // and at double the opacity factor k. For a click at t = 10, at t = 17 we get a = 7 and p ≈
    // 0.78, so fade ≈ 0.63 and alpha ≈ 0.55 × 0.63 × 0.7 ≈ 0.24.
    const double a = ambient ? std::fmod(t - ch.birth + 50, 28.0) : t - ch.birth;
    const double L = ambient ? 28 : 9, k = ambient ? 0.35 : 0.7;
    // Written as a negated test so that a NaN age is rejected along with out-of-range ages.
    if (!(a > 0 && a < L)) return std::nullopt;
    const double p = a / L;
    const double px = size.width * (ch.x + 8 * ch.driftX * std::sin(0.4 * a + ch.rotation));
    const double py = size.height * (ch.y - 0.35 * p);
    // A character rises 0.35 of the height over its life and is dropped once it leaves the top or
    // bottom edge.
    if (!(py > 0 && py < size.height)) return std::nullopt;
    // Opacity ramps up over the first 12% of life, holds until 65%, then falls linearly to 0 at
    // the end.
    const double fade = p < 0.12 ? p / 0.12 : p <= 0.65 ? 1.0 : (1 - p) / 0.35;
    return CharPose{{px, py}, 0.15 * std::sin(0.25 * a + ch.rotation), std::max(0.55 * fade, 0.0) * k};
}

void CelestialScrollHallScene::drawCharCommon(GraphicsContext& ctx, Size size, double t, const FloatingChar& ch,
                                              bool ambient) const {
    const std::optional<CharPose> pose = charPose(ch, size, t, ambient);
    if (!pose) return;
    // The blurred warm disc, 1.3 times the glyph size, sits behind the character at a quarter of
    // its opacity.
    fillBlurred(ctx, 10, discOfDiameter(pose->centre, 1.3 * ch.size), Color::rgb(1.0, 0.55, 0.15, 0.25 * pose->alpha));
    GraphicsContext turned = ctx;
    turned.translateBy(pose->centre.x, pose->centre.y);
    turned.rotate(pose->tilt);
    // The glyph is drawn at the origin of the translated and rotated frame, anchored at its
    // centre, so the tilt turns it about its own middle.
    turned.draw(Text(std::string(ch.character), Font::serif(ch.size, Weight::light))
                    .colored(Color::rgb(1.0, 0.8, 0.35, pose->alpha)),
                {0, 0}, Anchor::center);
}

void CelestialScrollHallScene::drawAutoChars(GraphicsContext& ctx, Size size, double t) const {
    for (const FloatingChar& ch : autoChars_) drawCharCommon(ctx, size, t, ch, true);
}

void CelestialScrollHallScene::drawTapChars(GraphicsContext& ctx, Size size, double t) const {
    for (const FloatingChar& ch : tapChars_) drawCharCommon(ctx, size, t, ch, false);
}

}  // namespace quelm
