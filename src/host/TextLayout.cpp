/*
 * Breaks text into lines greedily and draws them. layoutParagraph splits the text at spaces and
 * appends each word while the measured line still fits maxWidth, recording every line's width and
 * the widest. drawParagraph then places the lines top-down, stepping lineHeight plus lineSpacing,
 * using those stored widths for centering.
 */
#include "host/TextLayout.h"

#include <algorithm>

namespace quelm {

namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        // Runs of spaces yield no empty words; only the space character splits, so tabs and
        // newlines stay inside words.
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

Paragraph layoutParagraph(const GraphicsContext& measurer, std::string_view text, Font font, Color color,
                          double maxWidth, double lineSpacing) {
    Paragraph p;
    p.font = font;
    p.color = color;
    p.lineSpacing = lineSpacing;
    auto widthOf = [&](const std::string& s) { return measurer.measure(Text(s, font)).width; };
    // Measuring a sample with a tall and a descending letter gives one height used for every line.
    p.lineHeight = measurer.measure(Text("Ag", font)).height;

    std::string line;
    double lineWidth = 0;
    auto finishLine = [&] {
        p.lines.push_back(line);
        p.lineWidths.push_back(lineWidth);
        p.width = std::max(p.width, lineWidth);
        line.clear();
        lineWidth = 0;
    };
    for (const std::string& word : words(text)) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        // The whole candidate is measured rather than summing word widths, so the space and the
        // font's spacing are counted as drawn.
        const double candidateWidth = widthOf(candidate);
        // A word too wide for an empty line is still taken, standing alone and making width exceed
        // maxWidth.
        if (!line.empty() && candidateWidth > maxWidth) {
            finishLine();
            line = word;
            lineWidth = widthOf(word);
        } else {
            line = candidate;
            lineWidth = candidateWidth;
        }
    }
    // Empty or all-space text yields no lines, width 0 and height 0.
    if (!line.empty()) finishLine();
    return p;
}

void drawParagraph(GraphicsContext& ctx, const Paragraph& p, Rect frame, LineAlign align) {
    double y = frame.y;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        // Leading alignment places every line at the frame's left edge.
        const double x = align == LineAlign::center ? frame.x + (frame.width - p.lineWidths[i]) / 2 : frame.x;
        ctx.draw(Text(p.lines[i], p.font).colored(p.color), {x, y}, Anchor::topLeading);
        y += p.lineHeight + p.lineSpacing;
    }
}

}  // namespace quelm
