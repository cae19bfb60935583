#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "canvas/GraphicsContext.h"
#include "core/Geometry.h"
#include "host/TextLayout.h"

namespace quelm {

enum class CardKind { consent, invitation };

struct CardButton {
    Paragraph title;
    Rect frame;
    std::string label;
    std::string hint;
    bool primary = false;
};

// A sharing card laid out for a window: its panel, its texts and its two buttons.
struct CardLayout {
    struct Block {
        Paragraph text;
        Rect frame;
    };
    Rect panel;
    std::vector<Block> blocks;
    CardButton secondary;
    CardButton primary;
    std::string title;  // the card's title, its name for a screen reader
};

CardLayout layoutCard(CardKind kind, const GraphicsContext& measurer, Size view);
// The backdrop and the panel with its texts and buttons; `opacity` is the card's transition.
// `primaryFocused`, when set, rings the button the keyboard is on (the primary one if true).
void drawCard(GraphicsContext& ctx, const CardLayout& card, Size view, double opacity,
              std::optional<bool> primaryFocused = std::nullopt);

// The peer dots: up to five green dots on a frosted capsule at the top right.
Rect peerDotsFrame(Size view, std::size_t peers);
void drawPeerDots(GraphicsContext& ctx, Size view, std::size_t peers);
std::string peerDotsLabel(std::size_t peers);

}  // namespace quelm
