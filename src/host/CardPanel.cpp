/*
 * Draws the chrome the cards share: a blurred, lowered shadow in its own layer, then the
 * translucent dark fill over it, then a hairline edge kept inside the shape. It also draws a
 * window-wide dimming backdrop.
 */
#include "host/CardPanel.h"

#include "canvas/Path.h"

namespace quelm {

namespace {

constexpr double kCornerRadius = 16;
// The shadow's radius, as the platform's shadows measure it: a Gaussian of half that deviation.
constexpr double kShadowRadius = 40;
constexpr double kShadowOffset = 10;

}  // namespace

void strokeInside(GraphicsContext& ctx, Rect r, double cornerRadius, double width, Color color) {
    // Insetting by half the width puts the stroke's outer edge on `r`. Shrinking the radius by the
    // same amount keeps the curve concentric: width 0.5 insets by 0.25, and radius 16 becomes
    // 15.75.
    const double h = width / 2;
    const Rect inset{r.x + h, r.y + h, r.width - width, r.height - width};
    ctx.stroke(Path::roundedRect(inset, cornerRadius - h), color, width);
}

void drawCardPanel(GraphicsContext& ctx, Rect panel) {
    const Color fill = Color::rgb(0.08, 0.07, 0.06, 0.95);
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(kShadowRadius / 2));
        Rect shadow = panel;
        shadow.y += kShadowOffset;
        // The shadow's alpha follows the fill's: 0.5 × 0.95 = 0.475.
        layer.fill(Path::roundedRect(shadow, kCornerRadius), Color::black().opacity(0.5 * fill.a));
    });
    ctx.fill(Path::roundedRect(panel, kCornerRadius), fill);
    strokeInside(ctx, panel, kCornerRadius, 0.5, palette::faintGold(0.08));
}

void drawBackdrop(GraphicsContext& ctx, Size view, double opacity) {
    ctx.fill(Path::rect({0, 0, view.width, view.height}), Color::black().opacity(opacity));
}

}  // namespace quelm
