#include "haiku/HaikuCard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/GraphicsContext.h"
#include "canvas/Text.h"
#include "haiku/StoredHaiku.h"

namespace quelm::haikuCard {

namespace {

Font cardFont() { return Font::serif(fontSize, Weight::light); }

struct Layout {
    std::vector<std::string_view> lines;
    double lineHeight = 0;
    Rect card;
};

Layout layOut(const GraphicsContext& ctx, Size area, std::string_view haiku) {
    Layout layout{haikuLines(haiku), 0, {}};
    double textWidth = 0;
    for (std::string_view line : layout.lines) {
        const Size size = ctx.measure(Text(std::string(line), cardFont()));
        textWidth = std::max(textWidth, size.width);
        layout.lineHeight = std::max(layout.lineHeight, size.height);
    }
    const double width = textWidth + 2 * horizontalPadding;
    const double height = layout.lineHeight * static_cast<double>(layout.lines.size()) + 2 * verticalPadding;
    layout.card = Rect{(area.width - width) / 2, area.height - bottomMargin - height, width, height};
    return layout;
}

void drawMaterial(GraphicsContext ctx, const Path& shape) {
    ctx.opacity *= materialOpacity;
    ctx.fillBackdropBlur(shape, materialBlur);
    ctx.fill(shape, Color::white().opacity(materialTint));
}

void drawLines(GraphicsContext& ctx, const Layout& layout) {
    const Color color = Color::white().opacity(textOpacity);
    const double centerX = layout.card.x + layout.card.width / 2;
    double centerY = layout.card.y + verticalPadding + layout.lineHeight / 2;
    for (std::string_view line : layout.lines) {
        ctx.draw(Text(std::string(line), cardFont()).colored(color), Point{centerX, centerY}, Anchor::center);
        centerY += layout.lineHeight;
    }
}

}  // namespace

Rect frame(const GraphicsContext& ctx, Size area, std::string_view haiku) { return layOut(ctx, area, haiku).card; }

void draw(GraphicsContext& ctx, Size area, std::string_view haiku, double opacity) {
    if (haiku.empty() || opacity <= 0) return;
    const Layout layout = layOut(ctx, area, haiku);
    GraphicsContext card = ctx;
    card.opacity *= std::min(opacity, 1.0);
    drawMaterial(card, Path::roundedRect(layout.card, cornerRadius));
    drawLines(card, layout);
}

}  // namespace quelm::haikuCard
