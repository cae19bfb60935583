#pragma once

#include <string_view>

#include "core/Geometry.h"

namespace quelm {

class GraphicsContext;

// The look of the haiku card: the haiku's lines, each centered, in a light serif on a faint frosted
// rounded rectangle at the bottom center of the area, its lower edge 60 points above the bottom.
namespace haikuCard {

inline constexpr double fontSize = 14;
inline constexpr double textOpacity = 0.35;  // white text
inline constexpr double horizontalPadding = 40;
inline constexpr double verticalPadding = 16;
inline constexpr double cornerRadius = 12;      // continuous corners
inline constexpr double materialOpacity = 0.2;  // of the frosted material behind the text
inline constexpr double materialBlur = 15;      // Gaussian sigma of what shows through, in points
inline constexpr double materialTint = 0.12;    // white veil of the thin material
inline constexpr double bottomMargin = 60;

// Where the card of `haiku` stands in an area of `area` (measured with `ctx`'s text engine).
Rect frame(const GraphicsContext& ctx, Size area, std::string_view haiku);
// Draws the card of `haiku`, the whole card at `opacity`; nothing for an empty haiku.
void draw(GraphicsContext& ctx, Size area, std::string_view haiku, double opacity);

}  // namespace haikuCard

}  // namespace quelm
