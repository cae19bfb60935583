#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/Text.h"
#include "core/Geometry.h"

namespace quelm {

class GraphicsContext;

// The look of the haiku card: the haiku's lines, each centered, in a light serif on a faint frosted
// rounded rectangle at the bottom center of the area, its lower edge 60 points above the bottom.
// A line wider than the card may be is wrapped, and a text longer than the card holds is cut with
// an ellipsis, so that whatever a model answers the card stays a card inside the window.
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

// A haiku's three lines, each with room to wrap once in a narrow card.
inline constexpr std::size_t maxLines = 6;
// The widest the text may be (the card is 80 points wider); a narrower area narrows it.
inline constexpr double maxTextWidth = 480;
// What the card keeps clear at the area's sides and top.
inline constexpr double areaMargin = 20;
// More characters than six full lines hold, even of the narrowest letters (about 3 points): a
// text is cut to this many before any of it is measured.
inline constexpr std::size_t maxCharacters = 1000;
inline constexpr std::string_view ellipsis = "\u2026";

// What of `text` the card could ever show: its first maxLines lines and maxCharacters characters,
// followed by an ellipsis where it was cut. Costs a pass over the bytes and no measuring.
std::string showable(std::string_view text);

// Finds the card's fonts, which takes tens of milliseconds the first time, and lays out the card of
// `haiku`, which fills the text engine's caches with the faces and shapes of its words (those of a
// writing not seen before take tens of milliseconds more): for a thread other than the window's, ahead of
// the window's laying out of the card. Throws as the text engine does.
void prepare(std::string_view haiku = {});

// What a line of the card was broken from: its paragraph as shown, the byte of it where the line
// begins, and the paragraph's direction. The whole paragraph orders the line's runs.
struct LineSource {
    std::string paragraph;
    std::size_t offset = 0;
    TextDirection direction = TextDirection::natural;
};

// The card of a haiku in an area: its lines as drawn and where it stands. No lines: no card (an
// empty haiku, or an area too small for one line).
struct Layout {
    std::vector<std::string> lines;
    std::vector<LineSource> sources;  // of each line
    double lineHeight = 0;
    Rect card;
};

// Lays out what `showable` keeps of `haiku` (measured with `measurer`'s text engine): each line
// wrapped to the card's width, at most maxLines and what the area's height holds, the last one
// cut with an ellipsis when the text goes on. Safe on any thread.
Layout layOut(const GraphicsContext& measurer, Size area, std::string_view haiku);
// Line `i` of a laid-out card as it is drawn, in the card's font and its paragraph.
Text lineText(const Layout& layout, std::size_t i);
// Draws a laid-out card, the whole card at `opacity`.
void draw(GraphicsContext& ctx, const Layout& layout, double opacity);

// Where the card of `haiku` stands in an area of `area`.
Rect frame(const GraphicsContext& ctx, Size area, std::string_view haiku);
// Lays out and draws the card of `haiku`; nothing for an empty haiku.
void draw(GraphicsContext& ctx, Size area, std::string_view haiku, double opacity);

}  // namespace haikuCard

}  // namespace quelm
