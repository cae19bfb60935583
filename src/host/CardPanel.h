#pragma once

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"

namespace quelm {

// The colours the cards and the About card share.
namespace palette {
inline Color cream(double o = 1) { return Color::rgb(0.95, 0.91, 0.84, o); }
inline Color amber(double o = 1) { return Color::rgb(0.85, 0.72, 0.5, o); }
inline Color warmGrey(double o = 1) { return Color::rgb(0.65, 0.6, 0.55, o); }
inline Color faintGold(double o = 1) { return Color::rgb(0.78, 0.68, 0.48, o); }
}  // namespace palette

// The dark panel of a card: a shadow below, the fill, and a fine gold edge drawn inside the shape.
void drawCardPanel(GraphicsContext& ctx, Rect panel);

// A full-window black backdrop at `opacity`.
void drawBackdrop(GraphicsContext& ctx, Size view, double opacity);

// A border of `width` drawn inside a rounded rectangle.
void strokeInside(GraphicsContext& ctx, Rect r, double cornerRadius, double width, Color color);

}  // namespace quelm
