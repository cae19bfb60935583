/*
 * Lays out and draws the two sharing cards and the peer indicator. layoutCard takes the card's
 * fixed texts and measures each paragraph with the given measurer. It stacks the paragraphs with
 * fixed padding below each, adds a centered row of two buttons, and centers a padded panel in the
 * view around the widest part. drawCard draws the backdrop, panel, text blocks, buttons and an
 * optional focus ring from that layout, all under one opacity. The peer functions share one frame
 * calculation, so the drawn dots and the returned frame agree.
 */
#include "host/SharingCards.h"

#include <algorithm>

#include "canvas/Path.h"
#include "canvas/StrokeStyle.h"
#include "host/CardPanel.h"

namespace quelm {

namespace {

// Paragraphs wrap at this width; the panel grows past it only where a button row or an unbreakable
// word is wider.
constexpr double kMaxContentWidth = 380;
constexpr double kPanelPadding = 32;
constexpr double kButtonSpacing = 20;

struct CardTexts {
    const char* title;
    const char* body;
    // 12 on the consent card, where a note follows the body; 24 on the invitation, where the
    // buttons follow directly.
    double bodyPaddingBelow;
    const char* note;  // nullptr: no note
    const char* secondary;
    const char* secondaryHint;
    const char* primary;
    const char* primaryHint;
};

// Both tables are function-local statics, so the reference returned stays valid for the program's
// life.
const CardTexts& textsOf(CardKind kind) {
    static const CardTexts consent{
        "Share This Moment",
        "Share your current scene with someone nearby on the same Wi-Fi network, so you can drift through the "
        "same world together.",
        12,
        "Your name won't be shared \u2014 you'll appear anonymously. No personal data is ever sent. You can stop "
        "sharing at any time by pressing S again.",
        "Not now",
        "Dismiss without sharing",
        "Share",
        "Begin sharing your scene with nearby devices"};
    static const CardTexts invitation{
        "Someone Nearby",
        "Someone on your network would like to share a calm moment with you. Your scenes will stay in sync while "
        "connected.",
        24,
        nullptr,
        "Decline",
        "Decline the connection request",
        "Accept",
        "Accept and share scenes with this person"};
    // Any kind other than consent gets the invitation texts.
    return kind == CardKind::consent ? consent : invitation;
}

CardButton makeButton(const GraphicsContext& m, const char* title, const char* hint, bool primary) {
    CardButton b;
    const Font font = Font::serif(13, primary ? Weight::regular : Weight::light);
    const Color color = primary ? palette::cream() : palette::warmGrey(0.7);
    // The huge width keeps a button title on a single line.
    b.title = layoutParagraph(m, title, font, color, 1e9);
    const double padX = primary ? 24 : 20;
    // Built at the origin; layoutCard later shifts it into place with offset. Example: a primary
    // title 40 wide and 16 high gives a frame 88 x 36.
    b.frame = {0, 0, b.title.width + 2 * padX, b.title.height() + 20};
    b.label = title;
    b.hint = hint;
    b.primary = primary;
    return b;
}

void offset(Rect& r, double dx, double dy) {
    r.x += dx;
    r.y += dy;
}

void drawButton(GraphicsContext& ctx, const CardButton& b) {
    // The secondary button has no fill or outline, only its text.
    if (b.primary) {
        const double radius = b.frame.height / 2;
        ctx.fill(Path::roundedRect(b.frame, radius), palette::faintGold(0.2));
        strokeInside(ctx, b.frame, radius, 0.5, palette::faintGold(0.3));
    }
    // The title is centered in the frame both ways.
    const Rect text{b.frame.midX() - b.title.width / 2, b.frame.midY() - b.title.height() / 2, b.title.width,
                    b.title.height()};
    drawParagraph(ctx, b.title, text, LineAlign::center);
}

}  // namespace

CardLayout layoutCard(CardKind kind, const GraphicsContext& m, Size view) {
    const CardTexts& t = textsOf(kind);
    CardLayout card;
    card.title = t.title;

    // Each child with the padding below it, stacked without spacing and centered.
    struct Child {
        Paragraph text;
        double below;
    };
    std::vector<Child> children;
    // The title is always first, with 16 points below it.
    children.push_back(
        {layoutParagraph(m, t.title, Font::serif(22, Weight::thin).tracked(2), palette::cream(), kMaxContentWidth),
         16});
    children.push_back(
        {layoutParagraph(m, t.body, Font::serif(13, Weight::light), palette::cream(0.6), kMaxContentWidth, 5),
         t.bodyPaddingBelow});
    if (t.note) {
        children.push_back(
            {layoutParagraph(m, t.note, Font::serif(12, Weight::light), palette::cream(0.45), kMaxContentWidth, 4),
             24});
    }
    card.secondary = makeButton(m, t.secondary, t.secondaryHint, false);
    card.primary = makeButton(m, t.primary, t.primaryHint, true);
    const double rowWidth = card.secondary.frame.width + kButtonSpacing + card.primary.frame.width;
    const double rowHeight = std::max(card.secondary.frame.height, card.primary.frame.height);

    // Content width is the wider of the button row and the widest paragraph; height sums each
    // paragraph's height and padding, plus the row.
    double width = rowWidth;
    double height = rowHeight;
    for (const Child& c : children) {
        width = std::max(width, c.text.width);
        height += c.text.height() + c.below;
    }
    // Example: content 380 x 200 in a 1000 x 800 view gives a panel at (278, 268) sized 444 x 264.
    card.panel = {(view.width - width) / 2 - kPanelPadding, (view.height - height) / 2 - kPanelPadding,
                  width + 2 * kPanelPadding, height + 2 * kPanelPadding};

    const double left = card.panel.x + kPanelPadding;
    double y = card.panel.y + kPanelPadding;
    for (Child& c : children) {
        // Each block is centered horizontally within the content width.
        card.blocks.push_back({c.text, {left + (width - c.text.width) / 2, y, c.text.width, c.text.height()}});
        y += c.text.height() + c.below;
    }
    // The row starts where the last paragraph's padding ends, with secondary left and primary
    // right; each button is centered vertically in the row's height.
    double x = left + (width - rowWidth) / 2;
    offset(card.secondary.frame, x, y + (rowHeight - card.secondary.frame.height) / 2);
    x += card.secondary.frame.width + kButtonSpacing;
    offset(card.primary.frame, x, y + (rowHeight - card.primary.frame.height) / 2);
    return card;
}

// A fine gold capsule just outside the focused button, in the card's own colours.
void drawFocusRing(GraphicsContext& ctx, const CardButton& b) {
    // The ring sits 3 points outside the frame and is rounded into a capsule by half its own
    // height.
    const Rect ring{b.frame.x - 3, b.frame.y - 3, b.frame.width + 6, b.frame.height + 6};
    ctx.stroke(Path::roundedRect(ring, ring.height / 2), palette::amber(0.8), StrokeStyle{.width = 1.5});
}

void drawCard(GraphicsContext& ctx, const CardLayout& card, Size view, double opacity,
              std::optional<bool> primaryFocused) {
    GraphicsContext c = ctx;
    c.opacity *= opacity;
    // The backdrop sits under the card's opacity, so it fades in and out with the card.
    drawBackdrop(c, view, 0.7);
    drawCardPanel(c, card.panel);
    for (const auto& block : card.blocks) drawParagraph(c, block.text, block.frame, LineAlign::center);
    drawButton(c, card.secondary);
    drawButton(c, card.primary);
    // Not set draws no ring; true rings the primary button and false the secondary.
    if (primaryFocused) drawFocusRing(c, *primaryFocused ? card.primary : card.secondary);
}

Rect peerDotsFrame(Size view, std::size_t peers) {
    // At most five dots are shown, however many peers there are.
    const double dots = static_cast<double>(std::min<std::size_t>(peers, 5));
    // Five points per dot, 4 between dots and 8 on each side. Example: 3 peers give 15 + 8 + 16 =
    // 39 wide and 21 high, inset 16 from the top right.
    const double width = dots * 5 + std::max(0.0, dots - 1) * 4 + 16;
    const double height = 5 + 16;
    return {view.width - 16 - width, 16, width, height};
}

void drawPeerDots(GraphicsContext& ctx, Size view, std::size_t peers) {
    // Nothing is drawn for zero peers, though peerDotsFrame would still return a 16-wide frame.
    if (peers == 0) return;
    const Rect frame = peerDotsFrame(view, peers);
    const Path capsule = Path::roundedRect(frame, frame.height / 2);
    // The ultra-thin material at 0.2: a frosted blur of the scene beneath, faintly tinted.
    GraphicsContext material = ctx;
    // Only the material is at 0.2; the dots below are drawn on ctx at its own opacity.
    material.opacity *= 0.2;
    material.fillBackdropBlur(capsule, 8);
    material.fill(capsule, Color::grey(0.12, 0.35));

    const Color green = Color::rgb(0.196, 0.843, 0.294, 0.6);
    const std::size_t n = std::min<std::size_t>(peers, 5);
    for (std::size_t i = 0; i < n; ++i) {
        // A step of 9 is one 5-point dot plus the 4-point gap, matching the frame's width formula.
        const double x = frame.x + 8 + static_cast<double>(i) * 9;
        ctx.fill(Path::ellipse({x, frame.y + 8, 5, 5}), green);
    }
}

std::string peerDotsLabel(std::size_t peers) {
    // Uses the uncapped count, so 7 peers read "7 nearby people sharing this moment" while five
    // dots show.
    return std::to_string(peers) + " nearby " + (peers == 1 ? "person" : "people") + " sharing this moment";
}

}  // namespace quelm
