/*
 * Paints a dark bedroom lit by a television whose channel changes on each click. setup fills four
 * lists (ceiling stars, string-light bulbs, rain streaks and lava blobs) from one seeded stream.
 * draw then paints the room back to front, each pass reading those lists and the scene time t.
 * handleTap stores the time of the change and moves to the next channel. channel_ picks the
 * programme drawn inside the screen and, through tvColor, the colour of the glow thrown onto the
 * room, while the change time drives a short burst of static. Books, forest trunks and console
 * particles are rebuilt each frame from their own fixed seeds, so they stay put without being
 * stored.
 */
#include "scenes/interiors/LateNightRerunScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/SplitMix64.h"
#include "scenes/common/SceneDrawing.h"

namespace quelm {

namespace {

// The window on the left wall.
Rect windowRect(Size size) { return {0.08 * size.width, 0.26 * size.height, 0.16 * size.width, 0.32 * size.height}; }

}  // namespace

LateNightRerunScene::LateNightRerunScene(InteractionState& interaction, const Clock& clock)
    : CanvasScene(interaction, clock) {}

// The lists are built as locals and then moved into the members, so a repeated call replaces them
// rather than appending, and the same seed gives the same values each time. Draws are taken in the
// order stars, bulbs, rain, blobs, so a draw inserted anywhere shifts every value after it.
void LateNightRerunScene::setup() {
    SplitMix64 rng(seed);
    auto u = [&] { return unitDraw(rng); };
    std::vector<GlowStar> stars;
    for (int i = 0; i < 30; ++i) {
        GlowStar s{};
        s.x = u();
        // Stars lie in the top 18% of the height, inside the ceiling band that drawRoomBase paints
        // down to 0.2.
        s.y = 0.18 * u();
        s.size = 2 + 4 * u();
        s.phase = kTau * u();
        s.brightness = 0.4 + 0.6 * u();
        stars.push_back(s);
    }
    std::vector<StringLightBulb> bulbs;
    for (int i = 0; i < 14; ++i) {
        // Bulb positions are fixed, evenly spaced from 0.08 to 0.92 of the width. y is 0.19 at
        // both ends and about 0.155 in the middle, so the string bows upward. Only phase and hue
        // come from the stream.
        const double f = i / 13.0;
        StringLightBulb b{};
        b.x = 0.08 + 0.84 * f;
        b.y = 0.19 - 0.14 * f * (1 - f);
        b.phase = kTau * u();
        b.hue = 0.06 + 0.12 * u();
        bulbs.push_back(b);
    }
    std::vector<RainStreak> rain;
    for (int i = 0; i < 45; ++i) {
        RainStreak r{};
        r.x = u();
        r.speed = 0.3 + 0.5 * u();
        r.length = 12 + 25 * u();
        r.phase = u();
        rain.push_back(r);
    }
    std::vector<LavaBlob> blobs;
    for (int i = 0; i < 8; ++i) {
        LavaBlob b{};
        // baseY is the blob's starting point in its rise cycle; a riseSpeed of 0.02 to 0.05 makes
        // one pass take 20 to 50 seconds.
        b.baseY = u();
        b.size = 6 + 12 * u();
        b.riseSpeed = 0.02 + 0.03 * u();
        b.wanderPhase = kTau * u();
        b.warmth = u();
        blobs.push_back(b);
    }
    glowStars_ = std::move(stars);
    stringLights_ = std::move(bulbs);
    rainStreaks_ = std::move(rain);
    lavaBlobs_ = std::move(blobs);
}

void LateNightRerunScene::handleTap() {
    // drawTV compares this time with the frame's t to run the burst of static.
    channelChangeTime_ = elapsed();
    // Wraps back to channel 0 after the last one; any channel from 8 up falls to the default cases
    // of tvColor and drawProgramme.
    channel_ = (channel_ + 1) % channelCount;
}

// Returns red, green, blue and a brightness that loosely match the programme on each channel;
// drawTVGlow multiplies its alpha by that brightness. The case numbers follow drawProgramme's.
LateNightRerunScene::TVLight LateNightRerunScene::tvColor(double t) const {
    switch (channel_) {
        case 0: {
            const double k = 0.5 + 0.3 * std::sin(0.25 * t);
            return {0.35 + 0.08 * k, 0.22 + 0.04 * k, 0.1, 0.5};
        }
        case 1: {
            const double k = 0.3 * (0.92 + 0.08 * std::sin(0.3 * t));
            return {k, k, k, 0.38};
        }
        // For static, the brightness swings at 20 radians per second between 0.33 and 0.57, giving
        // the room a fast shimmer.
        case 2: return {0.32, 0.32, 0.35, 0.45 + 0.12 * std::sin(20 * t)};
        case 3: {
            // The hue angle makes one full turn every ten seconds.
            const double a = 6.28 * frac(0.1 * t);
            return {0.15 + 0.1 * std::sin(a), 0.12, 0.25 + 0.1 * std::cos(a), 0.3};
        }
        case 4: {
            const double k = 0.85 + 0.15 * std::sin(0.5 * t);
            return {0.08, 0.22 * k, 0.12, 0.45};
        }
        case 5: {
            const double k = 0.9 + 0.1 * std::sin(0.8 * t);
            return {0.28 * k, 0.28 * k, 0.3 * k, 0.4};
        }
        case 6: {
            const double k = 0.5 + 0.3 * std::sin(0.25 * t);
            return {0.35 + 0.1 * k, 0.25 + 0.05 * k, 0.1, 0.5};
        }
        case 7: {
            const double k = 0.92 + 0.08 * std::sin(1.5 * t);
            return {0.38 * k, 0.36 * k, 0.32, 0.55};
        }
        default: {
            const double k = 0.9 + 0.1 * std::sin(0.6 * t);
            return {0.12, 0.1, 0.28 * k, 0.35};
        }
    }
}

// Painted back to front: the glow lands on the bare walls before the window, furniture and set
// cover it, and the bed goes last so it overlaps everything at the bottom.
void LateNightRerunScene::draw(GraphicsContext& ctx, Size size, double t) {
    drawRoomBase(ctx, size);
    drawTVGlow(ctx, size, t);
    drawWindow(ctx, size, t);
    drawRain(ctx, size, t);
    drawPoster(ctx, size);
    drawBookshelf(ctx, size);
    drawNightstand(ctx, size);
    drawTV(ctx, size, t);
    drawLavaLamp(ctx, size, t);
    drawClock(ctx, size, t);
    drawStringLights(ctx, size, t);
    drawCeilingStars(ctx, size, t);
    drawBed(ctx, size, t);
}

// The room: walls, window, furniture and blanket.

void LateNightRerunScene::drawRoomBase(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // A ceiling band above 0.2 of the height, a wall gradient down to the skirting line at 0.85,
    // and the floor below; drawTV fits its stand to the same 0.85 line.
    ctx.fill(Path::rect({0, 0, w, 0.2 * h}), Color::rgb(0.035, 0.03, 0.055));
    ctx.fill(Path::rect({0, 0.2 * h, w, 0.65 * h}),
             Shading::linear(Gradient{Color::rgb(0.05, 0.04, 0.07), Color::rgb(0.04, 0.035, 0.06)}, {0.5 * w, 0.2 * h},
                             {0.5 * w, 0.85 * h}));
    ctx.stroke(Path::line({0, 0.85 * h}, {w, 0.85 * h}), Color::white().opacity(0.025), 1);
    ctx.fill(Path::rect({0, 0.85 * h, w, 0.15 * h}), Color::rgb(0.03, 0.025, 0.04));
}

void LateNightRerunScene::drawWindow(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    const double X = R.x, Y = R.y, W = R.width, H = R.height;
    // A night-sky pane whose top alpha breathes by ±0.03, with a blurred 24-point disc for the
    // moon's glow.
    ctx.fill(Path::rect(R), Shading::linear(Gradient{Color::rgb(0.05, 0.06, 0.14, 0.88 + 0.03 * std::sin(0.08 * t)),
                                                     Color::rgb(0.03, 0.04, 0.10, 0.9)},
                                            {X + W / 2, Y}, {X + W / 2, Y + H}));
    blurredLayer(ctx, 18, [&](GraphicsContext& layer) {
        layer.fill(discOfDiameter({X + 0.72 * W, Y + 0.35 * H}, 24), Color::rgb(0.55, 0.45, 0.25, 0.15));
    });
    const Color city = Color::rgb(0.04, 0.04, 0.08);
    // The building silhouettes and their lit window use fixed point offsets from the frame's
    // corner, so they do not grow with the view.
    ctx.fill(Path::rect({X + 5, Y + 0.55 * H, 8, 0.45 * H}), city);
    ctx.fill(Path::rect({X + 16, Y + 0.65 * H, 12, 0.35 * H}), city);
    ctx.fill(Path::rect({X + 7, Y + 0.62 * H, 2, 2}), Color::rgb(0.6, 0.5, 0.2, 0.3 * (0.9 + 0.1 * std::sin(0.4 * t))));
    const Color frame = Color::rgb(0.075, 0.07, 0.095);
    // The muntins and frame are drawn after the sky and city so they cover them; drawRain runs
    // after this, so its streaks fall over the muntins too.
    ctx.fill(Path::rect({X + W / 2 - 2, Y, 4, H}), frame);
    ctx.fill(Path::rect({X, Y + H / 2 - 2, W, 4}), frame);
    ctx.stroke(Path::rect(R), frame, 3);
    ctx.fill(Path::rect({X - 4, Y + H, W + 8, 5}), Color::rgb(0.065, 0.06, 0.08));
}

void LateNightRerunScene::drawRain(GraphicsContext& ctx, Size size, double t) const {
    const Rect R = windowRect(size);
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.clip(R);
        // s slants all streaks together by up to three points, offsetting the top end from the
        // bottom like a shifting wind.
        const double s = 3 * std::sin(0.15 * t);
        const Color streak = Color::white().opacity(0.07);
        for (const RainStreak& r : rainStreaks_) {
            // Each streak cycles over 1.3 units. From p = 0 (wholly above the window) to p = 1
            // (its top at the bottom edge) it crosses the pane, and the last 0.3 falls outside the
            // clip as a pause. At speed 0.5 a cycle takes 2.6 s, of which 2 s is visible.
            const double p = std::fmod(r.speed * t + r.phase, 1.3);
            const double yt = R.y - r.length + (r.length + R.height) * p;
            const double x = R.x + r.x * R.width;
            layer.stroke(Path::line({x + s, yt}, {x, yt + r.length}), streak, 0.5);
        }
    });
}

void LateNightRerunScene::drawPoster(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    // The poster's height comes from the width (0.135·w), so its shape does not change when only
    // the view's height changes.
    const double PX = 0.3 * w, PY = 0.26 * h, PW = 0.1 * w, PH = 0.135 * w;
    ctx.fill(Path::rect({PX, PY, PW, PH}),
             Shading::linear(Gradient{Color::rgb(0.07, 0.04, 0.06), Color::rgb(0.055, 0.03, 0.065)}, {PX, PY},
                             {PX, PY + PH}));
    const RgbEntry figure{0.09, 0.055, 0.075};
    for (int j = 0; j < 3; ++j) {
        const double cx = PX + PW * (0.22 + 0.24 * j), f = 0.11 * PW, yb = PY + 0.45 * PH;
        ctx.fill(Path::roundedRect({cx - f / 2, yb, f, 0.35 * PH}, 2), figure.color(0.7));
        ctx.fill(Path::circle({cx - 0.35 * f, yb - 0.5 * f, 0.7 * f, 0.7 * f}), figure.color(0.65));
    }
    ctx.fill(Path::rect({PX + 0.15 * PW, PY + 0.1 * PH, 0.7 * PW, 2}), Color::rgb(0.11, 0.07, 0.09, 0.5));
    ctx.fill(Path::rect({PX + 0.25 * PW, PY + 0.88 * PH, 0.5 * PW, 1.5}), Color::rgb(0.1, 0.06, 0.08, 0.4));
}

// The same seed and size give the same books in every frame. Each book takes five draws, and how
// many books fit on a shelf depends on the width, so a resize can change the colours on the later
// shelves, not only their spacing.
std::vector<LateNightRerunScene::ColouredRect> LateNightRerunScene::books(Size size) {
    const double w = size.width, h = size.height;
    const double BX = 0.82 * w, BY = 0.32 * h, BW = 0.11 * w, BH = 0.38 * h;
    SplitMix64 rng(bookSeed);
    auto u = [&] { return unitDraw(rng); };
    // g is a shelf's usable height, a third of the case less six points. Books stand on its bottom
    // at ry + g and reach 65–100% of it.
    const double g = BH / 3 - 6;
    std::vector<ColouredRect> out;
    for (int r = 0; r < 3; ++r) {
        const double ry = BY + BH * r / 3 + 3;
        // Books are added while the next one starts more than five points short of the right side.
        // Each is 3.5 to 9 points wide, with 0.8-point gaps.
        for (double x = BX + 3; x < BX + BW - 5;) {
            const double width = 3.5 + 5.5 * u();
            const double height = g * (0.65 + 0.35 * u());
            const double red = 0.04 + 0.05 * u();
            const double green = 0.03 + 0.04 * u();
            const double blue = 0.045 + 0.055 * u();
            out.push_back({{x, ry + g - height, width, height}, red, green, blue});
            x += width + 0.8;
        }
    }
    return out;
}

void LateNightRerunScene::drawBookshelf(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const double BX = 0.82 * w, BY = 0.32 * h, BW = 0.11 * w, BH = 0.38 * h;
    ctx.fill(Path::rect({BX, BY, BW, BH}), Color::rgb(0.042, 0.038, 0.052));
    // Four planks, i = 0 to 3: the top, the two shelf divisions and the bottom.
    for (int i = 0; i <= 3; ++i)
        ctx.fill(Path::rect({BX - 2, BY + BH * i / 3, BW + 4, 2.5}), Color::rgb(0.058, 0.052, 0.068));
    for (const ColouredRect& book : books(size)) ctx.fill(Path::rect(book.rect), Color::rgb(book.r, book.g, book.b));
}

void LateNightRerunScene::drawNightstand(GraphicsContext& ctx, Size size) const {
    const double w = size.width, h = size.height;
    const double NX = 0.26 * w, NY = 0.72 * h, NW = 0.12 * w, NH = 0.13 * h;
    // A box with a top ledge two points wider on each side and a small handle centred at 0.45 of
    // its height.
    ctx.fill(Path::rect({NX, NY, NW, NH}), Color::rgb(0.042, 0.038, 0.052));
    ctx.fill(Path::rect({NX - 2, NY, NW + 4, 2.5}), Color::rgb(0.058, 0.052, 0.065));
    ctx.fill(Path::roundedRect({NX + 0.35 * NW, NY + 0.45 * NH, 0.3 * NW, 2}, 1), Color::rgb(0.07, 0.065, 0.08));
}

void LateNightRerunScene::drawBed(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // b swells the middle of the blanket by up to 1.5 points; the second sine lays 1.75 waves
    // across the width and drifts slowly with t.
    const double yb = 0.87 * h, b = 1.5 * std::sin(0.12 * t);
    Path blanket;
    blanket.reserve(29, 28);
    // The outline starts at the bottom-left corner, climbs to the edge, runs along 25 points of
    // the top and comes down the right side, so the fill covers everything below the edge.
    blanket.move({0, h});
    blanket.line({0, yb + 5});
    for (int i = 0; i <= 24; ++i) {
        blanket.line({w * i / 24, yb + b * std::sin(kPi * i / 24) + 3.5 * std::sin(0.08 * t + 3.5 * kPi * i / 24)});
    }
    blanket.line({w, h});
    blanket.closeSubpath();
    ctx.fill(blanket, Shading::linear(Gradient{Color::rgb(0.065, 0.045, 0.085), Color::rgb(0.05, 0.035, 0.065),
                                               Color::rgb(0.04, 0.028, 0.05)},
                                      {0.5 * w, yb}, {0.5 * w, h}));
    const Color quilting = Color::white().opacity(0.012);
    // Three quilting seams 12, 27 and 42 points below the edge, each made of 13 points from 0.05
    // to 0.95 of the width and waving by 1.5 points.
    for (const double offset : {12.0, 27.0, 42.0}) {
        const double yq = yb + offset;
        Path seam;
        seam.reserve(14, 14);
        seam.move({0.05 * w, yq});
        for (int k = 0; k <= 12; ++k) seam.line({0.05 * w + 0.075 * w * k, yq + 1.5 * std::sin(0.04 * t + 0.7 * k)});
        ctx.stroke(seam, quilting, 0.5);
    }
}

// The lights: the television's glow on the room, the lava lamp, the clock, the string and the stars.

void LateNightRerunScene::drawTVGlow(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const TVLight light = tvColor(t);
    // A fast double-sine flicker of about ±2.3%, on top of tvColor's own slower change.
    const double f = 1 + 0.015 * std::sin(8.3 * t) + 0.008 * std::sin(13.7 * t);
    const Point C{0.6 * w, 0.48 * h};
    // R follows the longer side, so the glow covers the room on wide and tall views alike. The
    // ellipse is 2R wide and 1.4R tall, and the blur scales with R.
    const double R = 0.55 * std::max(w, h);
    blurredLayer(ctx, 0.35 * R, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({C.x - R, C.y - 0.7 * R, 2 * R, 1.4 * R}),
                   Shading::radial(
                       Gradient{Color::rgb(1.3 * light.r, 1.3 * light.g, 1.3 * light.b, 0.1 * light.brightness * f),
                                Color::rgb(light.r, light.g, light.b, 0.04 * light.brightness * f), Color::clear()},
                       C, 0, R));
    });
}

void LateNightRerunScene::drawLavaLamp(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    const double cx = 0.33 * w, lw = 0.035 * w, y0 = 0.5 * h, lh = 0.2 * h;
    // The glass ellipse serves both as the wax layer's clip and as the final outline.
    const Path glass = Path::ellipse({cx - 0.5 * lw, y0, lw, lh});
    const Color metal = Color::rgb(0.075, 0.06, 0.09);
    ctx.fill(Path::roundedRect({cx - 0.65 * lw, y0 + lh, 1.3 * lw, 8}, 2), metal);
    ctx.fill(Path::roundedRect({cx - 0.4 * lw, y0 - 4, 0.8 * lw, 6}, 3), metal);
    ctx.drawLayer([&](GraphicsContext& wax) {
        wax.clip(glass);
        wax.fill(Path::rect({cx - lw, y0, 2 * lw, lh}),
                 Shading::linear(Gradient{Color::rgb(0.35, 0.05, 0.45, 0.4), Color::rgb(0.55, 0.08, 0.28, 0.5),
                                          Color::rgb(0.35, 0.05, 0.45, 0.4)},
                                 {cx, y0}, {cx, y0 + lh}));
        for (const LavaBlob& blob : lavaBlobs_) {
            // p runs from 0 to 1 over one rise, taking the blob from the bottom of the glass (p =
            // 0) to its top (p = 1). fade ramps over the first and last 15% of the cycle: p = 0.05
            // gives 0.333.
            const double p = std::fmod(blob.baseY + blob.riseSpeed * t, 1);
            const double fade = std::min(1.0, std::min(p, 1 - p) / 0.15);
            if (!(fade > 0)) continue;  // at the wrap the blob is invisible
            const Point centre{cx + 0.2 * lw * std::sin(0.55 * t + blob.wanderPhase), y0 + (1 - p) * lh};
            // The diameter pulses by ±30% of size, and the blur follows it at 0.4 of the diameter.
            const double d = blob.size * (1 + 0.3 * std::sin(0.3 * t + blob.wanderPhase));
            GraphicsContext faded = wax;
            // The fade reaches the blob through the opacity of `faded`, scaled by 0.55: a fade of
            // 0.5 draws the blob at 0.275.
            faded.opacity = 0.55 * fade;
            blurredLayer(faded, 0.4 * d, [&](GraphicsContext& layer) {
                layer.fill(discOfDiameter(centre, d),
                           Color::rgb(0.8 + 0.4 * blob.warmth, 0.1 + 0.12 * blob.warmth, 0.35 - 0.15 * blob.warmth));
            });
        }
    });
    // A faint blurred violet halo around the whole lamp, drawn outside the glass clip.
    blurredLayer(ctx, 22, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({cx - 2 * lw, y0 - 8, 4 * lw, lh + 16}),
                   Color::rgb(0.45, 0.08, 0.35, 0.05 * (0.97 + 0.03 * std::sin(0.18 * t))));
    });
    ctx.stroke(glass, Color::white().opacity(0.03), 0.5);
}

std::string LateNightRerunScene::clockText(double t) {
    // One "minute" passes every two seconds of t and the count wraps at 60, while the hour stays
    // 12. The colon shows while sin(2t) > 0: at t = 30, m = 15 and sin(60) ≈ −0.30, giving "12
    // 15". The eight-byte buffer holds the five characters and the terminator.
    const int m = static_cast<int>(std::fmod(0.5 * t, 60));
    char text[8];
    std::snprintf(text, sizeof text, std::sin(2 * t) > 0 ? "12:%02d" : "12 %02d", m);
    return text;
}

void LateNightRerunScene::drawClock(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    ctx.fill(Path::roundedRect({0.29 * w, 0.725 * h, 44, 20}, 3), Color::rgb(0.035, 0.035, 0.045));
    const Text reading = Text(clockText(t), Font::mono(10, Weight::bold)).colored(Color::rgb(1.0, 0.12, 0.08));
    const Point centre{0.29 * w + 22, 0.725 * h + 10};
    // The same text is drawn once blurred, for its glow, then once sharp on top.
    blurredLayer(ctx, 5, [&](GraphicsContext& layer) { layer.draw(reading, centre, Anchor::center); });
    ctx.draw(reading, centre, Anchor::center);
}

void LateNightRerunScene::drawStringLights(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    Path wire;
    // The wire is one polyline through the bulbs in list order, starting at the first bulb.
    wire.reserve(stringLights_.size(), stringLights_.size());
    for (const StringLightBulb& b : stringLights_) {
        const Point p{b.x * w, b.y * h};
        if (wire.isEmpty())
            wire.move(p);
        else
            wire.line(p);
    }
    ctx.stroke(wire, Color::white().opacity(0.03), 0.7);
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        for (const StringLightBulb& b : stringLights_) {
            // fn pulses between 0.6 and 1.0 and sets both the halo's size (7.2 to 12 points) and
            // its alpha.
            const double fn = 0.8 + 0.2 * std::sin(0.45 * t + b.phase);
            layer.fill(discOfDiameter({b.x * w, b.y * h}, 12 * fn),
                       Color::rgb(0.85 * (1 + b.hue), 0.6, 0.18, 0.2 * fn));
        }
    });
    // Sharp 3-point cores, drawn after the blurred halos so they sit on top.
    for (const StringLightBulb& b : stringLights_) {
        const double fn = 0.8 + 0.2 * std::sin(0.45 * t + b.phase);
        ctx.fill(discOfDiameter({b.x * w, b.y * h}, 3), Color::rgb(1.3, 0.85, 0.35, 0.55 * fn));
    }
}

void LateNightRerunScene::drawCeilingStars(GraphicsContext& ctx, Size size, double t) const {
    const double w = size.width, h = size.height;
    // Glow-in-the-dark stars: a blurred disc at full size, then a core at 0.3 of it, with q
    // pulsing between 0.4 and 1.0.
    blurredLayer(ctx, 3, [&](GraphicsContext& layer) {
        for (const GlowStar& s : glowStars_) {
            const double q = 0.7 + 0.3 * std::sin(0.35 * t + s.phase);
            layer.fill(discOfDiameter({s.x * w, s.y * h}, s.size), Color::rgb(0.5, 1.0, 0.35, 0.3 * s.brightness * q));
        }
    });
    for (const GlowStar& s : glowStars_) {
        const double q = 0.7 + 0.3 * std::sin(0.35 * t + s.phase);
        ctx.fill(discOfDiameter({s.x * w, s.y * h}, 0.3 * s.size), Color::rgb(0.6, 1.2, 0.4, 0.45 * s.brightness * q));
    }
}

// The television set.

Rect LateNightRerunScene::screenRect(Size size) {
    // The screen starts at mid-width, is 0.22 of the width wide and has a 4:3 shape, so its size
    // depends on the width alone.
    const double sw = 0.22 * size.width;
    return {0.5 * size.width, 0.32 * size.height, sw, 0.75 * sw};
}

void LateNightRerunScene::drawTV(GraphicsContext& ctx, Size size, double t) const {
    const double h = size.height;
    const Rect S = screenRect(size);
    const double x0 = S.x, y0 = S.y, sw = S.width, sh = S.height;
    // ys is the top of the stand, 44 points below the screen; the cabinet itself reaches sh + 32
    // below y0.
    const double ys = y0 + sh + 44;
    ctx.fill(Path::roundedRect({x0 - 14, y0 - 14, sw + 28, sh + 46}, 8),
             Shading::linear(Gradient{Color::rgb(0.07, 0.065, 0.08), Color::rgb(0.055, 0.05, 0.065)}, {x0, y0 - 14},
                             {x0, y0 + sh + 32}));
    ctx.fill(Path::roundedRect({x0 - 3, y0 - 3, sw + 6, sh + 6}, 4), Color::rgb(0.025, 0.025, 0.035));

    ctx.drawLayer([&](GraphicsContext& screen) {
        screen.clip(Path::roundedRect(S, 2));
        // a is the time since the last click. Inside (0, staticDuration) the static is drawn
        // first, and the programme, scanlines, roll bar and vignette then go on top at opacity 1 −
        // 4a, so a = 0.1 gives 0.6.
        const double a = t - channelChangeTime_;
        if (a > 0 && a < staticDuration) {
            drawChannel_Static(screen, S, t);
            screen.opacity = 1 - 4 * a;  // the new programme and the tube's finish show over the static
        }
        drawProgramme(screen, S, t);
        const Color scanline = Color::black().opacity(0.1 + 0.015 * std::sin(0.2 * t));
        // Scanlines every two points, each 0.7 points tall, with their darkness drifting slowly.
        for (double y = S.minY(); y <= S.maxY(); y += 2) screen.fill(Path::rect({S.minX(), y, sw, 0.7}), scanline);
        // A bright bar rolls down at 25 points per second, starting 20 points above the screen and
        // wrapping after sh + 40.
        const double yr = S.minY() - 20 + std::fmod(25 * t, sh + 40);
        screen.fill(Path::rect({S.minX(), yr, sw, 3}), Color::white().opacity(0.05 + 0.02 * std::sin(0.7 * t)));
        // A radial vignette: clear out to 0.3 of the shorter side, darkening to 35% black at 0.58
        // of the longer side.
        screen.fill(Path::rect(S),
                    Shading::radial(Gradient{Color::clear(), Color::clear(), Color::black().opacity(0.35)}, S.center(),
                                    0.3 * std::min(sw, sh), 0.58 * std::max(sw, sh)));
    });

    // A faint reflection near the top left of the glass, drawn at 3.5% opacity.
    GraphicsContext faint = ctx;
    faint.opacity = 0.035;
    blurredLayer(faint, 5, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({x0 + 0.08 * sw, y0 + 4, 0.45 * sw, 0.18 * sh}), Color::white());
    });
    // A power light below the screen's right corner, its alpha pulsing between 0.76 and 1.0 of
    // full.
    const Point L{x0 + sw + 4, y0 + sh + 18};
    const double v = 0.88 + 0.12 * std::sin(0.5 * t);
    ctx.fill(discOfDiameter(L, 3), Color::rgb(0.1, 0.75, 0.1, 0.55 * v));
    blurredLayer(
        ctx, 4, [&](GraphicsContext& layer) { layer.fill(discOfDiameter(L, 8), Color::rgb(0.1, 0.7, 0.1, 0.12 * v)); });

    const Color foot = Color::rgb(0.06, 0.055, 0.07);
    ctx.fill(Path::rect({x0 + 8, y0 + sh + 36, 3, 8}), foot);
    ctx.fill(Path::rect({x0 + sw - 11, y0 + sh + 36, 3, 8}), foot);
    // On a canvas so wide that the stand's top lies below the skirting line, the stand covers the
    // band between the two.
    const double floorLine = 0.85 * h;
    // With an 800 × 400 view the screen is 176 by 132 points at y0 = 128, so ys = 304 and the
    // stand runs down 36 points to the floor line at 340.
    ctx.fill(Path::rect({x0 - 29, std::min(ys, floorLine), sw + 58, std::abs(floorLine - ys)}),
             Color::rgb(0.04, 0.035, 0.05));
    ctx.fill(Path::rect({x0 - 29, ys, sw + 58, 2}), Color::rgb(0.055, 0.05, 0.065));

    struct Cassette {
        double dy;
        RgbEntry body, label;
    };
    static constexpr Cassette kCassettes[] = {{5, {0.06, 0.05, 0.07}, {0.08, 0.05, 0.04}},
                                              {11, {0.05, 0.055, 0.06}, {0.04, 0.06, 0.08}},
                                              {17, {0.055, 0.045, 0.065}, {0.07, 0.07, 0.04}}};
    // Three cassettes stacked on the stand beside the set, six points apart.
    for (const Cassette& c : kCassettes) {
        ctx.fill(Path::rect({x0 + sw + 16, ys + c.dy, 18, 5}), c.body.color());
        ctx.fill(Path::rect({x0 + sw + 18, ys + c.dy + 1, 10, 3}), c.label.color());
    }
}

void LateNightRerunScene::drawProgramme(GraphicsContext& ctx, Rect rect, double t) const {
    // Channel 2 shows the same static used for the change burst; any channel from 8 up shows the
    // game console.
    switch (channel_) {
        case 0: drawChannel_LateShow(ctx, rect, t); break;
        case 1: drawChannel_ColorBars(ctx, rect, t); break;
        case 2: drawChannel_Static(ctx, rect, t); break;
        case 3: drawChannel_Screensaver(ctx, rect, t); break;
        case 4: drawChannel_XFiles(ctx, rect, t); break;
        case 5: drawChannel_OuterLimits(ctx, rect, t); break;
        case 6: drawChannel_Poirot(ctx, rect, t); break;
        case 7: drawChannel_Infomercial(ctx, rect, t); break;
        default: drawChannel_GameConsole(ctx, rect, t); break;
    }
}

void LateNightRerunScene::drawChannel_Static(GraphicsContext& ctx, Rect rect, double t) {
    // The grey base flickers by ±0.04 at 30 radians per second.
    const double n = 0.04 * std::sin(30 * t);
    ctx.fill(Path::rect(rect), Color::rgb(0.11 + n, 0.11 + n, 0.12 + n));
    // Sixty patterns a second; a negative time (never drawn in operation) seeds as 0.
    SplitMix64 rng(birthSeed(t, 60));
    // One speck for every three 3.5-point cells (12.25 = 3.5²), so a 176 × 132 screen gets 632
    // specks, each taking three draws.
    const auto count = static_cast<long>(rect.width * rect.height / 12.25 / 3);
    for (long i = 0; i < count; ++i) {
        const double u1 = unitDraw(rng), u2 = unitDraw(rng), u3 = unitDraw(rng);
        ctx.fill(Path::rect({rect.x + rect.width * u1, rect.y + rect.height * u2, 3.5, 3.5}),
                 Color::white().opacity(0.4 * u3));
    }
}

// The programmes. Each fills the whole screen first.

void LateNightRerunScene::drawChannel_LateShow(GraphicsContext& ctx, Rect S, double t) {
    // s1 and s2 tint a diagonal gradient. The host at 0.3 and the guest at 0.65 of the width sway
    // a few points on the same slow sine, offset by 1.5 radians.
    const double s1 = 0.5 + 0.5 * std::sin(0.25 * t), s2 = 0.5 + 0.3 * std::sin(0.6 * t);
    const double W = S.width, H = S.height;
    ctx.fill(Path::rect(S), Shading::linear(Gradient{Color::rgb(0.22 + 0.15 * s1, 0.16 + 0.08 * s2, 0.09),
                                                     Color::rgb(0.18 + 0.1 * s2, 0.13, 0.1 + 0.04 * s1)},
                                            {S.minX(), S.minY()}, {S.maxX(), S.maxY()}));
    // F sets the figures' width and J the host's body height; the guest is 0.85 as tall, and both
    // stand eight points above the bottom.
    const double F = 0.13 * W, J = 0.38 * H;
    const double xh = S.minX() + 0.3 * W + 4 * std::sin(0.7 * t);
    const RgbEntry host{0.14, 0.09, 0.07};
    ctx.fill(Path::roundedRect({xh - 0.5 * F, S.maxY() - J - 8, F, J}, 0.3 * F), host.color(0.45));
    ctx.fill(Path::circle({xh - 0.35 * F, S.maxY() - J - 8 - 0.5 * F, 0.7 * F, 0.7 * F}), host.color(0.4));
    const double xg = S.minX() + 0.65 * W + 3 * std::sin(0.7 * t + 1.5);
    const RgbEntry guest{0.12, 0.08, 0.06};
    ctx.fill(Path::roundedRect({xg - 0.5 * F, S.maxY() - 0.85 * J - 8, F, 0.85 * J}, 0.3 * F), guest.color(0.38));
    ctx.fill(Path::circle({xg - 0.3 * F, S.maxY() - 0.85 * J - 8 - 0.5 * F, 0.6 * F, 0.6 * F}), guest.color(0.35));
    // A slow brightening: over the last 8% of each fifty-second cycle, four seconds, a white wash
    // rises from 0 to 0.06.
    const double c = std::fmod(0.02 * t, 1);
    if (c > 0.92) ctx.fill(Path::rect(S), Color::white().opacity(0.06 * (c - 0.92) / 0.08));
}

void LateNightRerunScene::drawChannel_ColorBars(GraphicsContext& ctx, Rect S, double t) {
    static constexpr RgbEntry kBars[] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                         {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75}};
    // Seven bars, each a seventh of the width, drawn one point wider so no gap shows between them;
    // each shimmers by ±0.015.
    const double b = S.width / 7;
    for (int i = 0; i < 7; ++i) {
        const double d = 0.015 * std::sin(2.5 * t + 1.3 * i);
        const RgbEntry& c = kBars[i];
        ctx.fill(Path::rect({S.minX() + i * b, S.minY(), b + 1, S.height}), Color::rgb(c.r + d, c.g + d, c.b + d));
    }
    ctx.fill(Path::rect({S.minX(), S.maxY() - 8, S.width, 6}), Color::rgb(0.1, 0.1, 0.1));
}

LateNightRerunScene::LogoPlacement LateNightRerunScene::screensaverLogo(Rect S, double t) {
    // The travel range is the screen less the 28 × 16 logo, kept at one point or more so the
    // divisions and remainders below stay defined.
    const double Wt = std::max(S.width - 28, 1.0), Ht = std::max(S.height - 16, 1.0);
    // The logo moves 42 points per second across and 30 points per second down.
    const double dx = 42 * t, dy = 30 * t;
    // A floored remainder, so that the index stays in the palette for a negative time as well.
    const auto bounces = static_cast<long long>(std::trunc(dx / Wt)) + static_cast<long long>(std::trunc(dy / Ht));
    const int k = static_cast<int>(((bounces % 6) + 6) % 6);
    // px and py fold the distance into a triangle wave over twice the range, so the logo bounces
    // between the edges. For a 176 × 132 screen at t = 5 the range is 148 × 116; px = 210 mod 296
    // = 210, reflected to 86; py = 167 mod 232 = 167, reflected to 65; bounces = 1 + 1 = 2, which
    // gives colour 2.
    const double px = std::fmod(std::abs(dx), 2 * Wt);
    const double py = std::fmod(std::abs(dy + 17), 2 * Ht);
    return {{S.minX() + (px < Wt ? px : 2 * Wt - px), S.minY() + (py < Ht ? py : 2 * Ht - py)}, k};
}

void LateNightRerunScene::drawChannel_Screensaver(GraphicsContext& ctx, Rect S, double t) {
    static constexpr RgbEntry kPalette[] = {{0.75, 0.18, 0.18}, {0.18, 0.65, 0.18}, {0.25, 0.25, 0.85},
                                            {0.75, 0.65, 0.1},  {0.65, 0.18, 0.65}, {0.18, 0.65, 0.65}};
    ctx.fill(Path::rect(S), Color::rgb(0.015, 0.015, 0.09));
    const LogoPlacement logo = screensaverLogo(S, t);
    const RgbEntry& c = kPalette[logo.colour];
    const double lx = logo.topLeft.x, ly = logo.topLeft.y;
    // A soft halo 16 points larger than the logo on each axis, behind the 28 × 16 box and its two
    // white label lines.
    blurredLayer(ctx, 12, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({lx - 8, ly - 8, 44, 32}), c.color(0.12));
    });
    ctx.fill(Path::roundedRect({lx, ly, 28, 16}, 3), c.color(0.85));
    ctx.fill(Path::rect({lx + 4, ly + 5.6, 20, 1.5}), Color::white().opacity(0.35));
    ctx.fill(Path::rect({lx + 6, ly + 8.8, 16, 1}), Color::white().opacity(0.2));
}

std::array<Rect, 8> LateNightRerunScene::forestTrunks(Rect S) {
    // A fixed seed and three draws per trunk give the same eight trunks every frame; only the
    // screen rectangle scales them.
    SplitMix64 rng(forestSeed);
    std::array<Rect, 8> trunks{};
    for (Rect& trunk : trunks) {
        const double tx = S.minX() + S.width * unitDraw(rng);
        const double tw = 3 + 6 * unitDraw(rng);
        // Trunks are 3 to 9 points wide and 40 to 90% of the screen tall, each standing on the
        // bottom edge with its centre anywhere across the width.
        const double th = S.height * (0.4 + 0.5 * unitDraw(rng));
        trunk = {tx - tw / 2, S.maxY() - th, tw, th};
    }
    return trunks;
}

void LateNightRerunScene::drawChannel_XFiles(GraphicsContext& ctx, Rect S, double t) {
    const double W = S.width, H = S.height;
    ctx.fill(Path::rect(S), Shading::linear(Gradient{Color::rgb(0.01, 0.02, 0.03), Color::rgb(0.02, 0.04, 0.03)},
                                            {S.midX(), S.minY()}, {S.midX(), S.maxY()}));
    for (const Rect& trunk : forestTrunks(S)) {
        const double tx = trunk.midX(), tw = trunk.width, th = trunk.height;
        ctx.fill(Path::rect(trunk), Color::rgb(0.015, 0.025, 0.02, 0.8));
        ctx.fill(Path::ellipse({tx - 1.5 * tw, S.maxY() - 0.6 * th - 4, 3 * tw, 8}),
                 Color::rgb(0.015, 0.02, 0.02, 0.5));
    }
    // The torch swings ±0.105 of the width about the centre. Its beam is a triangle from low on
    // the screen up to a 60-point base at the top, slanted by up to about ±5 points.
    const double s = 0.35 * std::sin(0.3 * t);
    const double ex = S.midX() + 0.3 * W * s;
    blurredLayer(ctx, 18, [&](GraphicsContext& layer) {
        const Point beam[] = {
            {ex, S.maxY() - 0.15 * H}, {ex - 30 + 15 * s, S.minY() + 5}, {ex + 30 + 15 * s, S.minY() + 5}};
        layer.fill(Path::polygon(beam), Color::rgb(0.15, 0.35, 0.18, 0.12));
    });
    const double k = 0.96 + 0.04 * std::sin(1.2 * t);
    blurredLayer(ctx, 30, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({ex - 40, S.minY() + 10, 80, 40}), Color::rgb(0.1 * k, 0.6 * k, 0.3 * k, 0.08));
    });
}

void LateNightRerunScene::drawChannel_OuterLimits(GraphicsContext& ctx, Rect S, double t) {
    const Color background = Color::rgb(0.03, 0.03, 0.04);
    // R is half the longer side, so the outer rings reach past the shorter edges and are clipped
    // by the screen.
    const double R = 0.5 * std::max(S.width, S.height);
    ctx.fill(Path::rect(S), background);
    // Working from the outermost ring (i = 11) inward, each step paints a disc of radius R(l +
    // 1/24) and then punches out radius R·l with the background, leaving a ring R/24 wide; inner
    // rings go on top.
    for (int i = 11; i >= 0; --i) {
        const double l = i / 12.0;
        // Bright and dark rings alternate by the parity of ⌊0.3t + i⌋, so the pattern shifts by
        // one ring every 3.33 seconds.
        const bool bright = static_cast<long long>(std::floor(0.3 * t + i)) % 2 == 0;
        const Point centre{S.midX() + 3 * std::sin(0.5 * t + 4 * l), S.midY()};
        ctx.fill(Path::disc(centre, R * (l + 1.0 / 24)), Color::grey(bright ? 0.55 : 0.03, 0.7));
        ctx.fill(Path::disc(centre, R * l), background);
    }
    const double e = 0.85 + 0.15 * std::sin(0.8 * t);
    ctx.fill(discOfDiameter(S.center(), 16), Color::white().opacity(0.7 * e));
    ctx.fill(discOfDiameter(S.center(), 6), Color::rgb(0.02, 0.02, 0.03));
    // A white flash during the last 4% of each 25-second cycle, one second long.
    if (std::fmod(0.04 * t, 1) > 0.96) ctx.fill(Path::rect(S), Color::white().opacity(0.12));
}

void LateNightRerunScene::drawChannel_Poirot(GraphicsContext& ctx, Rect S, double t) {
    const double W = S.width, H = S.height;
    const double n = 0.04 * std::sin(0.2 * t);
    ctx.fill(Path::rect(S), Shading::linear(Gradient{Color::rgb(0.28 + n, 0.18, 0.1), Color::rgb(0.22 + n, 0.14, 0.08)},
                                            {S.minX(), S.minY()}, {S.maxX(), S.maxY()}));
    // Vertical stripes every 12 points, as many as fit the width, each drifting in tint by ±0.01.
    const int stripes = static_cast<int>(W / 12);
    for (int i = 0; i < stripes; ++i) {
        const double d = std::sin(0.15 * t + 0.4 * i);
        ctx.fill(Path::rect({S.minX() + 12 * i + 3, S.minY(), 0.5, H}),
                 Color::rgb(0.45 + 0.01 * d, 0.35 + 0.01 * d, 0.18, 0.12));
    }
    // The lamp in the lower-right glow flickers between 0.88 and 1.0.
    const double k = 0.94 + 0.04 * std::sin(2.3 * t) + 0.02 * std::sin(3.7 * t);
    blurredLayer(ctx, 14, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({S.maxX() - 35, S.maxY() - 20, 32, 16}), Color::rgb(0.6 * k, 0.25 * k, 0.05, 0.3));
    });
    // A seated figure at 0.35 of the width: a rounded body, a 12-point head and a one-point line
    // at its face.
    const double fx = S.minX() + 0.35 * W, yf = S.maxY() - 0.08 * H;
    const Color figure = Color::rgb(0.08, 0.05, 0.04, 0.55);
    ctx.fill(Path::roundedRect({fx - 12, yf - 0.5 * H, 20, 0.45 * H}, 5), figure);
    ctx.fill(Path::circle({fx - 5, yf - 0.55 * H, 12, 12}), figure);
    ctx.fill(Path::rect({fx, yf - 0.48 * H, 8, 1}), Color::rgb(0.06, 0.04, 0.03, 0.4));
    const double k2 = 0.94 + 0.06 * std::sin(0.4 * t);
    blurredLayer(ctx, 10, [&](GraphicsContext& layer) {
        layer.fill(Path::ellipse({S.minX() + 8, S.minY() + 8, 22, 22}), Color::rgb(0.7 * k2, 0.5 * k2, 0.2, 0.2));
    });
}

void LateNightRerunScene::drawChannel_Infomercial(GraphicsContext& ctx, Rect S, double t) {
    // The background hue cycles once every 6.7 seconds, with the three channels 2.1 radians apart.
    const double a = 6.28 * std::fmod(0.15 * t, 1);
    ctx.fill(Path::rect(S),
             Color::rgb(0.15 + 0.08 * std::sin(a), 0.12 + 0.06 * std::sin(a + 2.1), 0.2 + 0.08 * std::sin(a + 4.2)));
    const double v = 0.85 + 0.15 * std::sin(t);
    const double yb = S.midY() - 14 + 3 * std::sin(1.2 * t);
    ctx.fill(Path::roundedRect({S.midX() - 12, yb, 24, 18}, 4), Color::rgb(0.6 * v, 0.55 * v, 0.5 * v, 0.7));
    // A shine bar sweeps 34 points across the box, starting 17 points left of centre, every 2.27
    // seconds.
    ctx.fill(Path::rect({S.midX() - 17 + std::fmod(15 * t, 34), yb, 3, 18}), Color::white().opacity(0.25 * v));
    // q runs over a 4.29-second cycle. During its first 0.6 units, about 0.86 s, six rays grow
    // from 12 to 20 points and fade out while turning at 0.4 radians per second.
    const double q = std::fmod(0.7 * t, 3);
    if (q < 0.6) {
        const double p = q / 0.6, L = 12 + 8 * p;
        const Point c{S.maxX() - 18, S.minY() + 14};
        const Color ray = Color::rgb(0.9, 0.8, 0.2, 0.3 * (1 - p));
        for (int k = 0; k < 6; ++k) {
            const double angle = 0.4 * t + kTau * k / 6;
            ctx.stroke(Path::line(c, {c.x + L * std::cos(angle), c.y + L * std::sin(angle)}), ray, 1.5);
        }
    }
    ctx.fill(Path::rect({S.minX() + 5, S.maxY() - 12, 0.5 * S.width, 2}),
             Color::rgb(0.8 + 0.015 * std::sin(0.3 * t), 0.7, 0.15, 0.35));
    ctx.fill(Path::rect({S.minX() + 5, S.maxY() - 8, 0.35 * S.width, 1.5}), Color::white().opacity(0.2));
    // A flash during the last 6% of each 12.5-second cycle, lasting 0.75 seconds.
    if (std::fmod(0.08 * t, 1) > 0.94) ctx.fill(Path::rect(S), Color::white().opacity(0.08));
}

std::array<LateNightRerunScene::ColouredRect, 20> LateNightRerunScene::consoleParticles(Rect S, double t) {
    // A fixed seed gives each particle the same column, speed, start offset, size and tint every
    // frame; t alone moves it.
    SplitMix64 rng(consoleSeed);
    std::array<ColouredRect, 20> particles{};
    for (ColouredRect& particle : particles) {
        const double x = S.minX() + S.width * unitDraw(rng);
        const double sp = 0.05 + 0.08 * unitDraw(rng);
        const double o = unitDraw(rng);
        const double z = 1 + 3 * unitDraw(rng);
        const double b = 0.3 + 0.4 * unitDraw(rng);
        // p cycles over 1.2 units, lifting the particle from the screen's bottom to 1.2·(H + 10)
        // above it, past the top, so it is off screen for part of each cycle. Each particle is a
        // rectangle z wide and 3z tall.
        const double p = std::fmod(o + sp * t, 1.2);
        particle = {{x, S.maxY() - p * (S.height + 10), z, 3 * z}, 0.2 * b, 0.3 * b, 0.9 * b};
    }
    return particles;
}

void LateNightRerunScene::drawChannel_GameConsole(GraphicsContext& ctx, Rect S, double t) {
    ctx.fill(Path::rect(S), Shading::linear(Gradient{Color::rgb(0.02, 0.015, 0.12), Color::rgb(0.05, 0.02, 0.08)},
                                            {S.midX(), S.minY()}, {S.midX(), S.maxY()}));
    for (const ColouredRect& p : consoleParticles(S, t)) ctx.fill(Path::rect(p.rect), Color::rgb(p.r, p.g, p.b, 0.4));
    const double k = 0.85 + 0.15 * std::sin(0.5 * t);
    blurredLayer(ctx, 8, [&](GraphicsContext& layer) {
        const Point diamond[] = {{S.midX(), S.midY() - 12},
                                 {S.midX() + 8.4, S.midY()},
                                 {S.midX(), S.midY() + 12},
                                 {S.midX() - 8.4, S.midY()}};
        layer.fill(Path::polygon(diamond), Color::rgb(0.4 * k, 0.35 * k, 0.9 * k, 0.35));
    });
    // An orange indicator shown while sin(2.5t) > 0.3, about 40% of each 2.5-second period.
    if (std::sin(2.5 * t) > 0.3)
        ctx.fill(Path::rect({S.maxX() - 10, S.maxY() - 6, 4, 3}), Color::rgb(0.9, 0.4, 0.1, 0.45));
    // Three loading dots, each bright for 40% of a 1.25-second cycle and offset from the next by a
    // third. At c = 0.7 the phases are 0.7, 0.03 and 0.37, so the second and third dots are lit.
    const double c = std::fmod(0.8 * t, 1);
    for (int j = 0; j < 3; ++j) {
        const double phase = std::fmod(c + j / 3.0, 1);
        ctx.fill(discOfDiameter({S.midX() - 8 + 8 * j, S.maxY() - 10}, 3),
                 Color::white().opacity(phase < 0.4 ? 0.4 : 0.08));
    }
}

}  // namespace quelm
