/*
 * Paints a night lake scene in which nearly every vertex passes through wobbleSnap, so shapes
 * jitter on a 2-point grid. setup draws all mountains, trees, stars and fireflies once from the
 * fixed seed, and draw paints back to front from the sky down to the scanline and dither overlays,
 * which lie over everything. A tap stores a ShootingStar with its birth time. Each frame rebuilds
 * the star's trail, head and sparks from that record and its age alone, so nothing about a star
 * changes after the tap.
 */
#include "scenes/nature/RetroPS1Scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "core/SystemRandom.h"

namespace quelm {

namespace {

// One grid cell in points; every wobbleSnap result is a multiple of it.
constexpr double g = RetroPS1Scene::gridSnap;

// The ordered-dither table, rows then columns.
constexpr std::array<std::array<double, 2>, 2> kDither{{{0, 0.5}, {0.75, 0.25}}};

// A square with top-left corner (x, y) and side d.
Path square(double x, double y, double d) { return Path::rect({x, y, d, d}); }

// Copies the corners into a local array so Path::polygon gets a contiguous range of three points.
Path triangle(Point a, Point b, Point c) {
    const std::array<Point, 3> corners{{a, b, c}};
    return Path::polygon(corners);
}

}  // namespace

RetroPS1Scene::RetroPS1Scene(InteractionState& interaction, const Clock& clock) : CanvasScene(interaction, clock) {}

// With g = 2 and v = 11, v/g is 5.5 and the sine term lies in [-0.5, 0.5], so the floor is 5 or 6
// and the result is 10 or 12. Each key gives its own phase, so coordinates with different keys
// jump at different moments.
double RetroPS1Scene::wobbleSnap(double v, double key, double t) {
    return g * std::floor(v / g + 0.5 * std::sin(15 * t + 7.3 * key));
}

// Rounds down, so 0.53 gives floor(8.48)/16 = 0.5. Inputs above 1 stay above 1.
double RetroPS1Scene::quantise(double c) { return std::floor(16 * c) / 16; }

// One dot per 288 square points, truncated: a 1200 by 800 canvas gives 960000 / 36 * 0.125 = 3333.
int RetroPS1Scene::ditherDotCount(Size size) { return static_cast<int>(size.width * size.height / 36 * 0.125); }

// The steps hide most of the gradient. Band 0 quantises to black in all three channels, while band
// 11 gives red 0.0625, green 0 and blue 0.1875.
Color RetroPS1Scene::skyBandColour(int i) {
    return Color::rgb(quantise(0.02 + 0.08 * i / 12), quantise(0.01 + 0.04 * i / 12), quantise(0.06 + 0.18 * i / 12));
}

// All draws come from one generator in a fixed order. Adding or reordering a draw therefore
// changes every record drawn after it.
void RetroPS1Scene::setup() {
    SplitMix64 rng(seed);
    auto u = [&rng] { return unitDraw(rng); };

    std::vector<MountainPeak> mountains;
    for (int i = 0; i < 12; ++i) {
        MountainPeak m{};
        m.x = u();
        m.height = 0.15 + 0.25 * u();
        m.width = 0.08 + 0.15 * u();
        m.shade = u();
        mountains.push_back(m);
    }
    std::vector<TreeData> trees;
    for (int i = 0; i < 20; ++i) {
        TreeData tr{};
        tr.x = u();
        tr.y = 0.52 + 0.06 * u();
        tr.height = 20 + 35 * u();
        tr.width = 8 + 12 * u();
        tr.shade = u();
        tr.swayPhase = kTau * u();
        trees.push_back(tr);
    }
    std::vector<StarData> stars;
    for (int i = 0; i < 120; ++i) {
        StarData s{};
        s.x = u();
        s.y = 0.5 * u();
        s.size = 1 + 3 * u();
        s.brightness = 0.3 + 0.7 * u();
        s.twinkleRate = 0.5 + 2 * u();
        s.twinklePhase = kTau * u();
        stars.push_back(s);
    }
    std::vector<FireflyData> fireflies;
    for (int i = 0; i < 25; ++i) {
        FireflyData f{};
        f.baseX = 0.1 + 0.8 * u();
        f.baseY = 0.45 + 0.35 * u();
        f.driftXSpeed = 0.01 + 0.02 * u();
        f.driftYSpeed = 0.008 + 0.015 * u();
        f.phase = kTau * u();
        f.brightness = 0.4 + 0.6 * u();
        fireflies.push_back(f);
    }
    // The records are built in locals and then moved in, so a second setup replaces the scene's
    // contents instead of appending to them.
    mountains_ = std::move(mountains);
    trees_ = std::move(trees);
    stars_ = std::move(stars);
    fireflies_ = std::move(fireflies);
}

void RetroPS1Scene::handleTap() {
    const std::optional<Point> location = interaction.tapLocation();
    if (!location) return;
    const double birth = elapsed();
    // Unseeded on purpose: every live copy of the scene launches its own star.
    SplitMix64 rng = systemRandom();
    // A direction between -π/4 - 0.3 and -π/4 + 0.3 radians, about -1.085 to -0.485.
    const double angle = rangeDraw(rng, -0.3, 0.3) - kPi / 4;
    // The head's speed in points per second, between 350 and 500.
    const double speed = 350 + rangeDraw(rng, 0, 150);
    appendCapped(shootingStars_, ShootingStar{ids_.next(), location->x, location->y, angle, speed, birth},
                 shootingStarCap);
}

void RetroPS1Scene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size, t);
    drawStars(ctx, size, t);
    drawShootingStars(ctx, size, t);
    drawMountains(ctx, size, t);
    drawLake(ctx, size, t);
    drawLakeReflections(ctx, size, t);
    drawTrees(ctx, size, t);
    drawCabin(ctx, size, t);
    drawFireflies(ctx, size, t);
    drawForeground(ctx, size, t);
    drawScanlines(ctx, size, t);
    drawDitherOverlay(ctx, size, t);
}

// Twelve bands fill the top 55% of the height, which is where the mountains and lake begin. The
// extra point on each band covers seams left by fractional band heights.
void RetroPS1Scene::drawSky(GraphicsContext& ctx, Size size, double) const {
    const double h = 0.55 * size.height / 12;
    for (int i = 0; i < 12; ++i) {
        ctx.fill(Path::rect({0, i * h, size.width, h + 1}), skyBandColour(i));
    }
}

void RetroPS1Scene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        // This gives b in [0, brightness], and stars at or below 0.15 are skipped for that frame.
        const double b = s.brightness * (0.5 * std::sin(s.twinkleRate * t + s.twinklePhase) + 0.5);
        if (b <= 0.15) continue;
        const double level = quantise(b);
        // s.size lies in [1, 4), so floor gives 1 to 3 cells, that is 2 to 6 points. The max keeps
        // at least one cell. The two keys differ, so x and y wobble out of step.
        ctx.fill(square(wobbleSnap(s.x * size.width, s.twinklePhase, t),
                        wobbleSnap(s.y * size.height, s.twinklePhase + 2, t), std::max(g, std::floor(s.size) * g)),
                 Color::rgb(0.9 * level, 0.85 * level, level));
    }
}

void RetroPS1Scene::drawShootingStars(GraphicsContext& ctx, Size, double t) const {
    for (const ShootingStar& star : shootingStars_) {
        const double age = t - star.birth;
        if (age < shootingStarLifetime) drawShootingStar(ctx, star, age, t);
    }
}

void RetroPS1Scene::drawShootingStar(GraphicsContext& ctx, const ShootingStar& star, double a, double t) const {
    const double c = std::cos(star.angle), s = std::sin(star.angle);
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };

    // The trail and head show only for the first 2.5 s, and f fades them linearly to zero over
    // that time.
    if (a < 2.5) {
        const double f = std::max(0.0, 1 - a / 2.5);
        const double d = a * star.speed;
        for (int m = 0; m < 12; ++m) {
            // Trail points sit every 50/12 ≈ 4.17 points behind the head and span 50 points. With
            // a = 0.05 and speed 400, d = 20, so only m = 0 to 4 are drawn.
            const double o = d - 50.0 * m / 12;
            if (!(o > 0)) continue;  // trail points behind the launch point are left out
            const double px = star.startX + o * c, py = star.startY + o * s;
            ctx.fill(square(S(px, m), S(py, m + 5), (2 - m / 12.0) * g),
                     Color::rgb(1.0, 0.95, 0.7, f * (1 - m / 12.0) * 0.8));
        }
        const double hx = star.startX + d * c, hy = star.startY + d * s;
        // The head is a 3-cell square centred on its position. Its opacity ramps up over the first
        // 0.3 s and then follows f.
        ctx.fill(square(S(hx, 999) - 1.5 * g, S(hy, 998) - 1.5 * g, 3 * g),
                 Color::rgb(1.3, 1.2, 0.9, 0.6 * (a < 0.3 ? a / 0.3 : f)));
    }

    // Sparks are drawn whether or not the head phase has ended.
    for (const Spark& spark : sparks(star, a, t)) ctx.fill(Path::rect(spark.square), spark.colour);
}

std::vector<RetroPS1Scene::Spark> RetroPS1Scene::sparks(const ShootingStar& star, double a, double t) {
    std::vector<Spark> result;
    // The negated test also returns no sparks when a is NaN.
    if (!(a > 0.5)) return result;
    const double cx = star.startX + 0.5 * star.speed * std::cos(star.angle);  // where the head was at 0.5 s
    const double cy = star.startY + 0.5 * star.speed * std::sin(star.angle);
    const double a2 = a - 0.5;
    // The generator is rebuilt from the birth time on every call, so each frame replays the same
    // draw sequence for a given star.
    SplitMix64 rng(tapSeed(star.birth));
    for (int k = 0; k < 10; ++k) {
        const double theta = kTau * unitDraw(rng);
        const double M = 15 + 30 * unitDraw(rng);
        const double F = 8 + 15 * unitDraw(rng);
        const double life = 2 + 1.5 * unitDraw(rng);
        // The four draws above happen before this test, and three more after it. This is why an
        // expired spark shifts the values of later ones.
        if (a2 >= life) continue;
        const double kx = 100 * unitDraw(rng);
        const double ky = 100 * unitDraw(rng);
        const Color colour = unitDraw(rng) > 0.5 ? Color::rgb(1.0, 0.9, 0.6) : Color::rgb(0.8, 0.7, 1.0);
        const double p = a2 / life;
        // The envelope rises over the first 10% of a spark's life and then falls linearly to zero.
        // With life 2.5 and a2 = 1.25, p = 0.5 and w = 1 - 0.4/0.9 ≈ 0.56, giving a square about
        // 1.1 points wide at opacity 0.25.
        const double w = p < 0.1 ? p / 0.1 : std::max(0.0, 1 - (p - 0.1) / 0.9);
        const double x = wobbleSnap(cx + M * std::cos(theta) * p, kx, t);
        // Sparks spread M·p sideways and half that vertically, and also fall by F·p, a drop of 8
        // to 23 points over their life.
        const double y = wobbleSnap(cy + 0.5 * M * std::sin(theta) * p + F * p, ky, t);
        // Each spark keeps its loop index k even when earlier sparks were skipped.
        result.push_back({k, {x, y, w * g, w * g}, colour.opacity(0.45 * w)});
    }
    return result;
}

void RetroPS1Scene::drawMountains(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const double y0 = 0.55 * H;
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };
    for (const MountainPeak& m : mountains_) {
        const double x = m.x;  // the keys use the fraction itself
        const double I = 0.06 + 0.08 * m.shade;
        const Point peak{S(x * W, x + 1), S(y0 - m.height * H, x + 4.7)};
        ctx.fill(triangle({S(x * W - m.width * W, x), S(y0, x + 3.7)}, peak,
                          {S(x * W + m.width * W, x + 2), S(y0, x + 5.7)}),
                 Color::rgb(0.7 * I, 0.5 * I, 1.2 * I));
        // A faint 1-point ridge line runs from the peak halfway down the right flank.
        ctx.stroke(Path::line(peak, {S(x * W + 0.5 * m.width * W, x + 3), S(y0 - 0.5 * m.height * H, x + 6.7)}),
                   Color::rgb(1.2 * I, 0.9 * I, 1.8 * I, 0.3), 1);
    }
}

void RetroPS1Scene::drawLake(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    // Eight bands span the lake from 0.55H to 0.72H, where the foreground begins.
    const double e = (0.72 * H - 0.55 * H) / 8;
    for (int i = 0; i < 8; ++i) {
        const double c = quantise(0.04 + 0.06 * i / 8);
        // Neighbouring bob offsets differ by at most 4·sin(0.25) ≈ 0.99 points, so the 2-point
        // overlap keeps the bands touching.
        ctx.fill(Path::rect({0, 0.55 * H + i * e + 2 * std::sin(0.8 * t + 0.5 * i), W, e + 2}),
                 Color::rgb(0.3 * c, 0.5 * c, 1.5 * c));
    }
    for (int i = 0; i < 6; ++i) {
        // Glints move right at 12 points per second and start W/5 apart. The W + 40 period, with
        // the -20 shift below, gives a 12-point glint room to pass beyond both edges.
        const double lx = wrap(12 * t + i * W / 5, W + 40);
        ctx.fill(Path::rect({wobbleSnap(lx - 20, i, t),
                             wobbleSnap(0.55 * H + 3 * std::sin(1.2 * t + 1.5 * i), i + 10, t), 6 * g, g}),
                 Color::rgb(0.3, 0.5, 0.9, 0.15 + 0.15 * std::sin(0.7 * t + 2 * i)));
    }
}

void RetroPS1Scene::drawLakeReflections(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };
    // Only the first six mountains are mirrored, or fewer if fewer exist.
    const std::size_t count = std::min<std::size_t>(6, mountains_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MountainPeak& m = mountains_[i];
        const double x = m.x;
        // The ripple r shifts all three x coordinates together by up to 3 points.
        const double r = 3 * std::sin(0.6 * t + 5 * x);
        const double b = 0.8 * m.width * W;
        const double L = 0.03 + 0.04 * m.shade;
        // Each reflection is an inverted triangle 0.3 of the mountain's height deep and 1.6 of its
        // width across. Its keys start at x + 10, so it wobbles independently of the mountain
        // above.
        ctx.fill(triangle({S(x * W - b + r, x + 10), S(0.55 * H, x + 13.7)},
                          {S(x * W + r, x + 11), S(0.55 * H + 0.3 * m.height * H, x + 14.7)},
                          {S(x * W + b + r, x + 12), S(0.55 * H, x + 15.7)}),
                 Color::rgb(0.5 * L, 0.6 * L, 1.5 * L, 0.35));
    }
}

void RetroPS1Scene::drawTrees(GraphicsContext& ctx, Size size, double t) const {
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };
    // Farther trees (smaller y) first; ties keep their stored order.
    std::vector<const TreeData*> order;
    order.reserve(trees_.size());
    for (const TreeData& tree : trees_) order.push_back(&tree);
    std::stable_sort(order.begin(), order.end(), [](const TreeData* a, const TreeData* b) { return a->y < b->y; });

    const Color trunk = Color::rgb(0.15, 0.08, 0.04);
    for (const TreeData* tree : order) {
        const double x = tree->x;
        const double fx = x * size.width, fy = tree->y * size.height;
        const double h = tree->height, w = tree->width;
        // The upper foliage layer sways by the full s, the lower by half, and the tip also bobs by
        // 0.3·s.
        const double s = 3 * std::sin(0.4 * t + tree->swayPhase);
        const double E = quantise(0.05 + 0.12 * tree->shade);
        const Color foliage = Color::rgb(0.4 * E, E, 0.3 * E);
        ctx.fill(Path::rect({S(fx - 0.15 * w, x), S(fy - 0.4 * h, x + 1), 0.3 * w, 0.4 * h}), trunk);
        ctx.fill(triangle({S(fx - 0.6 * w + 0.5 * s, x + 2), S(fy - 0.2 * h, x + 5.7)},
                          {S(fx + s, x + 3), S(fy - 0.7 * h, x + 6.7)},
                          {S(fx + 0.6 * w + 0.5 * s, x + 4), S(fy - 0.2 * h, x + 7.7)}),
                 foliage);
        ctx.fill(triangle({S(fx - 0.4 * w + s, x + 5), S(fy - 0.55 * h, x + 8.7)},
                          {S(fx + s, x + 6), S(fy - h + 0.3 * s, x + 9.7)},
                          {S(fx + 0.4 * w + s, x + 7), S(fy - 0.55 * h, x + 10.7)}),
                 foliage.opacity(0.9));
    }
}

void RetroPS1Scene::drawCabin(GraphicsContext& ctx, Size size, double t) const {
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };
    // The cabin's position is fixed by canvas size. Its keys, 100 to 110, are constants, so it
    // wobbles the same way in every layout.
    const double bx = 0.65 * size.width, by = 0.54 * size.height;
    ctx.fill(Path::rect({S(bx - 25, 100), S(by - 30, 101), 50, 30}), Color::rgb(0.18, 0.1, 0.06));
    ctx.fill(triangle({S(bx - 30, 102), S(by - 30, 105.7)}, {S(bx, 103), S(by - 50, 106.7)},
                      {S(bx + 30, 104), S(by - 30, 107.7)}),
             Color::rgb(0.12, 0.06, 0.04));
    const double v = 0.85 + 0.15 * std::sin(0.3 * t);  // a warm glow above white
    ctx.fill(Path::rect({S(bx - 6, 105), S(by - 22, 106), 10, 10}), Color::rgb(1.2 * v, 0.85 * v, 0.3 * v));
    ctx.fill(Path::rect({S(bx + 5, 107), S(by - 14, 108), 8, 14}), Color::rgb(0.1, 0.05, 0.03));
    ctx.fill(Path::rect({S(bx + 12.5, 109), S(by - 48, 110), 6, 18}), Color::rgb(0.15, 0.08, 0.04));
    for (int i = 0; i < 5; ++i) {
        // K cycles from 0 to 1 every 1/0.3 ≈ 3.3 s. The 0.2 offsets space the five puffs evenly
        // through that cycle.
        const double K = std::fmod(0.3 * t + 0.2 * i, 1.0);
        // Each puff rises 60 points while growing from one to three cells and fading to nothing.
        ctx.fill(square(S(bx + 15.5 + 8 * K * std::sin(0.5 * t + 2 * i), 200 + i), S(by - 50 - 60 * K, 201 + i),
                        g * (1 + 2 * K)),
                 Color::white().opacity(0.25 * (1 - K)));
    }
}

void RetroPS1Scene::drawFireflies(GraphicsContext& ctx, Size size, double t) const {
    for (const FireflyData& f : fireflies_) {
        // The glow c lies in [0, brightness], and fireflies at or below 0.1 are hidden.
        const double c = f.brightness * (0.5 * std::sin(2 * t + f.phase) + 0.5);
        if (c <= 0.1) continue;
        const double qx =
            wobbleSnap((f.baseX + 0.06 * std::sin(f.phase + 5 * f.driftXSpeed * t)) * size.width, f.phase, t);
        const double qy =
            wobbleSnap((f.baseY + 0.04 * std::sin(f.phase + 4 * f.driftYSpeed * t + 1)) * size.height, f.phase + 3, t);
        ctx.fill(square(qx, qy, g), Color::rgb(0.9, 1.2, 0.3, c));
        // Brighter fireflies get four dimmer neighbouring cells, forming a plus shape.
        if (c > 0.3) {
            const Color glow = Color::rgb(0.7, 1.0, 0.2, 0.3 * c);
            for (const Point& p : {Point{qx - g, qy}, Point{qx + g, qy}, Point{qx, qy - g}, Point{qx, qy + g}})
                ctx.fill(square(p.x, p.y, g), glow);
        }
    }
}

void RetroPS1Scene::drawForeground(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    auto S = [t](double v, double key) { return wobbleSnap(v, key, t); };
    ctx.fill(Path::rect({0, 0.72 * H, W, 0.28 * H}), Color::rgb(0.03, 0.02, 0.01));
    SplitMix64 rng = frameSeed(5555);
    // Each tuft takes four draws in a fixed order: x, base, height, shade.
    for (int i = 0; i < 30; ++i) {
        const double x = unitDraw(rng) * W;  // here the keys use x in points
        const double base = 0.72 * H - 2 + 8 * unitDraw(rng);
        const double tuft = 4 + 8 * unitDraw(rng);
        const double P = quantise(0.06 + 0.08 * unitDraw(rng));
        // The 0.01·x term makes the sway travel across the field as a wave.
        const double v = std::sin(0.5 * t + 0.01 * x);
        ctx.fill(triangle({S(x + 2 * v, x), S(base - tuft, x + 3.7)}, {S(x - 3, x + 1), S(base, x + 4.7)},
                          {S(x + 3, x + 2), S(base, x + 5.7)}),
                 Color::rgb(0.3 * P, P, 0.2 * P));
    }
}

void RetroPS1Scene::drawScanlines(GraphicsContext& ctx, Size size, double t) const {
    const Color shade = Color::black().opacity(0.06 + 0.01 * std::sin(0.1 * t));
    // Lines sit every 3 points from y = 0 up to and including the last y not past the height. A
    // height of 800 gives 267 lines, the last at y = 798.
    for (int k = 0;; ++k) {
        const double y = 3.0 * k;
        if (y > size.height) break;
        ctx.fill(Path::rect({0, y, size.width, 1}), shade);  // single rects take the canvas's fast path
    }
}

void RetroPS1Scene::drawDitherOverlay(GraphicsContext& ctx, Size size, double t) const {
    const double W = size.width, H = size.height;
    const double strength = 0.015 + 0.005 * std::sin(0.15 * t);
    const int n = ditherDotCount(size);
    SplitMix64 rng = frameSeed(3333);
    for (int i = 0; i < n; ++i) {
        const double x = unitDraw(rng) * W;
        const double y = unitDraw(rng) * H;
        // The table is indexed by 6-point cells: x = 8, y = 3 lands in row 0, column 1 and gives
        // 0.5. x and y are never negative, so % 2 yields only 0 or 1.
        const double value = kDither[static_cast<std::size_t>(static_cast<int>(y / 6) % 2)]
                                    [static_cast<std::size_t>(static_cast<int>(x / 6) % 2)];
        // Cells whose row and column are both even have value 0, so on average about a quarter of
        // the dots draw nothing.
        if (value == 0) continue;  // invisible
        // The brightest dot reaches opacity 0.02 · 0.75 = 0.015.
        ctx.fill(Path::rect({x, y, 1, 1}), Color::white().opacity(strength * value));
    }
}

}  // namespace quelm
