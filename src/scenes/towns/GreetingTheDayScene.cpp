/*
 * Draws a city waking from night into day: a sky, sun, clouds, birds, a faint distant skyline,
 * growing buildings, a road with cars, ground and commuter trains, all tinted by sunProgress,
 * which climbs from 0 to 1 over the first 120 s. Setup seeds the clouds, the birds and eight
 * buildings from one generator; after that, a repeating main-queue timer and each tap add one more
 * building seeded from the id counter, until buildingCap. Each building grows over 1.5 s from its
 * birth time. byX_ holds indices into buildings_ sorted by x, so buildings draw left to right and
 * the ones on the right overlap those on their left. Layers draw back to front in the order draw()
 * lists them.
 */
#include "scenes/towns/GreetingTheDayScene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// Seeds for the star field and the distant skyline, which are drawn anew on each frame from a
// generator rather than stored.
constexpr std::uint64_t kStarSeed = 8888;
constexpr std::uint64_t kSkylineSeed = 5555;

// Per style: height range, width range and an inclusive floor range; style 3, for example, gives
// 150..280 px tall, 35..55 wide and 10..20 floors.
struct StyleRange {
    double hMin, hMax, wMin, wMax;
    std::int64_t fMin, fMax;
};
// In the order of BuildingStyle.
constexpr std::array<StyleRange, 6> kStyles{{
    {40, 70, 35, 50, 1, 2},
    {60, 130, 40, 55, 3, 6},
    {80, 180, 45, 65, 4, 10},
    {150, 280, 35, 55, 10, 20},
    {30, 55, 40, 60, 1, 1},
    {35, 60, 50, 75, 1, 2},
}};

}  // namespace

GreetingTheDayScene::GreetingTheDayScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
    : CanvasScene(interaction, clock), queue_(queue) {
    scheduleTick();
}

GreetingTheDayScene::~GreetingTheDayScene() = default;

void GreetingTheDayScene::scheduleTick() {
    // A repeating timer: each tick falls due a whole period after the one before, not after the
    // moment a late wake-up ran; periods missed in a stall fire once, as a single tick.
    const double now = elapsed();
    // The do-while always advances at least once, so the next tick is strictly after now; with a
    // period of 2, nextTick_ 10 and now 15.5, it steps to 12, 14, 16 and waits 0.5 s.
    do {
        nextTick_ += buildingPeriod;
    } while (nextTick_ <= now);
    // The closure holds a raw this; only the weak token shows whether the scene still exists, so
    // it is tested before any member is touched.
    queue_.after(nextTick_ - now, [this, token = std::weak_ptr<int>(alive_)] {
        if (token.expired()) return;  // the view is gone: the timer stops here
        tick();
        // A full city never grows again (nothing takes a building away): the timer ends there.
        if (buildings_.size() < buildingCap) scheduleTick();
    });
}

void GreetingTheDayScene::setup() {
    // One city per view: a repeated appearance keeps the city it has instead of appending a second
    // seeded set of eight buildings on top of it.
    if (ready) return;
    // A fixed seed, with clouds, then birds, then buildings drawn from one generator in this
    // order; reordering or adding a draw changes everything that follows.
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };
    std::vector<CloudData> clouds;
    for (int i = 0; i < 8; ++i) {
        CloudData c{};
        // x runs from -0.25 to 1.25 of the width so that some clouds start partly off-screen; y
        // sits in the top third.
        c.x = 1.5 * u() - 0.25;
        c.y = 0.25 * u() + 0.05;
        c.width = 100 * u() + 60;
        c.speed = 0.004 * u() + 0.002;
        c.puffs = 3 + static_cast<int>(std::floor(4 * u()));
        clouds.push_back(c);
    }
    std::vector<BirdData> birds;
    for (int i = 0; i < 5; ++i) {
        BirdData b{};
        b.phase = kTau * u();
        b.speed = 0.008 * u() + 0.01;
        b.amplitude = 0.03 * u() + 0.02;
        b.yBase = 0.2 * u() + 0.08;
        birds.push_back(b);
    }
    clouds_ = std::move(clouds);
    birds_ = std::move(birds);
    for (int i = 0; i < 8; ++i) addBuildingInternal(rng);
}

void GreetingTheDayScene::addBuildingInternal(SplitMix64& rng) {
    auto u = [&] { return unitDraw(rng); };
    // The building count widens the x spread; n = 0 gives 0.3..0.7, n = 10 gives a spread of 0.5
    // (0.25..0.75), and from n = 20 the spread stays at 0.8 (0.1..0.9).
    const double n = static_cast<double>(buildings_.size());
    BuildingData b{};
    b.id = buildingIdCounter_;
    // The min keeps the style index at 5 or below, the last entry of kStyles.
    b.style = static_cast<BuildingStyle>(std::min(static_cast<int>(std::floor(6 * u())), 5));
    const StyleRange& range = kStyles[static_cast<std::size_t>(b.style)];
    b.width = range.wMin + u() * (range.wMax - range.wMin);
    b.targetHeight = range.hMin + u() * (range.hMax - range.hMin);
    // fMin plus floor(u·count); for style 1 that is 3 + floor(4u), i.e. 3..6 floors.
    b.floors =
        range.fMin + static_cast<std::int64_t>(std::floor(u() * static_cast<double>(range.fMax - range.fMin + 1)));
    b.x = buildings_.empty() ? 0.3 + 0.4 * u() : 0.5 + (u() - 0.5) * std::min(0.2 + 0.03 * n, 0.8);
    b.hue = 0.55 + 0.12 * u();
    b.saturation = 0.15 + 0.25 * u();
    b.brightness = 0.2 + 0.15 * u();
    b.windowCols = 2 + static_cast<std::int64_t>(std::floor(4 * u()));
    // These draws happen only for the named styles, so during setup the style decides how many
    // values the shared generator gives up before the next building.
    if (b.style == BuildingStyle::apartment || b.style == BuildingStyle::office) b.hasRoofGarden = u() > 0.6;
    if (b.style == BuildingStyle::skyscraper) b.hasAntenna = u() > 0.4;
    b.windowRows = b.floors;
    // Growth is measured from this time, so a building added late still rises over its own 1.5 s.
    b.birthTime = elapsed();

    // After every building of equal x, so ties keep their order of creation.
    const auto at =
        std::upper_bound(byX_.begin(), byX_.end(), b.x, [&](double x, std::size_t i) { return x < buildings_[i].x; });
    // The index is taken before push_back, so buildings_.size() is exactly the slot the new
    // building gets.
    byX_.insert(at, buildings_.size());
    buildings_.push_back(b);
    ++buildingIdCounter_;
}

void GreetingTheDayScene::addSeededBuilding() {
    // Timer and taps both stop at the cap.
    if (buildings_.size() >= buildingCap) return;
    // The seed depends only on the id: id 8 gives 8·37 + 999 = 1295, so a given id yields the same
    // building whether a tap or the timer added it.
    SplitMix64 rng(static_cast<std::uint64_t>(buildingIdCounter_) * 37 + 999);
    addBuildingInternal(rng);
}

void GreetingTheDayScene::tick() {
    // Ticks that arrive before setup has run add nothing.
    if (!ready) return;
    addSeededBuilding();
}

void GreetingTheDayScene::handleTap() { addSeededBuilding(); }

// Linear in t and held at 1 from 120 s; t = 30 gives 0.25.
double GreetingTheDayScene::sunProgress(double t) { return std::min(t / 120, 1.0); }

GreetingTheDayScene::Growth GreetingTheDayScene::growth(const BuildingData& b, double t) {
    // Not below 0: a frame dated before a building's birth (a clock set back) shows no building.
    const double g = std::max(0.0, (t - b.birthTime) / 1.5);
    // Ease-out cubic: 0.75 s after birth g = 0.5, so height is 1 − 0.125 = 0.875 of target while
    // progress is 0.5.
    const double F = g >= 1 ? 1 : 1 - (1 - g) * (1 - g) * (1 - g);
    return {F, std::min(g, 1.0)};
}

bool GreetingTheDayScene::windowIsWarm(std::int64_t id, int row, int col, double s) {
    // Uses the same hash and test as the window loop in drawBuildings; keep the two in step.
    SplitMix64 hash(static_cast<std::uint64_t>(id * 100 + row * 10 + col));
    // The threshold drops from 0.7 at s = 0 to 0.3 at s = 1 while each pane's hash stays fixed, so
    // a pane that has turned warm stays warm as morning goes on.
    return unitDraw(hash) > 0.7 - 0.4 * s;
}

int GreetingTheDayScene::commuterTrainCount(std::size_t n) {
    if (n < 3) return 0;
    // Each bool adds 1: 3..11 buildings give 1 train, 12..23 give 2, 24..35 give 3, and 36 or more
    // give 4.
    return 1 + (n >= 12) + (n >= 24) + (n >= 36);
}

void GreetingTheDayScene::draw(GraphicsContext& ctx, Size size, double t) {
    const double s = sunProgress(t);
    drawSky(ctx, size, t, s);
    drawSun(ctx, size, t, s);
    drawClouds(ctx, size, t, s);
    drawBirds(ctx, size, t, s);
    drawDistantSkyline(ctx, size, t, s);
    drawBuildings(ctx, size, t, s);
    drawRoad(ctx, size, t);
    drawCars(ctx, size, t);
    drawGround(ctx, size, s);
    drawCommuterTrain(ctx, size, t, s);
}

void GreetingTheDayScene::drawSky(GraphicsContext& ctx, Size size, double t, double s) const {
    const double w = size.width, h = size.height;
    // k reaches 1 at s = 0.5, so the horizon warms twice as fast as the top of the sky.
    const double k = std::min(2 * s, 1.0);
    const RgbEntry T{0.06 + 0.39 * s, 0.04 + 0.61 * s, 0.14 + 0.71 * s};
    const RgbEntry B{0.06 + 0.79 * k * (1 - 0.3 * s), 0.04 + 0.41 * k * (1 - 0.2 * s), 0.14 + 0.055 * k};
    const RgbEntry M{(T.r + B.r) / 2, (T.g + B.g) / 2, (T.b + B.b) / 2};
    ctx.fill(Path::rect({0, 0, w, h}),
             Shading::linear({T.color(), M.color(), B.color()}, {0.5 * w, 0}, {0.5 * w, 0.7 * h}));

    // Stars show only in the first half of the cycle (t < 60 s); the 1 − 2s opacity factor fades
    // them to nothing at s = 0.5.
    if (!(s < 0.5)) return;
    // Six draws per star in a fixed order; changing that order changes the whole field.
    SplitMix64 rng = frameSeed(kStarSeed);
    for (int i = 0; i < 60; ++i) {
        const double x = unitDraw(rng) * w, y = unitDraw(rng) * 0.5 * h;
        const double b = 0.2 + 0.6 * unitDraw(rng), d = 0.5 + 1.5 * unitDraw(rng);
        const double v = 1 + 2 * unitDraw(rng), p = 6.28 * unitDraw(rng);
        ctx.fill(discOfDiameter({x, y}, d),
                 Color::white().opacity((1 - 2 * s) * b * (0.7 + 0.3 * std::sin(p + v * t))));
    }
}

void GreetingTheDayScene::drawSun(GraphicsContext& ctx, Size size, double, double s) const {
    const double w = size.width, h = size.height;
    // The sun rises from 0.75h at s = 0 to 0.15h at s = 1 while its radius goes from 30 to 40.
    const Point centre{0.6 * w, 0.75 * h - 0.6 * h * s};
    const double r = 30 + 10 * s;
    const double m = 0.5 + 0.5 * s, q = 1 + 0.8 * s;
    blurredLayer(ctx, 60 + 30 * s, [&](GraphicsContext& layer) {
        layer.fill(Path::disc(centre, 6 * r), Color::rgb(1.3 * m, 0.7 * m, 0.2 * m, 0.3 + 0.2 * s));
    });
    blurredLayer(ctx, 3,
                 [&](GraphicsContext& layer) { layer.fill(Path::disc(centre, r), Color::rgb(1.5 * q, 1.1 * q, 0.5)); });
    // A horizontal haze band through the sun, which fades linearly to zero by s = 0.6.
    if (s < 0.6) {
        blurredLayer(ctx, 40, [&](GraphicsContext& layer) {
            layer.fill(Path::rect({0, centre.y - 40, w, 80}), Color::rgb(1.2, 0.6, 0.2, 0.15 * (1 - s / 0.6)));
        });
    }
}

void GreetingTheDayScene::drawClouds(GraphicsContext& ctx, Size size, double t, double s) const {
    const double w = size.width, h = size.height;
    const double m = 0.4 * s;
    const Color puff = Color::rgb(0.9 + 0.3 * m, 0.85 + 0.1 * m, 0.9 - 0.2 * m, 0.2 + 0.15 * s);
    for (const CloudData& c : clouds_) {
        // Position runs over 1.5 widths and then wraps; fmod keeps the sign of its first argument,
        // so a negative result below −0.25 is moved forward by 1.75.
        double p = std::fmod(c.x + c.speed * t, 1.5);
        if (p < -0.25) p += 1.75;
        blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
            for (int i = 0; i < c.puffs; ++i) {
                // Each puff is about 0.4 of the cloud width, ±10 px, and puffs are spaced
                // width/puffs apart.
                const double d = 0.4 * c.width + 10 * std::sin(2.3 * i);
                layer.fill(Path::ellipse({p * w + c.width / c.puffs * i - d / 2,
                                          c.y * h + 8 * std::sin(1.5 * i) - 0.3 * d, d, 0.6 * d}),
                           puff);
            }
        });
    }
}

void GreetingTheDayScene::drawBirds(GraphicsContext& ctx, Size size, double t, double s) const {
    // Birds appear after s = 0.3 (t = 36 s); their ink ramps to full at s = 0.5, so s = 0.4 gives
    // an alpha of 0.25.
    if (!(s > 0.3)) return;
    const double w = size.width, h = size.height;
    const Color ink = Color::rgb(0.1, 0.1, 0.15, 0.5 * std::min((s - 0.3) / 0.2, 1.0));
    for (const BirdData& b : birds_) {
        // phase can be as large as tau, which is more than 1.3, so the fmod also wraps the
        // starting offset.
        const double x = std::fmod(b.phase + b.speed * t, 1.3) * w;
        const double y = b.yBase * h + std::sin(2 * t + b.phase) * b.amplitude * h;
        // Wing flap: both wing tips and their control points move with f, and the two curves meet
        // at the body point (x, y).
        const double f = 0.4 * std::sin(6 * t + 3 * b.phase);
        Path bird;
        bird.move({x - 8, y + 6 * f});
        bird.quadCurve({x, y}, {x - 4, y - 4 + 4 * f});
        bird.quadCurve({x + 8, y + 6 * f}, {x + 4, y - 4 + 4 * f});
        ctx.stroke(bird, ink, 1.5);
    }
}

void GreetingTheDayScene::drawDistantSkyline(GraphicsContext& ctx, Size size, double, double s) const {
    const double w = size.width, h = size.height;
    const Color block = Color::rgb(0.15, 0.15, 0.2, 0.08 + 0.06 * s);
    SplitMix64 rng = frameSeed(kSkylineSeed);
    for (int i = 0; i < 30; ++i) {
        const double x = unitDraw(rng) * w, width = 12 * unitDraw(rng) + 4, e = 40 * unitDraw(rng) + 10;
        // Thirty blocks, 10..50 px tall, stand on a baseline at 0.6h; their alpha rises with s.
        ctx.fill(Path::rect({x, 0.6 * h - e, width, e}), block);
    }
}

void GreetingTheDayScene::drawBuildings(GraphicsContext& ctx, Size size, double t, double s) const {
    const double w = size.width, h = size.height;
    const double e = 0.15 + 0.2 * s;
    for (const std::size_t index : byX_) {
        const BuildingData& b = buildings_[index];
        const Growth gr = growth(b, t);
        const double H = b.targetHeight * gr.heightFactor;
        // The building is centred on b.x·w and its base sits at 0.75h, so it grows upward.
        const double L = b.x * w - b.width / 2, T = 0.75 * h - H;
        const Color body = Color::hsb(b.hue, b.saturation, b.brightness);
        ctx.fill(Path::rect({L, T, b.width, H}), body);
        // The right-hand face in shade, so the block reads as a solid.
        ctx.fill(Path::rect({L + 0.7 * b.width, T, 0.3 * b.width, H}),
                 Color::hsb(b.hue, b.saturation, 0.75 * b.brightness, 0.6));
        const double c = gr.progress;
        // Windows appear once progress passes 0.3 (0.45 s after birth); k then fades them in,
        // reaching full at progress 0.8.
        if (c <= 0.3) continue;

        const double k = std::min(2 * (c - 0.3), 1.0);
        // Rows are capped at one per 12 px of current height, so a young building shows fewer
        // rows; q divides the current height, so row spacing stretches as the building grows.
        const auto rows = std::min<std::int64_t>(b.windowRows, static_cast<std::int64_t>(std::floor(H / 12)));
        const double p = (b.width - 10) / static_cast<double>(b.windowCols);
        const double q = (H - 10) / static_cast<double>(std::max<std::int64_t>(b.windowRows, 1));
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t j = 0; j < b.windowCols; ++j) {
                const Rect pane{L + 5 + p * j + 0.2 * p, T + 5 + q * r + 0.2 * q, 0.55 * p, 0.5 * q};
                const std::int64_t n = b.id * 100 + r * 10 + j;
                SplitMix64 hash(static_cast<std::uint64_t>(n));
                if (unitDraw(hash) > 0.7 - 0.4 * s) {
                    const double v = 0.95 + 0.05 * std::sin(0.5 * t + 0.3 * static_cast<double>(n));
                    ctx.fill(Path::rect(pane), Color::rgb(1.1 * v, 0.85 * v, 0.4 * v, 0.8 * k));
                } else {
                    ctx.fill(Path::rect(pane), Color::rgb(0.7 * e, 0.8 * e, 1.1 * e, 0.5 * k));
                }
            }
        }

        if (b.hasAntenna && c > 0.9) {
            const double a = 0.05 * b.targetHeight + 15;
            const double m = L + b.width / 2;
            ctx.fill(Path::rect({m - 1, T - a, 2, a}), Color::rgb(0.3, 0.3, 0.35, 0.6));
            // The beacon is lit while the sine is above 0.7, roughly a quarter of each 2.1 s
            // period; adding the id offsets the buildings from one another.
            if (std::sin(3 * t + static_cast<double>(b.id)) > 0.7) {
                blurredLayer(ctx, 4, [&](GraphicsContext& layer) {
                    layer.fill(discOfDiameter({m, T - a}, 12), Color::rgb(1.4, 0.2, 0.2, 0.5));
                });
                ctx.fill(discOfDiameter({m, T - a}, 4), Color::rgb(1.3, 0.1, 0.1));
            }
        }
        if (b.hasRoofGarden && c > 0.8) {
            for (int i = 0; i < 3; ++i) {
                // Three bushes: at the left inset, the middle and the right inset (i = 0, 1, 2).
                ctx.fill(Path::ellipse({L + 8 + (b.width - 16) * i / 2 - 4, T - 5, 8, 6}),
                         Color::rgb(0.2, 0.45, 0.2, 0.5));
            }
        }
    }
}

void GreetingTheDayScene::drawRoad(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    ctx.fill(Path::rect({0, 0.76 * h, w, 24}), Color::rgb(0.12, 0.12, 0.13));
    const Color dash = Color::rgb(0.5, 0.45, 0.3, 0.4);
    // Dashes every 35 px scroll at 30 px/s; the start offset −fmod(30t, 35) begins at or left of
    // 0, so the left edge is always covered.
    for (double x = -std::fmod(30 * t, 35); x < w + 20; x += 35) ctx.fill(Path::rect({x, 0.76 * h + 11, 20, 2}), dash);
    ctx.fill(Path::rect({0, 0.76 * h - 4, w, 4}), Color::rgb(0.18, 0.17, 0.16, 0.5));
}

namespace {

struct Car {
    bool right;
    double speed, length, height;
    double r, g, b;
};

Car carOf(int i) {
    // Each call rebuilds car i from seed 42 + 13i; cars are not stored.
    SplitMix64 rng = frameSeed(static_cast<std::uint64_t>(42 + 13 * i));
    Car c{};
    c.right = unitDraw(rng) > 0.5;
    c.speed = 40 + 30 * unitDraw(rng);
    c.length = 18 + 14 * unitDraw(rng);
    c.height = 7 + 4 * unitDraw(rng);
    c.r = 0.1 + 0.3 * unitDraw(rng);
    c.g = 0.1 + 0.2 * unitDraw(rng);
    c.b = 0.15 + 0.3 * unitDraw(rng);
    return c;
}

std::optional<double> carX(const Car& c, int i, double width, double t) {
    // Each car runs a 36 s cycle, starting 3i s later than car 0; e ≤ 0 (before its first start)
    // hides it.
    const double e = std::fmod(t - 3 * i, 36);
    if (!(e > 0)) return std::nullopt;
    const double x = c.right ? -c.length + c.speed * e : width + c.length - c.speed * e;
    // Visible only within two lengths of either edge; a car 20 px long, going right at 50 px/s on
    // a 400 px road, leaves after e = 9.2 s and stays hidden for the rest of the cycle.
    if (!(x > -2 * c.length && x < width + 2 * c.length)) return std::nullopt;
    return x;
}

}  // namespace

std::optional<double> GreetingTheDayScene::carPosition(int i, double width, double t) {
    // Uses the same two helpers as drawCars, so it reports the position that is drawn.
    return carX(carOf(i), i, width, t);
}

void GreetingTheDayScene::drawCars(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (int i = 0; i < 12; ++i) {
        const Car c = carOf(i);
        const std::optional<double> at = carX(c, i, w, t);
        if (!at) continue;
        // Right-going cars run in the upper lane and left-going cars in the lower.
        const double x = *at, y = c.right ? 0.76 * h + 4 : 0.76 * h + 14;
        const double l = c.length, k = c.height;
        ctx.fill(Path::roundedRect({x, y - k, l, k}, 2), Color::rgb(c.r, c.g, c.b));
        // The windscreen and the headlight go on whichever end faces the direction of travel.
        ctx.fill(Path::rect({c.right ? x + 0.6 * l : x + 0.15 * l, y - k + 1, 0.25 * l, 0.5 * k}),
                 Color::rgb(0.3, 0.4, 0.5, 0.5));
        ctx.fill(Path::rect({c.right ? x + l - 2 : x, y - 0.4 * k, 3, 2}), Color::rgb(1.2, 1.1, 0.8, 0.6));
    }
}

void GreetingTheDayScene::drawGround(GraphicsContext& ctx, Size size, double s) const {
    const double w = size.width, h = size.height;
    const double c = 0.15 * s;
    ctx.fill(Path::rect({0, 0.8 * h, w, 0.2 * h}),
             Shading::linear({Color::rgb(0.08 + 0.3 * c, 0.1 + c, 0.06), Color::rgb(0.04, 0.05 + 0.5 * c, 0.03)},
                             {0.5 * w, 0.8 * h}, {0.5 * w, h}));
}

void GreetingTheDayScene::drawCommuterTrain(GraphicsContext& ctx, Size size, double t, double s) const {
    const std::size_t n = buildings_.size();
    // From three buildings on, the track and trains appear.
    const int trains = commuterTrainCount(n);
    if (trains == 0) return;
    if (showsElevatedTrain(n)) drawElevatedTrain(ctx, size, t, s);
    const double w = size.width, trackY = 0.92 * size.height;
    const Color rail = Color::rgb(0.18, 0.15, 0.12, 0.5);
    ctx.stroke(Path::line({0, trackY}, {w, trackY}), rail, 1.5);
    ctx.stroke(Path::line({0, trackY + 6}, {w, trackY + 6}), rail, 1.5);
    const Color sleeper = Color::rgb(0.12, 0.1, 0.08, 0.3);
    // Sleepers every 18 px scroll at 40 px/s.
    for (double x = -std::fmod(40 * t, 18); x < w + 18; x += 18)
        ctx.fill(Path::rect({x - 5, trackY - 1, 10, 8}), sleeper);
    for (int k = 0; k < trains; ++k) drawSingleTrain(ctx, size, t, s, trackY, k);
}

void GreetingTheDayScene::drawSingleTrain(GraphicsContext& ctx, Size size, double t, double s, double trackY,
                                          int k) const {
    const double w = size.width;
    // Trains cycle through 3, 4 and 5 cars by k.
    const int cars = k % 3 + 3;
    // Each car takes 51 px (48 of body and a 3 px gap); the 26.4 px engine sits at the right end,
    // at x0 + l.
    const double l = 51.0 * cars, L = l + 26.4;
    const double v = 40 + 12 * k, P = L + w + 80;
    // The loop length P lets a train start fully off the left edge (x0 = −L) and carry on until x0
    // = w + 80; 0.35kP staggers trains. With w = 400 and k = 0: L = 179.4, P = 659.4, a 16.5 s
    // cycle.
    const double x0 = std::fmod(v * t + 0.35 * k * P, P) - L;
    const double e = 0.2 + 0.25 * s;
    const Color body = Color::rgb(e + 0.05 + 0.04 * k, e, e + 0.1 - 0.04 * k);
    ctx.fill(Path::roundedRect({x0 + l, trackY - 17.6, 26.4, 17.6}, 3), body);
    blurredLayer(ctx, 7, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({x0 + l + 21.4, trackY - 14.2, 7, 7}), Color::rgb(1.4, 1.2, 0.8, 0.55));
    });
    const Color wheel = Color::rgb(0.1, 0.08, 0.06);
    for (int j = 0; j < cars; ++j) {
        const double a = x0 + 51 * j;
        ctx.fill(Path::roundedRect({a, trackY - 16, 48, 16}, 2), body);
        for (int m = 0; m < 5; ++m) {
            const double f = 0.9 + 0.1 * std::sin(0.4 * t + 17 * k + 5 * j + m);
            ctx.fill(Path::rect({a + 4 + 8 * m, trackY - 12, 4, 4}), Color::rgb(1.15 * f, 0.88 * f, 0.45, 0.7));
        }
        // Three wheels per car, 12 px apart.
        for (int q = 1; q <= 3; ++q) ctx.fill(Path::ellipse({a + 12 * q - 2, trackY, 4, 4}), wheel);
    }
}

void GreetingTheDayScene::drawElevatedTrain(GraphicsContext& ctx, Size size, double t, double s) const {
    // The deck sits at 0.55h; pillars every 60 px scroll at 35 px/s and drop 0.2h.
    const double w = size.width, h = size.height, d = 0.55 * h;
    for (double x = -std::fmod(35 * t, 60); x < w + 60; x += 60)
        ctx.fill(Path::rect({x - 2, d, 4, 0.2 * h}), Color::rgb(0.15, 0.14, 0.16, 0.25));
    ctx.fill(Path::rect({0, d - 2, w, 3}), Color::rgb(0.15, 0.14, 0.16, 0.3));
    // The 190 px train starts 190 px past the right edge, moves left at 55 px/s and restarts every
    // (w + 250)/55 s.
    const double x0 = w + 190 - std::fmod(55 * t, w + 250);
    const double g = 0.55 + 0.2 * s;
    const Color body = Color::rgb(g - 0.1, g, g + 0.05);
    for (int i = 0; i < 5; ++i) {
        ctx.fill(Path::roundedRect({x0 + 38 * i, d - 14, 36, 12}, 3), body);
        for (int n = 0; n < 6; ++n) {
            const double sh = 0.92 + 0.08 * std::sin(0.3 * t + 6 * i + n);
            ctx.fill(Path::rect({x0 + 38 * i + 3 + 5 * n, d - 10, 3, 3}), Color::rgb(1.1 * sh, 0.9 * sh, 0.5, 0.6));
        }
    }
}

}  // namespace quelm
