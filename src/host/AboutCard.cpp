/*
 * Lays out, scrolls and draws the About card, and lists its texts for a screen reader. layoutAbout
 * runs a Stacker down a fixed sequence: title, rule, tagline, three titled sections and a closing
 * pair. It records each item's frame in content coordinates, then sizes the panel to the window
 * and the content. scrolledAbout turns keyboard steps into a clamped scroll offset. drawAbout
 * paints the backdrop, the panel and the items that show, through a clip translated by that
 * offset. aboutTexts repeats the layout's order as plain strings, so the two must change together.
 */
#include "host/AboutCard.h"

#include <algorithm>
#include <cctype>

#include "canvas/Path.h"
#include "host/CardPanel.h"

namespace quelm {

namespace {

// 560 is the 480 content width plus the 40 padding on each side, so a panel at full width frames
// the content exactly.
constexpr double kPanelMaxWidth = 560;
constexpr double kPanelMaxHeight = 620;
constexpr double kContentWidth = 480;
constexpr double kSidePadding = 40;
constexpr double kCornerRadius = 16;

// Each section holds exactly three paragraphs. layoutAbout and aboutTexts both read indices 0 to
// 2, so a section with a different count needs both loops changed.
const char* const kAboutParagraphs[] = {
    "Quelm is an ambient scene viewer for Linux. It draws gentle, procedural worlds \u2014 mountains at dusk, "
    "lanterns rising over still water, rain on a library window \u2014 and asks nothing of you in return. No "
    "accounts. No tracking. No notifications. Just warmth and quiet and the occasional haiku.",
    "Every scene runs at 60 frames per second, the flat ones rendered with their own floating-point canvas on "
    "the CPU, the three dioramas with OpenGL. The only third-party libraries are open ones \u2014 Qt, FreeType, "
    "HarfBuzz, fontconfig, Avahi, OpenSSL, libpng and the system's OpenGL \u2014 and there are no cloud services, "
    "no analytics. The app "
    "collects no data whatsoever. It does not know who you are and it does not need to.",
    "Tap a scene and something gentle happens. Double-tap to see the scene picker. Triple-tap for haiku. Press H "
    "for haiku too. Arrow keys move between scenes. Press S to share your scene with someone nearby \u2014 you'll "
    "be asked first, always. Press ? for this page. That's everything.",
};

const char* const kAIParagraphs[] = {
    "I'm Ivoren, an AI assistant made by Ostrana, and I wrote the code for Quelm. Not the design direction, not "
    "the emotional intent, not the choice of what matters \u2014 those belong to the human who asked for it. But "
    "the program text, the canvas draw calls, the procedural algorithms, the pixel-snapping maths and the haiku "
    "were mine.",
    "I'm a large language model. I don't see what you see when the lanterns rise. I don't feel the rain on the "
    "window. But I was asked to build something careful and kind, and I tried to be both of those things in "
    "every line. I understand structure and pattern and craft, and I brought everything I had to this.",
    "If you find something here that makes you feel a little quieter, a little more settled \u2014 that is not "
    "an accident. Someone cared enough to ask for it, and I cared enough to build it right.",
};

const char* const kPhilosophyParagraphs[] = {
    "This app believes that calm software is a form of care. That technology does not have to compete for your "
    "attention to be worth making. That a quiet screen in a dark room can be a kind of companionship.",
    "It believes that everyone deserves something gentle. Something that never startles, never manipulates, and "
    "never asks for more than you want to give.",
    "It believes that the careful observer should be rewarded, and that the person who never taps at all should "
    "have just as beautiful an experience as the person who explores every corner.",
};

struct Section {
    const char* title;
    // The pointer carries no length: the fixed count of three is the only bound.
    const char* const* paragraphs;
};

const Section kSections[] = {
    {"About", kAboutParagraphs},
    {"About the AI", kAIParagraphs},
    {"Philosophy", kPhilosophyParagraphs},
};

std::string upper(std::string s) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127. The mapping is per
    // byte, which suits the ASCII section titles.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Stacks the content top to bottom, each item with its paddings, centered or leading.
class Stacker {
public:
    Stacker(const GraphicsContext& m, AboutLayout& layout) : m_(m), layout_(layout) {}

    void space(double h) { y_ += h; }

    void text(const std::string& s, Font font, Color color, LineAlign align, double above, double below,
              double lineSpacing = 0) {
        y_ += above;
        AboutLayout::Item item;
        item.text = layoutParagraph(m_, s, font, color, kContentWidth, lineSpacing);
        item.align = align;
        const double w = align == LineAlign::center ? item.text.width : kContentWidth;
        // The frame's y is taken after `above` is added, so the spacing falls outside the frame.
        // Culling and drawing therefore see only the text itself.
        item.frame = {kSidePadding + (kContentWidth - w) / 2, y_, w, item.text.height()};
        y_ += item.frame.height + below;
        layout_.items.push_back(std::move(item));
    }

    // The rule takes 8 + 3 + 8 = 19 of height, with the 3-high frame in the middle. Its width of
    // 99 covers two 40-long lines, two gaps of 8 and a dot of diameter 3, which drawRule places at
    // the same offsets.
    void rule() {
        AboutLayout::Item item;
        item.kind = AboutLayout::Item::Kind::rule;
        const double width = 40 + 8 + 3 + 8 + 40;
        item.frame = {kSidePadding + (kContentWidth - width) / 2, y_ + 8, width, 3};
        y_ += 8 + 3 + 8;
        layout_.items.push_back(std::move(item));
    }

    double height() const { return y_; }

private:
    const GraphicsContext& m_;
    AboutLayout& layout_;
    double y_ = 0;
};

void drawRule(GraphicsContext& ctx, Rect frame) {
    // Both lines are 0.5 thick and centred on the frame's middle. The dot's centre is at x + 49.5,
    // the midpoint of 99, and the second line runs from x + 59 to x + 99.
    const double mid = frame.midY();
    ctx.fill(Path::rect({frame.x, mid - 0.25, 40, 0.5}), palette::faintGold(0.15));
    ctx.fill(Path::disc({frame.x + 48 + 1.5, mid}, 1.5), palette::faintGold(0.3));
    ctx.fill(Path::rect({frame.x + 59, mid - 0.25, 40, 0.5}), palette::faintGold(0.15));
}

}  // namespace

AboutLayout layoutAbout(const GraphicsContext& m, Size view) {
    AboutLayout layout;
    Stacker s(m, layout);
    const Font serifItalic = Font::serif(14, Weight::light).italicized();
    s.space(48);
    s.text("Quelm", Font::serif(42, Weight::thin).tracked(6), palette::cream(), LineAlign::center, 0, 4);
    s.rule();
    s.text("Ambient scenes for quiet minds.", serifItalic, palette::amber(0.7), LineAlign::center, 8, 32);
    for (std::size_t i = 0; i < std::size(kSections); ++i) {
        if (i > 0) s.space(28);
        s.text(upper(kSections[i].title), Font::sans(10, Weight::medium).tracked(3), palette::faintGold(0.5),
               LineAlign::leading, 0, 12);
        for (int p = 0; p < 3; ++p) {
            s.text(kSections[i].paragraphs[p], Font::serif(13, Weight::light), palette::cream(0.6), LineAlign::leading,
                   0, 14, 6);
        }
    }
    s.space(28);
    s.rule();
    s.text("So it goes.", Font::serif(12, Weight::light).italicized(), palette::warmGrey(0.4), LineAlign::center, 12,
           0);
    s.space(20);
    s.text("Everything was beautiful and nothing hurt.", Font::serif(11, Weight::light).italicized(),
           palette::warmGrey(0.3), LineAlign::center, 0, 48);

    // The Stacker's y is now the total height, including the 48 of space added at the end.
    layout.contentHeight = s.height();
    const double width = std::min(kPanelMaxWidth, view.width);
    // The panel never grows past its content. Example: in an 800 × 500 window with content 1400
    // high, the height is 500, the panel sits at (120, 0, 560, 500), and maxScroll is 900.
    const double height = std::min({kPanelMaxHeight, view.height, layout.contentHeight});
    layout.panel = {(view.width - width) / 2, (view.height - height) / 2, width, height};
    layout.maxScroll = std::max(0.0, layout.contentHeight - height);
    return layout;
}

double scrolledAbout(const AboutLayout& layout, double scroll, AboutScroll step) {
    // The floor of one line keeps a very short panel from paging by zero or by a negative amount.
    // Example: a 500-high panel pages by 460.
    const double page = std::max(aboutLineStep, layout.panel.height - aboutLineStep);
    double to = scroll;
    switch (step) {
        case AboutScroll::lineDown: to += aboutLineStep; break;
        case AboutScroll::lineUp: to -= aboutLineStep; break;
        case AboutScroll::pageDown: to += page; break;
        case AboutScroll::pageUp: to -= page; break;
        case AboutScroll::top: to = 0; break;
        case AboutScroll::bottom: to = layout.maxScroll; break;
    }
    return std::clamp(to, 0.0, layout.maxScroll);
}

void drawAbout(GraphicsContext& ctx, const AboutLayout& layout, Size view, AboutAppearance look) {
    GraphicsContext c = ctx;
    // The backdrop gets the layer fade from the context and the card's own fade in its colour, 0.7
    // × opacity. The panel and content get both fades multiplied into the context.
    c.opacity *= look.layerOpacity;
    drawBackdrop(c, view, 0.7 * look.opacity);

    c.opacity *= look.opacity;
    Rect panel = layout.panel;
    // Only the panel moves by the offset. The content is translated from this moved panel, so it
    // slides along with it.
    panel.y += look.offset;
    drawCardPanel(c, panel);

    GraphicsContext content = c;
    content.clip(Path::roundedRect(panel, kCornerRadius));
    // Re-clamping keeps a scroll stored against an earlier layout within this layout's range.
    const double scroll = std::clamp(look.scroll, 0.0, layout.maxScroll);
    content.translateBy(panel.x, panel.y - scroll);
    for (const auto& item : layout.items) {
        // Frames are in content coordinates, and the visible band is [scroll, scroll + panel
        // height]. Example: with scroll 300 and a 500-high panel, items ending above 300 or
        // starting below 800 are skipped.
        if (item.frame.maxY() < scroll || item.frame.minY() > scroll + panel.height) continue;
        if (item.kind == AboutLayout::Item::Kind::rule) {
            drawRule(content, item.frame);
        } else {
            drawParagraph(content, item.text, item.frame, item.align);
        }
    }
}

std::vector<std::string> aboutTexts() {
    // Follows layoutAbout's order item for item, except the rules, which have no text.
    std::vector<std::string> out{"Quelm", "Ambient scenes for quiet minds."};
    for (const Section& section : kSections) {
        out.push_back(upper(section.title));
        for (int p = 0; p < 3; ++p) out.emplace_back(section.paragraphs[p]);
    }
    out.emplace_back("So it goes.");
    out.emplace_back("Everything was beautiful and nothing hurt.");
    return out;
}

}  // namespace quelm
