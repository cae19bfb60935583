/*
 * Draws a pixel-styled hillside garden by the sea, back to front with rain on top, and turns each
 * tap into a bloom of glowing petals. setup fills the flowers, grass, butterflies and clouds from
 * one fixed seed. snap rounds positions and sizes to multiples of px, which gives the blocky look.
 * Each tap stores its point, its birth time and a seed from tapSeed. bloomPetals rebuilds a
 * bloom's petals from that seed and the bloom's age on each frame, so a bloom keeps no per-petal
 * state. The ridge helpers share one sampling loop, and each draw regenerates the rain from
 * frameSeed.
 */
#include "scenes/nature/RetroGardenScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Flower i takes colour i % 7, and setup then shifts each channel by up to ±0.05.
constexpr std::array<RgbEntry, 7> kFlowerColours{{
    {0.92, 0.45, 0.5},
    {0.55, 0.7, 0.9},
    {0.95, 0.75, 0.3},
    {0.8, 0.5, 0.85},
    {0.95, 0.55, 0.55},
    {0.6, 0.85, 0.65},
    {0.9, 0.9, 0.5},
}};

// Brighter than white on purpose: the petals of a bloom glow.
constexpr std::array<RgbEntry, 6> kPetalColours{{
    {1.15, 0.65, 0.7},
    {0.7, 0.9, 1.15},
    {1.2, 1.0, 0.5},
    {1.0, 0.65, 1.1},
    {0.7, 1.1, 0.8},
    {1.1, 0.85, 0.65},
}};

// Lines through the samples x = k·step (k = 0, 1, ...) while x <= W; W itself only when it is a
// whole multiple of step, so a ridge may stop short of the right edge.
template <typename HeightAt>
void lineThroughSamples(Path& path, double width, double step, HeightAt heightAt) {
    // x comes from k·step rather than a running sum, so rounding doesn't build up. With step 4 and
    // width 10 the samples are 0, 4 and 8.
    for (int k = 0;; ++k) {
        const double x = k * step;
        if (x > width) break;
        path.line({x, heightAt(x)});
    }
}

// A ridge closed along the bottom edge: (0, H), the samples, (W, H).
template <typename HeightAt>
Path groundRidge(Size size, HeightAt heightAt) {
    Path path;
    path.move({0, size.height});
    lineThroughSamples(path, size.width, RetroGardenScene::px, heightAt);
    path.line({size.width, size.height});
    path.closeSubpath();
    return path;
}

}  // namespace

RetroGardenScene::RetroGardenScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// Rounds to the nearest multiple of px, with halves rounding away from zero. With a px of 4, 10
// becomes 12 and 9 becomes 8.
double RetroGardenScene::snap(double v) { return px * std::round(v / px); }

void RetroGardenScene::setup() {
    // Each call reseeds, so every appearance rebuilds the same garden, and blooms_ is left as it
    // is. The order of draws (flowers, grass, butterflies, clouds, and the fields within each)
    // fixes every value.
    SplitMix64 rng(seed);
    auto u = [&rng] { return unitDraw(rng); };

    std::vector<FlowerData> flowers;
    for (int i = 0; i < 55; ++i) {
        const RgbEntry& c = kFlowerColours[static_cast<std::size_t>(i) % kFlowerColours.size()];
        FlowerData f{};
        f.x = u();
        // Flower roots lie between 0.53 and 0.91 of the height.
        f.y = 0.53 + 0.38 * u();
        f.stemH = 14 + 24 * u();
        f.r = c.r - 0.05 + 0.1 * u();
        f.g = c.g - 0.05 + 0.1 * u();
        f.b = c.b - 0.05 + 0.1 * u();
        f.swayPhase = kTau * u();
        f.swaySpeed = 0.3 + 0.5 * u();
        f.size = 4 + 5 * u();
        flowers.push_back(f);
    }
    std::vector<GrassData> grass;
    for (int i = 0; i < 140; ++i) {
        GrassData g{};
        g.x = u();
        g.y = 0.5 + 0.42 * u();
        g.height = 8 + 18 * u();
        g.shade = u();
        g.swayPhase = kTau * u();
        grass.push_back(g);
    }
    std::vector<ButterflyData> butterflies;
    for (int i = 0; i < 4; ++i) {
        ButterflyData b{};
        b.bx = 0.15 + 0.7 * u();
        b.by = 0.35 + 0.25 * u();
        b.r = 0.7 + 0.3 * u();
        b.g = 0.5 + 0.5 * u();
        b.b = 0.5 + 0.5 * u();
        b.phX = kTau * u();
        b.phY = kTau * u();
        b.wSpeed = 0.12 + 0.15 * u();
        b.wngSpeed = 3 + 2 * u();
        butterflies.push_back(b);
    }
    std::vector<CloudData> clouds;
    for (int i = 0; i < 7; ++i) {
        CloudData c{};
        c.baseY = 0.04 + 0.18 * u();
        c.w = 90 + 140 * u();
        c.h = 18 + 28 * u();
        c.speed = 3 + 8 * u();
        c.shade = 0.55 + 0.18 * u();
        // Start positions run from -0.2 to 1.2 of the width, so some clouds begin off screen.
        c.x = -0.2 + 1.4 * u();
        clouds.push_back(c);
    }
    flowers_ = std::move(flowers);
    grass_ = std::move(grass);
    butterflies_ = std::move(butterflies);
    clouds_ = std::move(clouds);
}

void RetroGardenScene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    const double birth = elapsed();
    // The bloom keeps the tap point in view points rather than as a fraction, together with a seed
    // made from its birth time. appendCapped holds the count to bloomCap.
    appendCapped(blooms_, Bloom{ids_.next(), location->x, location->y, birth, tapSeed(birth)}, bloomCap);
}

// The windmill comes after the distant hills and before the mid hills, so the mid hills can cover
// its lower part. Rain goes over everything.
void RetroGardenScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawClouds(ctx, size, t);
    drawOcean(ctx, size, t);
    drawDistantHills(ctx, size, t);
    drawWindmill(ctx, size, t);
    drawMidHills(ctx, size, t);
    drawGrass(ctx, size, t);
    drawFlowers(ctx, size, t);
    drawButterflies(ctx, size, t);
    drawBlooms(ctx, size, t);
    drawForeground(ctx, size, t);
    drawRain(ctx, size, t);
}

void RetroGardenScene::drawSky(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    // Sixteen bands fill the top half of the view. Each is H/32 tall plus one point of overlap,
    // and they lighten toward the horizon.
    for (int i = 0; i < 16; ++i) {
        const double f = i / 16.0;
        ctx.fill(Path::rect({0, f * H / 2, W, H / 32 + 1}), Color::rgb(0.5 + 0.22 * f, 0.54 + 0.2 * f, 0.6 + 0.14 * f));
    }
    // Channels above 1 at 30% opacity make the sun disc glow.
    ctx.fill(Path::disc({0.35 * W, 0.12 * H}, 50), Color::rgb(1.15, 1.1, 1.0, 0.3));
}

void RetroGardenScene::drawClouds(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    for (const CloudData& cloud : clouds_) {
        // Leaving the wrap aside, X moves 0.25·speed points per second, which is 0.75 to 2.75.
        const double X = (wrap(cloud.x + 0.25 * cloud.speed * t / W + 10, 1.6) - 0.2) * W;
        // Columns are 2·px wide, so a 120-wide cloud with a px of 4 has 15 columns.
        const int columns = static_cast<int>(cloud.w / (2 * px));
        const double halfWidth = cloud.w / 2;
        const Color colour = Color::rgb(cloud.shade, cloud.shade + 0.01, cloud.shade + 0.03);
        for (int i = 0; i < columns; ++i) {
            const double dx = 2 * px * i - halfWidth;
            const double v = std::abs(dx) / halfWidth;
            // The profile is a parabola: full height at the center, falling to 0 at the ends (v =
            // 1). Each column is centered vertically on baseY·H.
            const double c = cloud.h * std::max(0.0, 1 - v * v);
            const double height = snap(c);
            if (height <= 0) continue;  // a column snapped to nothing
            ctx.fill(Path::rect({snap(X + dx), snap(cloud.baseY * H - c / 2), 2 * px, height}), colour);
        }
    }
}

void RetroGardenScene::drawOcean(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // The sea band runs from 0.33 H to 0.44 H, where the distant ridge's outline starts.
    ctx.fill(Path::rect({0, 0.33 * H, W, 0.11 * H}), Color::rgb(0.1, 0.12, 0.16));
    const Color lineColour = Color::rgb(0.18, 0.2, 0.26, 0.5);
    for (int i = 0; i < 6; ++i) {
        // Six swell lines start at the top of the band, a sixth of its depth apart. Each is 2
        // points high and sampled every 2·px.
        const double y0 = 0.33 * H + 0.11 * H * i / 6;
        Path line;
        line.move({0, y0});
        lineThroughSamples(line, W, 2 * px, [&](double x) { return y0 + 2 * std::sin(1.5 * i + 0.4 * t + 0.015 * x); });
        ctx.stroke(line, lineColour, 1);
    }
}

void RetroGardenScene::drawDistantHills(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    Path ridge;
    ridge.move({0, 0.44 * H});
    // Peaks rise up to 82 points (28 + 12 + 42) above 0.4 H, and the outline then closes along
    // 0.55 H.
    lineThroughSamples(ridge, W, px, [&](double x) {
        const double u = x / W;
        return 0.4 * H - (28 * std::sin(3.2 * u + 0.5) + 12 * std::sin(7 * u + 1.3) + 42 * std::sin(1.1 * u));
    });
    ridge.line({W, 0.55 * H});
    ridge.line({0, 0.55 * H});
    ridge.closeSubpath();
    ctx.fill(ridge, Color::rgb(0.16, 0.28, 0.18));
}

void RetroGardenScene::drawWindmill(GraphicsContext& ctx, Size size, double t) const {
    const double cx = 0.73 * size.width;
    const double by = 0.4 * size.height;
    // The hub sits 80 points above the base, which is at 0.4 H.
    const double hy = by - 80;

    // The tower is a trapezoid 15.4 wide at the base, narrowing to 7 at the hub, with snapped
    // corners.
    const std::array<Point, 4> tower{{{snap(cx - 7.7), snap(by)},
                                      {snap(cx - 3.5), snap(hy)},
                                      {snap(cx + 3.5), snap(hy)},
                                      {snap(cx + 7.7), snap(by)}}};
    ctx.fill(Path::polygon(tower), Color::rgb(0.82, 0.8, 0.76));
    ctx.fill(Path::roundedRect({snap(cx - 7), snap(hy - 5), 14, 8}, 2), Color::rgb(0.72, 0.7, 0.66));

    const Color sailColour = Color::rgb(0.87, 0.87, 0.87, 0.92);
    for (int k = 0; k < 3; ++k) {
        // The three sails sit 120° apart and turn at 0.25 rad/s, one full turn in about 25 s.
        const double theta = 0.25 * t + kTau * k / 3;
        const Point tip{cx + 52 * std::cos(theta), hy + 52 * std::sin(theta)};
        // q is perpendicular to the sail. Each sail is a thin triangle from the hub to an end 0.96
        // wide, 52 points out; the sails are not snapped.
        const Point q{-0.48 * std::sin(theta), 0.48 * std::cos(theta)};
        const std::array<Point, 3> sail{{{cx, hy}, {tip.x + q.x, tip.y + q.y}, {tip.x - q.x, tip.y - q.y}}};
        ctx.fill(Path::polygon(sail), sailColour);
    }
    ctx.fill(Path::disc({cx, hy}, 3), Color::rgb(0.55, 0.53, 0.5));
}

void RetroGardenScene::drawMidHills(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    ctx.fill(groundRidge(size,
                         [&](double x) {
                             const double u = x / W;
                             return 0.54 * H -
                                    (32 * std::sin(2 * u + 0.7) + 14 * std::sin(5.5 * u + 2) + 22 * std::cos(0.9 * u));
                         }),
             Color::rgb(0.24, 0.48, 0.26));
    // The second ridge, lower at 0.6 H and lighter, is drawn over the first.
    ctx.fill(groundRidge(size,
                         [&](double x) {
                             const double u = x / W;
                             return 0.6 * H - (24 * std::sin(1.8 * u + 1.5) + 10 * std::sin(4.2 * u + 0.3) +
                                               18 * std::sin(0.6 * u));
                         }),
             Color::rgb(0.28, 0.55, 0.3));
}

void RetroGardenScene::drawGrass(GraphicsContext& ctx, Size size, double t) const {
    for (const GrassData& blade : grass_) {
        const double x = blade.x * size.width;
        const double y = blade.y * size.height;
        const std::array<Point, 3> shape{
            {{x, y}, {x + 4 * std::sin(blade.swayPhase + t), y - blade.height}, {x + px / 2, y}}};
        ctx.fill(Path::polygon(shape), Color::rgb(0.18, 0.38 + 0.22 * blade.shade, 0.16));
    }
}

void RetroGardenScene::drawFlowers(GraphicsContext& ctx, Size size, double t) const {
    const Color stemColour = Color::rgb(0.18, 0.42, 0.18);
    const Color centerColour = Color::rgb(1.15, 1.05, 0.4);
    for (const FlowerData& f : flowers_) {
        const double s = std::sin(f.swaySpeed * t + f.swayPhase);
        const double rootX = f.x * size.width;
        const double rootY = f.y * size.height;
        // The head sways up to 3 points sideways above a root that stays put.
        const double hx = rootX + 3 * s;
        const double hy = rootY - f.stemH;
        ctx.stroke(Path::line({snap(rootX), snap(rootY)}, {snap(hx), snap(hy)}), stemColour, 1.5);

        // Jittered colours are clamped to 1 for the petals.
        const Color petal = Color::rgb(std::min(f.r, 1.0), std::min(f.g, 1.0), std::min(f.b, 1.0));
        const double reach = 0.55 * f.size;
        const double d = snap(0.8 * f.size);
        // If d snaps to 0 the petals are left out, while the center has its own test on e.
        if (d > 0) {
            const std::array<Point, 4> centers{
                {{hx - reach, hy}, {hx + reach, hy}, {hx, hy - reach}, {hx, hy + reach}}};
            for (const Point& c : centers)
                ctx.fill(Path::ellipse({snap(c.x - 0.4 * f.size), snap(c.y - 0.4 * f.size), d, d}), petal);
        }
        const double e = snap(0.44 * f.size);
        if (e > 0) ctx.fill(Path::ellipse({snap(hx - 0.22 * f.size), snap(hy - 0.22 * f.size), e, e}), centerColour);
    }
}

void RetroGardenScene::drawButterflies(GraphicsContext& ctx, Size size, double t) const {
    const Color bodyColour = Color::rgb(0.2, 0.15, 0.1);
    for (const ButterflyData& b : butterflies_) {
        const double a = b.wSpeed * t;
        // Each butterfly loops around its base point by up to 0.1 W and 0.05 H, with the vertical
        // swing at 0.7 of the horizontal rate.
        const double cx = b.bx * size.width + 0.1 * size.width * std::sin(b.phX + a);
        const double cy = b.by * size.height + 0.05 * size.height * std::sin(b.phY + 0.7 * a);
        // The wing spread E runs from 0 to 7 and flaps through |sin|. Each wing is E + 2 wide
        // (snapped) and one px tall; the left wing ends near cx - 1 and the right one starts at cx
        // + 1.
        const double E = 7 * std::abs(std::sin(b.wngSpeed * t));
        const Color wing = Color::rgb(b.r, b.g, b.b, 0.85);
        const double wingWidth = snap(E + 2);
        ctx.fill(Path::ellipse({snap(cx - E - 3), snap(cy - 2), wingWidth, px}), wing);
        ctx.fill(Path::ellipse({snap(cx + 1), snap(cy - 2), wingWidth, px}), wing);
        ctx.fill(Path::rect({snap(cx), snap(cy - 1), 0.25 * px, 0.75 * px}), bodyColour);
    }
}

void RetroGardenScene::drawBlooms(GraphicsContext& ctx, Size, double t) const {
    for (const Bloom& bloom : blooms_) {
        const double age = t - bloom.birth;
        // Blooms older than bloomLifetime stay stored but are not drawn.
        if (age < bloomLifetime) drawBloom(ctx, bloom, age);
    }
}

void RetroGardenScene::drawBloom(GraphicsContext& ctx, const Bloom& bloom, double a) const {
    const Point center{bloom.x, bloom.y};
    // The glow fades in over 0.3 s and is gone by 2.8 s. Its radius grows from 20 at birth to 22
    // at 0.3 s and about 38.7 at 2.8 s.
    const double m = a < 0.3 ? a / 0.3 : std::max(0.0, 1 - (a - 0.3) / 2.5);
    if (m > 0) {
        const double R = 20 + 40 * a / 6;
        ctx.fill(Path::disc(center, R),
                 Shading::radial({Color::rgb(1.15, 1.0, 0.7, 0.18 * m), Color::clear()}, center, 0, R));
    }

    for (const Petal& petal : bloomPetals(bloom, a)) {
        const RgbEntry& c = kPetalColours[static_cast<std::size_t>(petal.index) % kPetalColours.size()];
        ctx.fill(Path::ellipse(petal.bounds), c.color(petal.opacity));
    }
}

std::vector<RetroGardenScene::Petal> RetroGardenScene::bloomPetals(const Bloom& bloom, double a) {
    std::vector<Petal> petals;
    // The petals are rebuilt from the bloom's seed on every call, so the same bloom at the same
    // age always gives the same petals.
    SplitMix64 rng(bloom.seed);
    for (int j = 0; j < 18; ++j) {
        // All eight draws are taken whether the petal is drawn or not, so a dying petal moves no other.
        std::array<double, 8> u{};
        for (double& v : u) v = unitDraw(rng);
        // Each petal lives 3 to 5.5 s.
        const double life = 3 + 2.5 * u[7];
        if (a >= life) continue;
        const double p = a / life;
        // Opacity rises over the first tenth of a petal's life, then follows 1 - (p - 0.3)/0.7.
        // With life 4 and a = 2, p = 0.5 and v ≈ 0.714, so the opacity is 0.464.
        const double v = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - (p - 0.3) / 0.7);
        // e spreads the petals outward over the first 0.8 s.
        const double e = std::min(a / 0.8, 1.0);
        // The 18 petals sit at 20° steps, each turned by up to 0.5 rad more.
        const double alpha = kTau * j / 18 + 0.5 * u[0];
        const double d = (40 + 30 * u[1]) * e;
        const double phi = kTau * u[3];
        // The sideways wobble grows with p, up to 10 to 30 points.
        const double cx = bloom.x + d * std::cos(alpha) + p * (10 + 20 * u[4]) * std::sin(0.6 * a + phi);
        const double fall = a > 1 ? (a - 1) * (8 + 15 * u[2]) : 0;
        // The ring is squashed to half height and lifted 15 points as it opens. After 1 s each
        // petal falls at 8 to 23 points per second.
        const double cy = bloom.y + 0.5 * d * std::sin(alpha) - 15 * e + fall;
        const double S = px * (4 + 3 * u[6]);
        const double spin = phi + a * (1.5 + 3 * u[5]);
        // Width and height swing between 0.2·S and S, out of phase, so the petal seems to turn.
        // Only its center is snapped.
        const double w = S * (0.6 + 0.4 * std::sin(spin));
        const double h = S * (0.6 + 0.4 * std::cos(spin));
        petals.push_back({j, {snap(cx) - w / 2, snap(cy) - h / 2, w, h}, 0.65 * v});
    }
    return petals;
}

void RetroGardenScene::drawForeground(GraphicsContext& ctx, Size size, double) const {
    const double W = size.width, H = size.height;
    ctx.fill(groundRidge(size,
                         [&](double x) {
                             const double u = x / W;
                             // The nearest ridge sits around 0.89 H.
                             return 0.89 * H - (14 * std::sin(1.4 * u + 3) + 7 * std::sin(4.5 * u + 0.5));
                         }),
             Color::rgb(0.2, 0.4, 0.22));
}

void RetroGardenScene::drawRain(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const Color dropColour = Color::rgb(0.72, 0.72, 0.72, 0.22);
    SplitMix64 rng = frameSeed(9999);
    for (int i = 0; i < 70; ++i) {
        const double u1 = unitDraw(rng);
        const double u2 = unitDraw(rng);
        const double u3 = unitDraw(rng);
        const double u4 = unitDraw(rng);
        // For t ≥ 0 each drop cycles through 0 to 1.1 of the height, moving 0.35 to 0.75 H per
        // second. It spends the last tenth below the bottom edge before it comes back at the top.
        const double yf = std::fmod(u4 + (0.35 + 0.4 * u2) * t, 1.1);
        const double X = u1 * W + 2 * std::sin(0.3 * t + i);
        // Streaks are 6 to 16 points long, slant 0.5 to the left and sway up to 2 points sideways.
        ctx.stroke(Path::line({snap(X), snap(yf * H)}, {snap(X - 0.5), snap(yf * H + 6 + 10 * u3)}), dropColour, 0.8);
    }
}

}  // namespace quelm
