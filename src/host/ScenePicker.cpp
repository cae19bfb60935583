/*
 * Lays out and draws the scene picker. pickerGeometry sizes each orb from its currentness (30 to
 * 40 points) and sums the row. It centers a capsule at the bottom, no wider than kMaxWidth, and
 * places every orb's frame after a clamped scroll. drawPicker takes that geometry with the same
 * currentness. It scales and fades the whole picker about the view's center, draws a blurred
 * capsule shadow, then draws the visible orbs clipped to the row and the focus ring last, on top.
 */
#include "host/ScenePicker.h"

#include <algorithm>
#include <cmath>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "host/CardPanel.h"

namespace quelm {

namespace {

constexpr double kSpacing = 10;
constexpr double kRowPadding = 24;
constexpr double kMaxWidth = 700;
constexpr double kVerticalPadding = 14;
constexpr double kBottomPadding = 28;

// p = 0 gives a and p = 1 gives b; for example lerp(30, 40, 0.5) is 35, a half-current orb's
// diameter.
double lerp(double a, double b, double p) { return a + (b - a) * p; }

Color tintOf(SceneKind kind, double opacity) {
    const Rgb c = kind.tint();
    return Color::rgb(c.r, c.g, c.b, opacity);
}

// A circle filling a square frame, shaded from `startRadius` out to `R` with three even stops.
void fillOrbCircle(GraphicsContext& ctx, Point c, double diameter, double startRadius, double R, Color a, Color b) {
    const double r = diameter / 2;
    ctx.fill(Path::ellipse({c.x - r, c.y - r, diameter, diameter}),
             Shading::radial(Gradient{a, b, Color::clear()}, c, startRadius, R));
}

// Bobs up to 3 points each way. The phase is staggered by 1.1 radians per index so the orbs don't
// move in step, and drawFocusRing uses the same function so the ring follows its orb.
double bobOf(std::size_t i, double t) { return 3 * std::sin(1.1 * static_cast<double>(i) + 0.6 * t); }

void drawOrb(GraphicsContext& ctx, SceneKind kind, std::size_t i, Point center, double p, double t) {
    // Runs between 0.85 and 1, scaling the outer glow's and core's brightness towards the current
    // look.
    const double breath = 0.85 + 0.15 * std::sin(0.7 * static_cast<double>(i) + 0.8 * t);
    const Point c{center.x, center.y + bobOf(i, t)};

    // Outer halo, 30 to 40 points across, shaded from radius 4 so its middle stays open for the
    // body drawn next.
    fillOrbCircle(ctx, c, lerp(30, 40, p), 4, lerp(15, 22, p), tintOf(kind, lerp(0.1, 0.5 * breath, p)),
                  tintOf(kind, lerp(0, 0.15, p)));
    // The orb's body, 14 to 20 points across, shaded from the center outwards.
    fillOrbCircle(ctx, c, lerp(14, 20, p), 0, lerp(7, 10, p), tintOf(kind, lerp(0.35, 0.95, p)),
                  tintOf(kind, lerp(0.15, 0.6, p)));
    const double core = lerp(3, 6, p) / 2;
    // The core gets its own layer so its blur does not soften the circles already drawn.
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(lerp(0.5, 1.5, p)));
        layer.fill(Path::disc(c, core), tintOf(kind, lerp(0.3, 0.9 * breath, p)));
    });
}

// The cards' fine gold ring, just outside the orb the keyboard is on; it bobs with the orb.
void drawFocusRing(GraphicsContext& ctx, const Rect& orb, std::size_t i, double t) {
    const Point c{orb.midX(), orb.midY() + bobOf(i, t)};
    ctx.stroke(Path::disc(c, orb.width / 2 + 3), palette::amber(0.8), StrokeStyle{.width = 1.5});
}

}  // namespace

double PickerGeometry::scrollShowing(std::size_t i, double scroll) const {
    const Rect& o = orbs[i];
    // The row's padding is counted beside the orb so a revealed orb never sits flush against the
    // viewport's edge.
    const double left = o.minX() - kRowPadding, right = o.maxX() + kRowPadding;
    // Example: viewport minX 100 and orb minX 110 give left 86, so scroll drops by 14; the result
    // is still clamped to 0..maxScroll.
    if (left < viewport.minX()) scroll -= viewport.minX() - left;
    if (right > viewport.maxX()) scroll += right - viewport.maxX();
    return std::clamp(scroll, 0.0, maxScroll);
}

bool PickerGeometry::orbVisible(std::size_t i) const {
    const Rect& o = orbs[i];
    // True even when the orb is only partly inside the viewport.
    return o.maxX() > viewport.minX() && o.minX() < viewport.maxX();
}

PickerGeometry pickerGeometry(Size view, const OrbWeights& currentness, double scroll) {
    PickerGeometry g;
    double rowHeight = 30;
    // Padding on both ends plus one gap between each pair of neighbours; the orbs' widths are
    // added in the loop.
    double content = 2 * kRowPadding + kSpacing * (SceneKind::count - 1);
    for (double p : currentness) {
        const double w = lerp(30, 40, p);
        content += w;
        // The row is as tall as its largest orb, never under 30.
        rowHeight = std::max(rowHeight, w);
    }
    const double width = std::min(kMaxWidth, view.width);
    const double capsuleHeight = rowHeight + 2 * kVerticalPadding;
    // Example: a 1000 x 800 view with one fully current orb gives width 700, x 150, capsule height
    // 40 + 28 = 68 and y = 800 - 28 - 68 = 704.
    g.capsule = {(view.width - width) / 2, view.height - kBottomPadding - capsuleHeight, width, capsuleHeight};
    g.viewport = {g.capsule.x, g.capsule.y + kVerticalPadding, width, rowHeight};
    g.contentWidth = content;
    // Zero when the content fits, which pins the row at its leading end.
    g.maxScroll = std::max(0.0, content - width);
    // Only the local copy is clamped, so frames stay valid when the stored scroll exceeds a
    // smaller maxScroll after a resize or size change.
    scroll = std::clamp(scroll, 0.0, g.maxScroll);

    double x = g.viewport.x + kRowPadding - scroll;
    const double midY = g.viewport.midY();
    for (std::size_t i = 0; i < SceneKind::count; ++i) {
        const double w = lerp(30, 40, currentness[i]);
        g.orbs[i] = {x, midY - w / 2, w, w};
        x += w + kSpacing;
    }
    return g;
}

void drawPicker(GraphicsContext& ctx, Size view, const PickerGeometry& g, const OrbWeights& currentness, double t,
                PickerTransition transition, std::optional<std::size_t> focused) {
    const double s = transition.shown;
    // Example: inserting at s = 0.5 gives scale 0.925 and an offset 10 points down; removing at s
    // = 0.5 gives scale 0.975 and no offset.
    const double scale = transition.inserting ? lerp(0.85, 1, s) : lerp(0.95, 1, s);
    const double offset = transition.inserting ? 20 * (1 - s) : 0;
    GraphicsContext c = ctx;
    c.opacity *= s;
    c.translateBy(view.width / 2, view.height / 2 + offset);
    c.scaleBy(scale, scale);
    // Translate, scale and translate back so the scaling happens about the view's center rather
    // than its origin.
    c.translateBy(-view.width / 2, -view.height / 2);

    c.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(20));
        layer.fill(Path::roundedRect(g.capsule, g.capsule.height / 2), Color::black().opacity(0.25));
    });

    GraphicsContext row = c;
    // The scroll view clips its row at its sides; the bob may leave it above and below.
    row.clip(Rect{g.viewport.x, g.capsule.y, g.viewport.width, g.capsule.height});
    for (std::size_t i = 0; i < SceneKind::count; ++i) {
        // Orbs scrolled fully out of the viewport are skipped.
        if (!g.orbVisible(i)) continue;
        drawOrb(row, SceneKind::allCases()[i], i, g.orbs[i].center(), currentness[i], t);
    }
    // The index is checked against the count as well, since a focused value from elsewhere could
    // fall outside orbs.
    if (focused && *focused < SceneKind::count && g.orbVisible(*focused))
        drawFocusRing(row, g.orbs[*focused], *focused, t);
}

}  // namespace quelm
