#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "canvas/Color.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "core/Geometry.h"

namespace quelm {

enum class LineAlign { leading, center };

// A paragraph broken into lines that fit a width, as the overlays' texts are laid out.
struct Paragraph {
    std::vector<std::string> lines;
    std::vector<double> lineWidths;
    Font font;
    Color color;
    double lineHeight = 0;   // ascent + descent of one line, in points
    double lineSpacing = 0;  // extra space between lines
    double width = 0;        // the widest line

    double height() const {
        if (lines.empty()) return 0;
        return lineHeight * static_cast<double>(lines.size()) + lineSpacing * static_cast<double>(lines.size() - 1);
    }
    Size size() const { return {width, height()}; }
};

// Breaks `text` at spaces so that no line is wider than `maxWidth` (a word wider than that stands
// alone on its line).
Paragraph layoutParagraph(const GraphicsContext& measurer, std::string_view text, Font font, Color color,
                          double maxWidth, double lineSpacing = 0);

// Draws the lines from the top of `frame`, each aligned within the frame's width.
void drawParagraph(GraphicsContext& ctx, const Paragraph& p, Rect frame, LineAlign align);

}  // namespace quelm
