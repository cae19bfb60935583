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
