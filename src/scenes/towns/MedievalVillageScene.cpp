/*
 * Draws a village whose lights a tap puts out one at a time and a queued task later relights.
 * setup lays out buildings, lights and trees from the fixed seed together with a shuffled order of
 * light ids; extinguishNext takes the next lit id in that order, pushes it on extinguishOrder_ and
 * restarts the relight count. The task wakes about once a second, and relightStep turns lights
 * back on newest first as whole relightDelay periods pass since the last tap. progress, the
 * fraction of lights out, drives the darker sky, brighter stars, aurora, fireflies and fog in
 * draw.
 */
#include "scenes/towns/MedievalVillageScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"
#include "scenes/common/TapRecords.h"

namespace quelm {

namespace {

// Ground line as a fraction of the canvas height, shared by buildings, trees, road, well and snuff
// records.
constexpr double kGround = 0.72;

using Kind = MedievalVillageScene::BuildingKind;

// Building kinds along the street, left to right; setup makes one building per entry.
constexpr std::array<Kind, 8> kStreet{Kind::cottage,    Kind::tavern, Kind::church, Kind::cottage,
                                      Kind::blacksmith, Kind::mill,   Kind::barn,   Kind::cottage};

// Wall height: base and range, by BuildingKind.
constexpr std::array<std::array<double, 2>, 6> kHeights{{{45, 25}, {80, 25}, {160, 30}, {55, 15}, {100, 20}, {70, 15}}};

struct Foliage {
    double dx, dy, r;
};
// Leaf discs as offsets and radii from a trunk's base, multiplied by the tree's scale.
constexpr std::array<Foliage, 3> kFoliage{{{-8, -50, 18}, {5, -55, 15}, {-2, -62, 13}}};

// One colour per aurora band, indexed by the band number in drawAurora.
constexpr std::array<RgbEntry, 3> kAuroraBands{{{0.2, 1.2, 0.5}, {0.3, 0.6, 1.3}, {0.5, 0.3, 1.2}}};

}  // namespace

MedievalVillageScene::MedievalVillageScene(InteractionState& interaction, const Clock& clock, MainQueue& queue)
    : CanvasScene(interaction, clock), queue_(queue) {}

MedievalVillageScene::~MedievalVillageScene() = default;

void MedievalVillageScene::appear() {
    CanvasScene::appear();
    // One task per view: the host never takes a view off screen without discarding it, so a repeated
    // appearance keeps the task that is already running.
    if (relighting_) return;
    // Set before scheduling so a later appearance sees the task and returns.
    relighting_ = true;
    lastRelight_ = elapsed();
    scheduleRelight(1);
}

void MedievalVillageScene::scheduleRelight(double delay) {
    relightPending_ = true;
    // The task holds only a weak reference to alive_ and the view pointer; it never extends the
    // view's life.
    queue_.after(delay, [this, token = std::weak_ptr<int>(alive_)] {
        if (token.expired()) return;  // the view is gone: the task ends
        // Recorded on each wake so resumeRelight can line a restart up with the same whole
        // seconds.
        lastRelight_ = elapsed();
        relightStep();
        // With every light back on, a wake-up has nothing to do until the next tap: the task rests,
        // so a village left alone costs nothing however long it is left.
        if (extinguishOrder_.empty())
            relightPending_ = false;
        else
            scheduleRelight(1);
    });
}

void MedievalVillageScene::resumeRelight() {
    // Acts only when the task exists and is resting; a wake already queued keeps its time.
    if (!relighting_ || relightPending_) return;
    // On the whole seconds it would have woken on had it never rested.
    const double now = elapsed();
    // With lastRelight_ 10.0 and now 13.4 the delay is 10 + 3 + 1 - 13.4 = 0.6, waking at 14.0;
    // the delay always lies in (0, 1].
    scheduleRelight(lastRelight_ + std::floor(now - lastRelight_) + 1 - now);
}

void MedievalVillageScene::relightStep() {
    if (!ready || extinguishOrder_.empty()) return;
    const double now = elapsed();
    // Whole relightDelay periods since the last tap, never negative; relightCount_ counts how many
    // of them have already relit a light.
    const double target = std::max(0.0, std::floor((now - lastTapTime_) / relightDelay));
    while (relightCount_ < target && !extinguishOrder_.empty()) {
        // Lights come back newest first, undoing taps in reverse.
        extinguished_.erase(extinguishOrder_.back());
        extinguishOrder_.pop_back();
        ++relightCount_;
    }
}

void MedievalVillageScene::setup() {
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };

    std::vector<Building> buildings;
    for (std::size_t i = 0; i < kStreet.size(); ++i) {
        Building b{};
        b.kind = kStreet[i];
        // x is a fraction of the width, about 0.115 apart, while width and height below are in
        // points.
        b.x = 0.115 * static_cast<double>(i) + 0.06 + 0.02 * u();
        if (b.kind == Kind::church) {
            b.width = 70;
            // The church draws once from the generator and the others four times, so the kind
            // sequence shapes all later values.
            b.height = 160 + 30 * u();
            b.roofPeakExtra = 40;
            b.windowCols = 3;
        } else {
            b.width = 40 + 30 * u();
            const auto& [base, range] = kHeights[static_cast<std::size_t>(b.kind)];
            b.height = base + range * u();
            b.roofPeakExtra = 15 + 15 * u();
            // One to three columns for draws below 1.
            b.windowCols = static_cast<int>(std::floor(3 * u())) + 1;
        }
        // One window row per 45 points of wall, at least one: height 80 gives 1 and 160 gives 3.
        b.windowRows = std::max(static_cast<int>(b.height / 45), 1);
        // A mill never has a chimney and takes no draw for it; for other kinds about four in five
        // do.
        b.hasChimney = b.kind == Kind::mill ? false : u() > 0.2;
        b.hueShift = 0.06 * u();
        buildings.push_back(b);
    }

    std::vector<LightSource> lights;
    int nextId = 0;
    // Ids run from 0 in push order, so each id equals its light's index in lights_.
    auto add = [&](int building, LightKind kind, double nx, double ny) {
        lights.push_back({nextId++, building, kind, nx, ny});
    };
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        const Building& b = buildings[i];
        const int index = static_cast<int>(i);
        for (int r = 0; r < b.windowRows; ++r) {
            for (int c = 0; c < b.windowCols; ++c) {
                // Two columns put nx at 0.15 and 0.5; rows are spread the same way from ny 0.2.
                add(index, LightKind::window, 0.15 + 0.7 * c / b.windowCols, 0.2 + 0.6 * r / b.windowRows);
            }
        }
        // The chimney light sits above the wall top; drawSmoke reads it to decide whether smoke
        // rises.
        if (b.hasChimney) add(index, LightKind::chimney, 0.75, -0.1);
        if (b.kind == Kind::tavern) {
            add(index, LightKind::torch, 0.05, 0.5);
            add(index, LightKind::torch, 0.95, 0.5);
        }
        if (b.kind == Kind::blacksmith) add(index, LightKind::forge, 0.5, 0.85);
    }

    std::vector<TreeData> trees;
    for (int i = 0; i < 14; ++i) {
        TreeData tree{};
        tree.x = u();
        tree.scale = 0.6 + 0.5 * u();
        tree.sway = kTau * u();
        trees.push_back(tree);
    }

    std::vector<int> shuffled;
    for (const LightSource& l : lights) shuffled.push_back(l.id);
    // Fisher-Yates shuffle from the back. The size check comes first so an empty or one-item list
    // never reaches i, which would wrap when size is 0.
    for (std::size_t i = shuffled.size() - 1; shuffled.size() >= 2 && i >= 1; --i) {
        const double n = static_cast<double>(i + 1);
        // The fmod keeps j below i + 1 even if a draw equals 1.
        const auto j = static_cast<std::size_t>(std::fmod(std::floor(u() * n), n));
        if (j != i) std::swap(shuffled[i], shuffled[j]);
    }

    // All four collections are replaced only after the full layout is built.
    buildings_ = std::move(buildings);
    lights_ = std::move(lights);
    trees_ = std::move(trees);
    shuffledLightIds_ = std::move(shuffled);
}

void MedievalVillageScene::extinguishNext() {
    // The first id in shuffled order still lit; once every light is out a tap does nothing.
    const auto next =
        std::find_if(shuffledLightIds_.begin(), shuffledLightIds_.end(), [&](int id) { return !isSnuffed(id); });
    if (next == shuffledLightIds_.end()) return;
    const int id = *next;
    extinguished_.insert(id);
    extinguishOrder_.push_back(id);
    const double now = elapsed();
    // A tap restarts the relight countdown from zero and wakes a resting task.
    lastTapTime_ = now;
    relightCount_ = 0;
    resumeRelight();

    const auto light = std::find_if(lights_.begin(), lights_.end(), [&](const LightSource& l) { return l.id == id; });
    if (light == lights_.end()) return;
    if (light->buildingIndex < 0 || static_cast<std::size_t>(light->buildingIndex) >= buildings_.size()) return;
    const Building& b = buildings_[static_cast<std::size_t>(light->buildingIndex)];
    // Placed on an 800-point square whatever the canvas: the puff lands on the light only there.
    appendCapped(
        snuffAnimations_,
        SnuffRecord{b.x + light->nx * b.width / 800, kGround - b.height / 800 + light->ny * b.height / 800, now},
        snuffCap);
}

double MedievalVillageScene::progress() const {
    if (lights_.empty()) return 0;
    // An empty village reports 0 rather than dividing by zero.
    return static_cast<double>(extinguished_.size()) / static_cast<double>(lights_.size());
}

int MedievalVillageScene::fireflyCount(double p) {
    // None at or below 0.3, or for NaN; the count then grows to 30 at full progress, 15 at 0.65.
    if (!(p > 0.3)) return 0;
    return static_cast<int>(std::floor(30 * (p - 0.3) / 0.7));
}

void MedievalVillageScene::draw(GraphicsContext& ctx, Size size, double t) {
    // Progress is read once, so every layer of the frame sees the same value.
    const double p = progress();
    drawSky(ctx, size, p);
    drawMoon(ctx, size, t, p);
    drawStars(ctx, size, t, p);
    drawDistantHills(ctx, size, t, p);
    // Trees near the edges go behind the houses; the rest are drawn after the buildings and stand
    // in front of them.
    drawTrees(ctx, size, t, true);
    drawGround(ctx, size, p);
    drawRoad(ctx, size);
    drawBuildings(ctx, size, t, p);
    drawTrees(ctx, size, t, false);
    drawWell(ctx, size, t);
    drawSmoke(ctx, size, t, p);
    drawSnuffAnimations(ctx, size, t);
    if (p > 0.3) drawFireflies(ctx, size, t, p);
    if (p > 0.4) drawFog(ctx, size, t, p);
}

void MedievalVillageScene::drawSky(GraphicsContext& ctx, Size size, double p) const {
    const double w = size.width, h = size.height;
    // The sky darkens as lights go out: the top goes from (0.18, 0.10, 0.22) at no progress to
    // (0.02, 0.02, 0.08) with every light out.
    const RgbEntry top{0.18 - 0.16 * p, 0.10 - 0.08 * p, 0.22 - 0.14 * p};
    const RgbEntry bottom{0.35 - 0.32 * p, 0.18 - 0.15 * p, 0.12 - 0.02 * p};
    const RgbEntry middle{(top.r + bottom.r) / 2, (top.g + bottom.g) / 2, (top.b + bottom.b) / 2};
    ctx.fill(Path::rect({0, 0, w, h}),
             Shading::linear({top.color(), middle.color(), bottom.color()}, {0, 0}, {0, 0.7 * h}));
}

void MedievalVillageScene::drawMoon(GraphicsContext& ctx, Size size, double t, double p) const {
    const double w = size.width, h = size.height;
    // The moon rises by 3% of the height as progress goes from 0 to 1 and drifts 10 points side to
    // side over about 628 s.
    const Point m{0.8 * w + 10 * std::sin(0.01 * t), 0.12 * h - 0.03 * h * p};
    // Moon brightness runs from 0.1 with every light on to 1 with all out.
    const double v = 0.1 + 0.9 * p;
    blurredLayer(ctx, 40,
                 [&](GraphicsContext& layer) { layer.fill(Path::disc(m, 60), Color::rgb(0.7, 0.75, 1.2, 0.15 * v)); });
    blurredLayer(ctx, 2,
                 [&](GraphicsContext& layer) { layer.fill(Path::disc(m, 28), Color::rgb(1.1, 1.05, 0.95, 0.9 * v)); });
    ctx.fill(Path::ellipse({m.x - 16.8, m.y - 25.2, 39.2, 50.4}), Color::rgb(0.02, 0.02, 0.08, 0.3 * v));
}

void MedievalVillageScene::drawStars(GraphicsContext& ctx, Size size, double t, double p) const {
    const double w = size.width, h = size.height;
    const double visibility = 0.05 + 0.8 * p;
    // Each star takes six draws in a fixed order from this generator, so adding a draw would move
    // every star after it.
    SplitMix64 rng = frameSeed(starSeed);
    for (int i = 0; i < 200; ++i) {
        const double x = unitDraw(rng) * w, y = unitDraw(rng) * 0.55 * h;
        const double d = 0.4 + 1.8 * unitDraw(rng), brightness = 0.3 + 0.5 * unitDraw(rng);
        const double speed = 0.5 + 1.5 * unitDraw(rng), phase = 6.28 * unitDraw(rng);
        ctx.fill(discOfDiameter({x, y}, d),
                 Color::white().opacity(visibility * brightness * (0.75 + 0.25 * std::sin(phase + speed * t))));
    }
    // Called from here, the aurora lies over the stars and moon but under the hills.
    drawAurora(ctx, size, t, p);
}

void MedievalVillageScene::drawAurora(GraphicsContext& ctx, Size size, double t, double p) const {
    if (!(p > 0.5)) return;
    const double w = size.width, h = size.height;
    const double n = std::floor(w);
    GraphicsContext faded = ctx;
    // Fades in from 0 at half progress to 0.25 with every light out, applied to a copy of the
    // context so the caller's opacity is untouched.
    faded.opacity = (p - 0.5) * 2 * 0.25;
    blurredLayer(faded, 50, [&](GraphicsContext& layer) {
        for (std::size_t i = 0; i < kAuroraBands.size(); ++i) {
            const double fi = static_cast<double>(i);
            const double base = 0.08 * h + 20 * fi;
            Path band;
            band.move({0, base});
            // The upper edge is traced left to right with two waves across the width; the lower
            // edge comes back right to left 35 points lower with one and a half, closing the
            // ribbon.
            for (double x = 0; x <= n; x += 6)
                band.line({x, base + 25 * std::sin(0.8 * fi + 0.08 * t + 4 * kPi * x / w)});
            for (double x = n; x >= 0; x -= 6)
                band.line({x, base + 35 + 20 * std::sin(1.2 * fi + 0.05 * t + 3 * kPi * x / w)});
            band.closeSubpath();
            layer.fill(band, kAuroraBands[i].color());
        }
    });
}

void MedievalVillageScene::drawDistantHills(GraphicsContext& ctx, Size size, double, double p) const {
    const double w = size.width, h = size.height;
    for (int i = 0; i < 3; ++i) {
        // Each of the three layers has its own seed, so its outline does not depend on the others;
        // later layers sit lower and cover the earlier ones.
        SplitMix64 rng = frameSeed(static_cast<std::uint64_t>(700 + 13 * i));
        const double c = 0.04 + 0.02 * i - 0.02 * p;
        const double b = (0.5 + 0.08 * i) * h;
        Path hill;
        hill.move({0, b});
        for (long k = 0; 6.0 * static_cast<double>(k) <= w; ++k) {
            const double x = 6.0 * static_cast<double>(k);
            hill.line({x, b - 40 * std::sin(0.003 * x + i) - 60 * unitDraw(rng)});
        }
        hill.line({w, h});
        hill.line({0, h});
        hill.closeSubpath();
        ctx.fill(hill, Color::rgb(c, c + 0.01, c + 0.03));
    }
}

void MedievalVillageScene::drawTrees(GraphicsContext& ctx, Size size, double t, bool back) const {
    const double w = size.width, groundY = kGround * size.height;
    const Color trunk = Color::rgb(0.12, 0.08, 0.05);
    const Color leaves = Color::rgb(0.06, 0.12, 0.06, back ? 0.6 : 0.85);
    for (const TreeData& tree : trees_) {
        const bool nearEdge = tree.x < 0.15 || tree.x > 0.85;
        // Trees within 15% of either edge belong to the back pass, all others to the front pass.
        if (nearEdge != back) continue;
        const double s = tree.scale, tx = tree.x * w;
        // Only the foliage sways, up to 3 points; the trunk stays put.
        const double d = 3 * std::sin(0.4 * t + tree.sway);
        ctx.fill(Path::rect({tx - 3 * s, groundY - 45 * s, 6 * s, 45 * s}), trunk);
        for (const Foliage& f : kFoliage)
            ctx.fill(Path::disc({tx + s * f.dx + d, groundY + s * f.dy}, s * f.r), leaves);
    }
}

void MedievalVillageScene::drawGround(GraphicsContext& ctx, Size size, double p) const {
    const double w = size.width, h = size.height, groundY = kGround * h;
    // The grass shifts from red toward blue as progress rises.
    const RgbEntry c1{0.04 + 0.06 * (1 - p), 0.12, 0.04 + 0.06 * p};
    ctx.fill(Path::rect({0, groundY, w, h - groundY}),
             Shading::linear({c1.color(), Color::rgb(0.5 * c1.r, 0.6 * c1.g, 0.8 * c1.b)}, {0, groundY}, {0, h}));
}

void MedievalVillageScene::drawRoad(GraphicsContext& ctx, Size size) const {
    ctx.fill(Path::rect({0, kGround * size.height + 8, size.width, 14}), Color::rgb(0.12, 0.10, 0.08, 0.5));
}

void MedievalVillageScene::drawBuildings(GraphicsContext& ctx, Size size, double t, double p) const {
    const double w = size.width, groundY = kGround * size.height;
    // Walls dim to 40% of their colour with every light out.
    const double dim = 1 - 0.6 * p;
    const Color timber = Color::rgb(0.15, 0.10, 0.06, 0.4);
    const Color frame = Color::rgb(0.15, 0.10, 0.06, 0.6);
    for (std::size_t k = 0; k < buildings_.size(); ++k) {
        const Building& b = buildings_[k];
        const int index = static_cast<int>(k);
        const double bx = b.x * w, top = groundY - b.height, cx = bx + b.width / 2;

        ctx.fill(Path::rect({bx, top, b.width, b.height}),
                 Color::rgb(dim * (0.22 + b.hueShift) + 0.04, dim * (0.18 + b.hueShift / 2) + 0.03,
                            dim * 0.12 + 0.03 + 0.02 * p));
        if (b.kind == Kind::cottage || b.kind == Kind::tavern) {
            // Beams at each fraction i/(rows+1) of the wall, the first one on the wall top.
            for (int i = 0; i <= b.windowRows; ++i) {
                ctx.fill(Path::rect({bx, top + b.height * i / (b.windowRows + 1) - 1, b.width, 2}), timber);
            }
            ctx.fill(Path::rect({bx, top, 3, b.height}), timber);
            ctx.fill(Path::rect({bx + b.width - 3, top, 3, b.height}), timber);
            ctx.fill(Path::rect({cx - 1, top, 2, b.height}), timber);
        }
        const RgbEntry roof{0.14 + 0.4 * b.hueShift, 0.10 + 0.2 * b.hueShift, 0.06};
        const std::array<Point, 3> gable{{{bx - 8, top}, {cx, top - b.roofPeakExtra}, {bx + b.width + 8, top}}};
        ctx.fill(Path::polygon(gable), roof.color());
        const Color roofLine = Color::rgb(roof.r - 0.03, roof.g - 0.02, 0.06, 0.3);
        const int lines = static_cast<int>(std::floor(b.width / 5));
        for (int i = 0; i < lines; ++i) {
            const double lx = bx + 5 * i + 2;
            // A triangle profile peaking at the middle: at 0.533 of a 60-point width the line
            // reaches 0.933 of the peak height.
            const double ridge = b.roofPeakExtra * (1 - 2 * std::abs((lx - bx) / b.width - 0.5));
            ctx.stroke(Path::line({lx, top - ridge + 3}, {lx, top}), roofLine, 0.5);
        }

        if (b.kind == Kind::church) {
            const Color cross = Color::white().opacity(0.4);
            ctx.fill(Path::rect({cx - 1, top - b.roofPeakExtra - 12, 2, 12}), cross);
            ctx.fill(Path::rect({cx - 5, top - b.roofPeakExtra - 9, 10, 2}), cross);
            // The church's arch dims from 0.5 to 0.2 as soon as any of its lights is out.
            const bool anySnuffed = std::any_of(lights_.begin(), lights_.end(), [&](const LightSource& l) {
                return l.buildingIndex == index && isSnuffed(l.id);
            });
            Path arch;
            arch.addArc({cx, top + 30}, 7, kPi, 2 * kPi, false);
            arch.line({cx + 7, top + 37});
            arch.line({cx - 7, top + 37});
            arch.closeSubpath();
            ctx.fill(arch, Color::rgb(1.1, 0.85, 0.4, anySnuffed ? 0.2 : 0.5));
        }

        // The door is capped at 14 by 24 points.
        const double dw = std::min(0.25 * b.width, 14.0), dh = std::min(0.3 * b.height, 24.0);
        ctx.fill(Path::rect({cx - dw / 2, groundY - dh, dw, dh}), Color::rgb(0.12, 0.08, 0.05));

        for (const LightSource& l : lights_) {
            if (l.buildingIndex != index || l.kind != LightKind::window) continue;
            const double wx = bx + b.width * l.nx, wy = top + b.height * l.ny;
            if (isSnuffed(l.id)) {
                ctx.fill(Path::rect({wx - 4, wy - 5, 8, 10}),
                         Color::rgb(0.05 + 0.15 * p, 0.06 + 0.15 * p, 0.10 + 0.225 * p, 0.6));
                continue;
            }
            // The id offsets each window's pulse so they don't flicker together.
            const double f = 0.92 + 0.08 * std::sin(2.5 * t + 1.3 * l.id);
            blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({wx - 12, wy - 13, 24, 26}), Color::rgb(1.3, 0.8, 0.3, 0.12 * f));
            });
            ctx.fill(Path::rect({wx - 4, wy - 5, 8, 10}), Color::rgb(1.2 * f, 0.85 * f, 0.35, 0.85));
            ctx.fill(Path::rect({wx - 0.5, wy - 5, 1, 10}), frame);
            ctx.fill(Path::rect({wx - 4, wy - 0.5, 8, 1}), frame);
        }
        for (const LightSource& l : lights_) {
            if (l.buildingIndex != index || l.kind != LightKind::torch) continue;
            const double tx = bx + b.width * l.nx, ty = top + b.height * l.ny;
            // The bracket stays after the torch is snuffed; only the glow and flame go.
            ctx.fill(Path::rect({tx - 1, ty - 8, 2, 12}), Color::rgb(0.2, 0.15, 0.1, 0.6));
            if (isSnuffed(l.id)) continue;
            const double f = 0.85 + 0.15 * std::sin(5 * t + 2 * l.id);
            blurredLayer(ctx, 15, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({tx - 12, ty - 20, 24, 24}), Color::rgb(1.4, 0.7, 0.2, 0.2 * f));
            });
            Path flame;
            flame.move({tx, ty - 12});
            flame.quadCurve({tx + 3, ty - 4}, {tx + 4, ty - 8});
            flame.quadCurve({tx, ty - 12}, {tx - 4, ty - 8});
            ctx.fill(flame, Color::rgb(1.3 * f, 0.6, 0.15, 0.9));
        }
        for (const LightSource& l : lights_) {
            if (l.buildingIndex != index || l.kind != LightKind::forge || isSnuffed(l.id)) continue;
            const double fx = bx + b.width * l.nx, fy = top + b.height * l.ny;
            const double f = 0.85 + 0.15 * std::sin(3 * t + l.id);
            blurredLayer(ctx, 20, [&](GraphicsContext& layer) {
                layer.fill(Path::ellipse({fx - 25, fy - 20, 50, 30}), Color::rgb(1.5, 0.5, 0.1, 0.15 * f));
            });
        }
        if (b.hasChimney) {
            ctx.fill(Path::rect({bx + 0.75 * b.width - 4, top - 0.3 * b.roofPeakExtra - 14, 8, 18}),
                     Color::rgb(0.15, 0.12, 0.10));
        }
    }
}

void MedievalVillageScene::drawWell(GraphicsContext& ctx, Size size, double) const {
    const double cx = 0.58 * size.width, b = kGround * size.height + 2;
    ctx.fill(Path::ellipse({cx - 12, b - 4, 24, 10}), Color::rgb(0.15, 0.13, 0.12));
    ctx.fill(Path::rect({cx - 10, b - 14, 20, 14}), Color::rgb(0.13, 0.11, 0.10));
    const Color post = Color::rgb(0.12, 0.08, 0.05);
    ctx.fill(Path::rect({cx - 9, b - 28, 2, 16}), post);
    ctx.fill(Path::rect({cx + 7, b - 28, 2, 16}), post);
    const std::array<Point, 3> roof{{{cx - 14, b - 28}, {cx, b - 34}, {cx + 14, b - 28}}};
    ctx.fill(Path::polygon(roof), Color::rgb(0.14, 0.10, 0.06));
}

void MedievalVillageScene::drawSmoke(GraphicsContext& ctx, Size size, double t, double) const {
    const double w = size.width, groundY = kGround * size.height;
    blurredLayer(ctx, 14, [&](GraphicsContext& layer) {
        for (std::size_t k = 0; k < buildings_.size(); ++k) {
            const Building& b = buildings_[k];
            if (!b.hasChimney) continue;
            const auto chimney = std::find_if(lights_.begin(), lights_.end(), [&](const LightSource& l) {
                return l.buildingIndex == static_cast<int>(k) && l.kind == LightKind::chimney;
            });
            if (chimney == lights_.end() || isSnuffed(chimney->id)) continue;
            const double bx = b.x * w, top = groundY - b.height;
            for (int n = 0; n < 6; ++n) {
                // Six puffs spaced 0.4 apart cycle through g from 0 to 2.4, one full rise every 8
                // s, growing from 10 to about 39 points, rising up to 84 and fading to nothing.
                const double g = std::fmod(0.3 * t + 0.4 * n, 2.4);
                const double d = 10 + 12 * g;
                const Point c{bx + 0.75 * b.width + 12 * std::sin(0.2 * t + n) + 5 * g,
                              top - 0.3 * b.roofPeakExtra - 14 - 35 * g};
                layer.fill(Path::ellipse({c.x - d / 2, c.y - 0.3 * d, d, 0.6 * d}),
                           Color::white().opacity(0.06 * (1 - g / 2.4)));
            }
        }
    });
}

void MedievalVillageScene::drawSnuffAnimations(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, groundY = kGround * h;
    for (const SnuffRecord& r : snuffAnimations_) {
        const double age = t - r.birth;
        // Records at or past snuffLifetime, or with a NaN age, are skipped.
        if (!(age < snuffLifetime)) continue;
        // The puff rises 30k and fades as (1 - k) squared, reaching zero at age 2.
        const double k = age / 2;
        blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
            layer.fill(discOfDiameter({r.x * w, r.y * h - 30 * k}, 10 + 20 * k),
                       Color::white().opacity(0.15 * (1 - k) * (1 - k)));
        });
        // A small dark figure walks right along the ground line at 15 points a second from 0.3 s
        // to 1.8 s.
        if (age > 0.3 && age < 1.8) {
            const double fx = r.x * w + 15 * (age - 0.5) - 2;
            // Fades in over 0.3 s and reaches zero at 1.8 s.
            const double a = 0.6 * std::min(1.0, (age - 0.3) / 0.3) * std::max(0.0, 2 * (1.8 - age));
            const Color ink = Color::rgb(0.08, 0.06, 0.04, a);
            ctx.fill(Path::ellipse({fx, groundY - 18, 4, 4}), ink);
            ctx.fill(Path::rect({fx, groundY - 14, 4, 6}), ink);
        }
    }
}

void MedievalVillageScene::drawFireflies(GraphicsContext& ctx, Size size, double t, double p) const {
    const double w = size.width, h = size.height;
    // Brightness scale from 0 at progress 0.3 to 1 with every light out.
    const double L = (p - 0.3) / 0.7;
    const int n = fireflyCount(p);
    blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
        SplitMix64 rng = frameSeed(fireflySeed);
        for (int i = 0; i < n; ++i) {
            // Four draws per firefly in order, so raising n adds fireflies after the existing ones
            // without changing the earlier ones' draws.
            const double ux = unitDraw(rng), uy = unitDraw(rng);
            const double speed = 0.2 + 0.4 * unitDraw(rng), phase = kTau * unitDraw(rng);
            const Point c{(ux + 0.04 * std::sin(phase + speed * t)) * w,
                          (0.5 + 0.3 * uy) * h + 15 * std::cos(phase + 0.7 * speed * t)};
            layer.fill(discOfDiameter(c, 12),
                       Color::rgb(1.2, 1.15, 0.5, 0.2 * L * (0.5 + 0.5 * std::sin(1.5 * t + phase))));
        }
    });
}

void MedievalVillageScene::drawFog(GraphicsContext& ctx, Size size, double t, double p) const {
    const double w = size.width, h = size.height;
    // Mist opacity runs from 0 at progress 0.4 to 0.12 with every light out.
    const Color mist = Color::white().opacity(0.12 * (p - 0.4) / 0.6);
    // Wrapping over the width plus 200 lets each 200-point bank leave the screen fully before it
    // reappears on the right.
    const double P = w + 200;
    blurredLayer(ctx, 45, [&](GraphicsContext& layer) {
        for (int n = 0; n < 5; ++n) {
            double x = std::fmod(2 * w + 0.25 * n * w - 4 * t, P);
            // fmod keeps the sign of its argument, which turns negative once the drift passes 2w;
            // adding P brings it back into range. With w 800 at t 0, bank 0 starts at 600.
            if (x < 0) x += P;
            const double y = 0.68 * h + 10 * std::sin(0.1 * t + n);
            const double W = 200 + 40 * std::sin(0.08 * t + 1.5 * n);
            layer.fill(Path::ellipse({x - 100, y, W, 35}), mist);
        }
    });
}

}  // namespace quelm
