#pragma once

#include <string>
#include <vector>

#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"
#include "host/TextLayout.h"

namespace quelm {

// The About card laid out for a window: the panel (before its offset) and the scrolling content,
// in coordinates relative to the content's top-left corner.
struct AboutLayout {
    struct Item {
        enum class Kind { text, rule };
        Kind kind = Kind::text;
        Paragraph text;
        Rect frame;
        LineAlign align = LineAlign::leading;
    };
    Rect panel;
    double contentHeight = 0;
    double maxScroll = 0;
    std::vector<Item> items;
};

AboutLayout layoutAbout(const GraphicsContext& measurer, Size view);

// How the keyboard scrolls the card: a line is one notch of a wheel, a page the panel's height
// less a line, so that a line read last stays in view.
enum class AboutScroll { lineDown, lineUp, pageDown, pageUp, top, bottom };
inline constexpr double aboutLineStep = 40;
// The scroll after `step`, from `scroll`, within the content's length.
double scrolledAbout(const AboutLayout& layout, double scroll, AboutScroll step);

// The card's look at one moment: its own fade and offset, the host's transition, the scroll.
struct AboutAppearance {
    double layerOpacity = 1;
    double opacity = 1;
    double offset = 0;
    double scroll = 0;
};
void drawAbout(GraphicsContext& ctx, const AboutLayout& layout, Size view, AboutAppearance look);

// The card's texts in reading order, for a screen reader.
std::vector<std::string> aboutTexts();

}  // namespace quelm
