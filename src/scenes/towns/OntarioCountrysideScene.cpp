/*
 * Paints a countryside dusk from records built once plus the scene time. generate fills every
 * record vector from one generator seeded with `seed`; draw paints the layers back to front. Taps
 * add wind gusts with system randomness. stalkLean sums their decaying ripples into each wheat
 * stalk's lean, and addWindGust prunes old ones. The wheat and both treelines have no stored
 * records: each frame restarts a generator from frameSeed with a fixed constant and draws them as
 * it goes.
 */
#include "scenes/towns/OntarioCountrysideScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/SplitMix64.h"
#include "core/SystemRandom.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

constexpr double pi = std::numbers::pi;

}  // namespace

OntarioCountrysideScene::OntarioCountrysideScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

void OntarioCountrysideScene::generate() {
    // Every loop shares this generator in a fixed order, so changing one count or adding a draw
    // shifts every record generated after it.
    SplitMix64 rng(seed);
    auto r = [&](double lo, double hi) { return rangeDraw(rng, lo, hi); };

    std::vector<StarData> stars;
    for (int i = 0; i < 120; ++i) {
        StarData s{};
        s.x = r(0, 1);
        s.y = r(0, 0.35);
        s.brightness = r(0.3, 1.0);
        s.size = r(0.5, 1.8);
        s.twinkleRate = r(0.3, 1.2);
        s.twinklePhase = r(0, kTau);
        stars.push_back(s);
    }
    std::vector<CloudData> clouds;
    for (int i = 0; i < 6; ++i) {
        CloudData c{};
        c.x = r(-0.1, 1.1);
        c.y = r(0.08, 0.3);
        c.width = r(0.12, 0.28);
        c.height = r(0.02, 0.05);
        // Speed is in canvas widths per second.
        c.speed = r(0.002, 0.006);
        c.opacity = r(0.15, 0.4);
        clouds.push_back(c);
    }
    std::vector<PowerPole> poles;
    for (int k = 0; k < 5; ++k) {
        // Poles start near 0.52 and step by 0.1 with ±0.01 jitter. drawPowerLines maps x to (x −
        // 0.52)·2, so the five poles land at about 0, 0.2 … 0.8 along the road.
        const double x = (0.1 * k + 0.52) + r(-0.01, 0.01);
        poles.push_back({x, r(0.1, 0.14)});
    }
    std::vector<HayBale> bales;
    for (int i = 0; i < 8; ++i) {
        HayBale b{};
        b.cx = r(0.05, 0.95);
        b.cy = r(0.52, 0.68);
        b.radius = r(0.012, 0.022);
        b.rotation = r(-0.15, 0.15);
        b.depth = r(0, 1);
        bales.push_back(b);
    }
    // Bales higher on screen are drawn first.
    std::stable_sort(bales.begin(), bales.end(), [](const HayBale& a, const HayBale& b) { return a.cy < b.cy; });
    std::vector<Firefly> fireflies;
    for (int i = 0; i < 40; ++i) {
        Firefly f{};
        f.baseX = r(0, 1);
        f.baseY = r(0.38, 0.75);
        f.driftRadius = r(0.01, 0.04);
        f.blinkRate = r(0.4, 1.4);
        f.blinkPhase = r(0, kTau);
        f.driftPhaseX = r(0, kTau);
        f.driftPhaseY = r(0, kTau);
        f.brightness = r(0.5, 1.0);
        fireflies.push_back(f);
    }
    // drawWildflowers reads these hues: 0.0 becomes white dots, 0.75 and 0.85 purple, and 0.12 and
    // 0.15 yellow.
    static constexpr std::array<double, 5> hues{0.12, 0.15, 0.0, 0.75, 0.85};
    std::vector<Wildflower> flowers;
    for (int i = 0; i < 50; ++i) {
        Wildflower f{};
        f.x = r(0, 1);
        f.y = r(0.7, 0.92);
        f.petalCount = static_cast<int>(intRangeDraw(rng, 4, 7));
        f.size = r(2, 5);
        f.hue = hues[pickIndex(rng, hues.size())];
        f.swayPhase = r(0, kTau);
        flowers.push_back(f);
    }
    std::vector<FencePost> posts;
    // Posts run from x = 0.42 to 0.97 in steps of 0.05, which drawFencePosts maps to l = 0 … 1.
    for (int i = 0; i < 12; ++i) posts.push_back({i * 0.05 + 0.42, r(0.025, 0.035)});

    stars_ = std::move(stars);
    clouds_ = std::move(clouds);
    powerPoles_ = std::move(poles);
    hayBales_ = std::move(bales);
    fireflies_ = std::move(fireflies);
    wildflowers_ = std::move(flowers);
    fencePosts_ = std::move(posts);
}

void OntarioCountrysideScene::addWindGust() {
    const double now = elapsed();
    SplitMix64 rng = systemRandom();
    // Each gust starts with strength 1 at an origin 0.2–0.8 across the field. System randomness
    // makes each tap's origin differ.
    windGusts_.push_back({now, rangeDraw(rng, 0.2, 0.8), 1.0});
    const double later = elapsed();
    // Gusts older than gustMemory are dropped, measured from a fresh elapsed() read after the
    // push.
    std::erase_if(windGusts_, [&](const WindGust& g) { return later - g.startTime > gustMemory; });
}

double OntarioCountrysideScene::stalkLean(double across, double base, double t) const {
    // The base sway is ±2 px, with its phase shifted by the stalk's position across and down the
    // field.
    double lean = 2 * std::sin(0.8 * t + 12 * across + 5 * base);
    for (const WindGust& g : windGusts_) {
        const double d = t - g.startTime;
        // Gusts outside the window 0 < d < gustLife add nothing.
        if (!(d > 0 && d < gustLife)) continue;
        const double J = std::abs(across - g.originX);
        // A ripple travels out from the gust origin: sin(4d − 8J) keeps its phase where J = d/2,
        // so the crest spreads half a width per second. Its size, 12 px times strength, shrinks
        // linearly to 0 over gustLife and with distance, reaching 0 at J = 1/3. A stalk 0.1 from
        // the origin gets 0.7 of it.
        lean += g.strength * 12 * std::max(0.0, 1 - d / gustLife) * std::sin(4 * d - 8 * J) * std::max(0.0, 1 - 3 * J);
    }
    return lean;
}

void OntarioCountrysideScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawSky(ctx, size);
    drawClouds(ctx, size, t);
    drawStars(ctx, size, t);
    drawDistantTreeline(ctx, size, t);
    drawFields(ctx, size, t);
    drawGravelRoad(ctx, size);
    drawFencePosts(ctx, size);
    drawPowerLines(ctx, size);
    drawBarn(ctx, size);
    drawFarmhouse(ctx, size, t);
    drawHayBales(ctx, size);
    drawWildflowers(ctx, size, t);
    drawFireflies(ctx, size, t);
    drawVignette(ctx, size);
}

void OntarioCountrysideScene::drawSky(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // A solid band covers the top 0.15h; the 30 gradient bands below run to the horizon at 0.42h.
    fillRect(ctx, 0, 0, w, 0.15 * h, Color::rgb(0.12, 0.08, 0.22));
    for (int i = 0; i < 30; ++i) {
        const double f = i / 30.0;
        const double y0 = (0.15 + 0.27 * f) * h, y1 = (0.15 + 0.27 * (f + 1.0 / 30)) * h;
        // Red climbs with f and climbs faster past f = 0.6, up to a cap of 0.92. At f = 0.9: 0.12
        // + 0.387 + 0.2775 ≈ 0.78.
        const double red = std::min(0.92, 0.12 + 0.43 * f + 0.37 * std::max(0.0, f - 0.6) / 0.4);
        const double green = std::min(0.62, 0.08 + 0.2 * f + 0.34 * 2 * std::max(0.0, f - 0.5));
        const double blue = std::max(0.25, 0.22 + (0.35 - 0.22) * f - 0.1 * std::max(0.0, f - 0.7) / 0.3);
        // The extra pixel of height overlaps each band with the next, so no seams show between
        // them.
        fillRect(ctx, 0, y0, w, y1 - y0 + 1, Color::rgb(red, green, blue));
    }
    for (int i = 0; i < 15; ++i) {
        const double l = i / 15.0;
        const double y0 = 0.42 * h - 0.06 * h * (1 - l), y1 = 0.42 * h + 0.04 * h * l;
        // The horizon glow starts 0.06h above the horizon and reaches 0.04h below it, fading from
        // alpha 0.6.
        fillRect(ctx, 0, y0, w, y1 - y0 + 1, Color::rgb(0.92, 0.62, 0.25, 0.6 * (1 - l)));
    }
}

void OntarioCountrysideScene::drawClouds(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (const CloudData& c : clouds_) {
        // Clouds wrap over 1.4 widths and re-enter from −0.2w, off the left edge.
        const double X = (std::fmod(c.x + c.speed * t, 1.4) - 0.2) * w, Y = c.y * h;
        const double W = c.width * w, H = c.height * h;
        for (int k = 0; k < 5; ++k) {
            // s goes 0, 0.71, 1, 0.71, 0 over the five puffs, so the middle puff is the widest and
            // sits lowest.
            const double s = std::sin(pi * k / 4);
            const double cx = X + (k / 4.0 - 0.5) * 0.8 * W, cy = Y + 0.3 * H * s;
            const double pw = (0.3 + 0.25 * s) * W, ph = (0.6 + 0.05 * k) * H;
            const Color colour =
                k < 2 ? Color::rgb(0.6, 0.35, 0.45, 0.6 * c.opacity) : Color::rgb(0.9, 0.55, 0.3, 0.6 * c.opacity);
            ctx.fill(ellipseAbout({cx, cy}, pw / 2, ph / 2), colour);
        }
    }
}

void OntarioCountrysideScene::drawStars(GraphicsContext& ctx, Size size, double t) const {
    for (const StarData& s : stars_) {
        ctx.fill(discOfDiameter({s.x * size.width, s.y * size.height}, px * s.size),
                 Color::rgb(0.95, 0.92, 0.85,
                            s.brightness * (0.3 * std::sin(s.twinkleRate * t + s.twinklePhase) + 0.9) * 0.5));
    }
}

void OntarioCountrysideScene::drawDistantTreeline(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    SplitMix64 far = frameSeed(farTreeSeed);
    Path farLine;
    farLine.move({0, 0.42 * h});
    for (int i = 0; i <= 80; ++i) {
        const double f = i / 80.0;
        // Each of the 81 ridge points gets up to 0.012h of jitter from the frame's generator. The
        // far line also rises and falls by 0.002h over time.
        const double j = rangeDraw(far, 0, 0.012 * h);
        farLine.line({f * w, 0.42 * h - 0.04 * h * (0.2 * std::sin(37 * f + 1.7) + 0.3 * std::sin(18 * f + 0.3) + 0.5) -
                                 j + 0.002 * h * std::sin(0.15 * t + 6 * f)});
    }
    // The outline closes along 0.44h, just below the horizon; the near line closes at 0.45h.
    farLine.line({w, 0.44 * h});
    farLine.line({0, 0.44 * h});
    farLine.closeSubpath();
    ctx.fill(farLine, Color::rgb(0.06, 0.1, 0.08));

    SplitMix64 near = frameSeed(nearTreeSeed);
    Path nearLine;
    nearLine.move({0, 0.43 * h});
    for (int i = 0; i <= 80; ++i) {
        const double f = i / 80.0;
        const double j = rangeDraw(near, 0, 0.008 * h);
        nearLine.line(
            {f * w, 0.43 * h - 0.025 * h * (0.3 * std::sin(41 * f + 0.5) + 0.4 * std::sin(22 * f + 2.1) + 0.3) - j});
    }
    nearLine.line({w, 0.45 * h});
    nearLine.line({0, 0.45 * h});
    nearLine.closeSubpath();
    ctx.fill(nearLine, Color::rgb(0.08, 0.13, 0.1, 0.7));
}

void OntarioCountrysideScene::drawFields(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    for (int i = 0; i < 25; ++i) {
        const double g = i / 25.0;
        // 25 bands span 0.43h to h, darkening toward the bottom. Each is 1 px taller than its step
        // so neighbours overlap.
        fillRect(ctx, 0, 0.43 * h + 0.57 * h * g, w, 0.57 * h * 0.04 + 1,
                 Color::rgb(0.52 - 0.3 * g, 0.38 - 0.23 * g, 0.12 - 0.06 * g));
    }
    SplitMix64 rng = frameSeed(wheatSeed);
    for (int i = 0; i < 300; ++i) {
        // Five draws per stalk in a fixed order: across, base (0.44–0.88 of the height), length,
        // stroke width, alpha.
        const double H = rangeDraw(rng, 0, 1), B = rangeDraw(rng, 0.44, 0.88), L = rangeDraw(rng, 8, 20);
        const double width = rangeDraw(rng, 0.5, 1.5), P = rangeDraw(rng, 0.2, 0.6);
        const double I = stalkLean(H, B, t);
        // The length factor runs from 1.28 at base 0.44 to 1.06 at base 0.88.
        const double S = L * (1.5 - 0.5 * B);
        const Point foot{H * w, B * h}, tip{H * w + I, B * h - S};
        ctx.stroke(Path::line(foot, tip), Color::rgb(0.75, 0.58, 0.18, P), width);
        // Only stalks longer than 12 px get a grain head at the tip.
        if (S > 12) {
            ctx.fill(ellipseAbout(tip, 1.25 * width, 0.075 * S), Color::rgb(0.82, 0.65, 0.22, 1.2 * P));
        }
    }
}

void OntarioCountrysideScene::drawGravelRoad(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // The road narrows from 0.38w–0.62w at the bottom to 0.54w–0.56w at the horizon.
    const std::array<Point, 4> road{{{0.54 * w, 0.44 * h}, {0.38 * w, h}, {0.62 * w, h}, {0.56 * w, 0.44 * h}}};
    ctx.fill(Path::polygon(road), Color::rgb(0.35, 0.3, 0.24));
    ctx.stroke(Path::line({0.55 * w, 0.49 * h}, {0.5 * w, h}), Color::rgb(0.3, 0.35, 0.18, 0.3), 1.5);
    const Color edge = Color::rgb(0.45, 0.38, 0.28, 0.4);
    ctx.stroke(Path::line({0.542 * w, 0.44 * h}, {0.38 * w - 2, h}), edge, 1);
    ctx.stroke(Path::line({0.558 * w, 0.44 * h}, {0.62 * w + 2, h}), edge, 1);
}

void OntarioCountrysideScene::drawFencePosts(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    Path rail;
    for (const FencePost& p : fencePosts_) {
        const double l = (p.x - 0.42) / 0.55;
        if (!(l >= 0 && l <= 1)) continue;
        // Posts follow the right edge of the road, from (0.562w, 0.44h) at l = 0 to (0.64w, h) at
        // l = 1. Their height and width grow with l.
        const double X = 0.562 * w + 0.078 * w * l, Y = 0.44 * h + 0.56 * h * l;
        const double m = (0.7 * l + 0.3) * p.height * h, pw = 2 * l + 1.5;
        fillRect(ctx, X - pw / 2, Y - m, pw, m, Color::rgb(0.28, 0.22, 0.14, 0.3 * l + 0.7));
        const Point joint{X, Y - 0.7 * m};
        // The first visible post starts the rail; each later one extends it through a joint at 0.7
        // of the post's height.
        if (rail.isEmpty())
            rail.move(joint);
        else
            rail.line(joint);
    }
    ctx.stroke(rail, Color::rgb(0.3, 0.25, 0.18, 0.3), 0.5);
}

void OntarioCountrysideScene::drawPowerLines(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const Color wood = Color::rgb(0.12, 0.1, 0.08);
    std::array<Path, 2> wires;
    for (const PowerPole& p : powerPoles_) {
        const double m = (p.x - 0.52) * 2;
        if (m < -0.1 || m > 1.1) continue;
        // Poles run down the left side of the road as m grows. For m ≈ 0.4 the pole stands at
        // 0.51w, 0.644h.
        const double X = 0.53 * w - 0.05 * w * m, Y = 0.44 * h + 0.51 * h * m;
        const double u = (0.6 * m + 0.4) * p.height * h, s = 1.5 * m + 1;
        fillRect(ctx, X - s / 2, Y - u, s, u, wood);
        const double arm = 10 * m + 6;
        fillRect(ctx, X - arm / 2, Y - u + 0.05 * u, arm, s / 2, wood);
        for (int k = 0; k < 2; ++k) {
            Path& wire = wires[static_cast<std::size_t>(k)];
            // Two wires 4 px apart each link the matching hook on every visible pole, in
            // generation order.
            const Point hook{X, Y - 0.95 * u + 4 * k};
            if (wire.isEmpty())
                wire.move(hook);
            else
                wire.line(hook);
        }
    }
    for (const Path& wire : wires) ctx.stroke(wire, Color::black().opacity(0.25), 0.5);
}

void OntarioCountrysideScene::drawBarn(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height, bx = 0.18 * w, bw = 0.1 * w;
    fillRect(ctx, bx, 0.40 * h, bw, 0.08 * h, Color::rgb(0.42, 0.1, 0.08));
    const std::array<Point, 5> roof{{{bx - 0.05 * bw, 0.40 * h},
                                     {bx + 0.2 * bw, 0.372 * h},
                                     {bx + 0.5 * bw, 0.36 * h},
                                     {bx + 0.8 * bw, 0.372 * h},
                                     {bx + 1.05 * bw, 0.40 * h}}};
    ctx.fill(Path::polygon(roof), Color::rgb(0.3, 0.08, 0.06));
    fillRect(ctx, bx + 0.375 * bw, 0.432 * h, 0.25 * bw, 0.048 * h, Color::rgb(0.18, 0.06, 0.04));
    // The silo stands just right of the barn, with a dome ellipse on top.
    const double sx = bx + 1.08 * bw;
    fillRect(ctx, sx, 0.376 * h, 0.2 * bw, 0.104 * h, Color::rgb(0.45, 0.42, 0.38));
    ctx.fill(Path::ellipse({sx - 0.01 * bw, 0.376 * h - 0.06 * bw, 0.22 * bw, 0.12 * bw}),
             Color::rgb(0.35, 0.32, 0.28));
}

void OntarioCountrysideScene::drawFarmhouse(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height, fx = 0.72 * w, fw = 0.05 * w, hb = 0.035 * h;
    fillRect(ctx, fx, 0.47 * h - hb, fw, hb, Color::rgb(0.75, 0.72, 0.65));
    const std::array<Point, 3> roof{
        {{fx - 0.05 * fw, 0.47 * h - hb}, {fx + 0.5 * fw, 0.47 * h - 1.5 * hb}, {fx + 1.05 * fw, 0.47 * h - hb}}};
    ctx.fill(Path::polygon(roof), Color::rgb(0.25, 0.22, 0.2));
    // The lamp flickers with a period of about 15.7 s (2π / 0.4).
    const double q = 0.85 + 0.15 * std::sin(0.4 * t);
    const RgbEntry lamp{1.2 * q, 0.85 * q, 0.35 * q};
    const double x = fx + 0.35 * fw, y = 0.47 * h - 0.65 * hb, ww = 0.2 * fw, wh = 0.35 * hb;
    // The glow is four window sizes across and centred on the window.
    ctx.fill(Path::ellipse({x - 1.5 * ww, y - 1.5 * wh, 4 * ww, 4 * wh}), lamp.color(0.08));
    fillRect(ctx, x, y, ww, wh, lamp.color(0.9));
}

void OntarioCountrysideScene::drawHayBales(GraphicsContext& ctx, Size size) const {
    for (const HayBale& b : hayBales_) {
        const double u = b.cx * size.width, v = b.cy * size.height, r = b.radius * size.width;
        ctx.fill(Path::ellipse({u - r, v - 0.7 * r, 2 * r, 1.4 * r}), Color::rgb(0.55, 0.42, 0.18));
        ctx.fill(Path::ellipse({u - 0.6 * r, v - 0.7 * r, 1.2 * r, 0.5 * r}), Color::rgb(0.68, 0.52, 0.22, 0.4));
        // A flat translucent shadow under each bale.
        ctx.fill(Path::ellipse({u - 1.2 * r, v + 0.4 * r, 2.4 * r, 0.4 * r}), Color::black().opacity(0.15));
    }
}

void OntarioCountrysideScene::drawWildflowers(GraphicsContext& ctx, Size size, double t) const {
    const Color dot = Color::white().opacity(0.5);
    const Color purple = Color::rgb(0.55, 0.35, 0.65, 0.6), yellow = Color::rgb(0.85, 0.7, 0.15, 0.6);
    for (const Wildflower& f : wildflowers_) {
        // Flowers sway ±1.5 px.
        const double o = f.x * size.width + 1.5 * std::sin(1.2 * t + f.swayPhase), Y = f.y * size.height;
        const int n = f.petalCount;
        // Only the 0.0 hue draws white dots; every other hue draws petals, purple above 0.5 and
        // yellow below.
        const bool white = f.hue < 0.01;
        const Color& petal = f.hue > 0.5 ? purple : yellow;
        for (int j = 0; j < n; ++j) {
            const double a = kTau * j / n;
            if (white) {
                ctx.fill(
                    Path::ellipse({o + 0.5 * f.size * std::cos(a) - 0.5, Y + 0.3 * f.size * std::sin(a) - 0.5, 1, 1}),
                    dot);
            } else {
                ctx.fill(Path::ellipse({o + 0.4 * f.size * std::cos(a) - 0.15 * f.size,
                                        Y + 0.25 * f.size * std::sin(a) - 0.1 * f.size, 0.3 * f.size, 0.2 * f.size}),
                         petal);
            }
        }
    }
}

void OntarioCountrysideScene::drawFireflies(GraphicsContext& ctx, Size size, double t) const {
    for (const Firefly& f : fireflies_) {
        // Each cycle takes 2π / blinkRate seconds. The light shows only while p < 0.8, about 13%
        // of the cycle, as a half-sine pulse.
        const double p = std::fmod(f.blinkRate * t + f.blinkPhase, kTau);
        if (!(p < 0.8)) continue;
        const double b = f.brightness * std::max(0.0, std::sin(p / 0.8 * pi));
        if (!(b > 0.05)) continue;
        const Point c{(f.baseX + f.driftRadius * std::sin(0.3 * t + f.driftPhaseX)) * size.width,
                      (f.baseY + f.driftRadius * std::cos(0.25 * t + f.driftPhaseY) * 0.6) * size.height};
        const RgbEntry light{0.7 * b, 1.1 * b, 0.2 * b};
        // A 12 px halo is drawn under a 3 px core.
        ctx.fill(discOfDiameter(c, 12), light.color(0.15 * b));
        ctx.fill(discOfDiameter(c, 3), light.color(0.9 * b));
    }
}

void OntarioCountrysideScene::drawVignette(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const RgbEntry shade{0.04, 0.03, 0.02};
    for (int i = 0; i <= 14; ++i) {
        // Fifteen bands darken the bottom from 0.82h, their alpha rising to 0.5 at the edge.
        fillRect(ctx, 0, (0.82 + 0.18 * i / 14) * h, w, 0.02 * h + 1, shade.color(0.5 * i / 14));
    }
    for (int k = 0; k <= 7; ++k) {
        const double f = 1 - k / 7.0;
        // Eight bands over the top 0.06h darken toward the top edge, up to alpha 0.3.
        fillRect(ctx, 0, 0.06 * h * f, w, 0.01 * h + 1, shade.color(0.3 * f));
    }
    for (int i = 0; i <= 9; ++i) {
        const double s = i / 9.0;
        // Ten strips per side darken toward each side edge, up to alpha 0.15.
        fillRect(ctx, 0.05 * w * s, 0, 0.015 * w, h, shade.color(0.15 * (1 - s)));
        fillRect(ctx, w - 0.05 * w * s - 0.015 * w, 0, 0.015 * w, h, shade.color(0.15 * (1 - s)));
    }
}

}  // namespace quelm
