#include "haiku/HaikuCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "canvas/Path.h"
#include "canvas/Shading.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"
#include "core/MainQueue.h"
#include "RunnerTest.h"
#include "../canvas/BidiReference.h"
#include "../canvas/CanvasTestSupport.h"
#include "haiku/HaikuOverlayView.h"
#include "haiku/LocalLanguageModel.h"
#include "haiku/StoredHaiku.h"

namespace quelm {
namespace {

constexpr Size kArea{1024, 768};

// A night sky with a few bright lights, one behind the card so the frosting shows.
void drawBackdrop(GraphicsContext ctx) {
    ctx.fill(Path::rect({0, 0, kArea.width, kArea.height}),
             Shading::linear({Color::rgb(0.05, 0.06, 0.16), Color::rgb(0.12, 0.05, 0.14)}, {0, 0}, {0, kArea.height}));
    const Point lights[] = {{180, 200}, {512, 640}, {470, 655}, {560, 628}, {820, 320}};
    for (Point p : lights) {
        ctx.fill(Path::disc(p, 4), Shading::color(Color::rgb(1.0, 0.85, 0.55)));
    }
}

Surface backdrop(double scale) {
    Surface surface(static_cast<int>(kArea.width * scale), static_cast<int>(kArea.height * scale), scale);
    drawBackdrop(surface.context());
    return surface;
}

// Summed difference of all channels over a rectangle in points.
double difference(const Surface& a, const Surface& b, Rect r) {
    double sum = 0;
    const double s = a.scale();
    for (int y = static_cast<int>(r.y * s); y < static_cast<int>((r.y + r.height) * s); ++y) {
        for (int x = static_cast<int>(r.x * s); x < static_cast<int>((r.x + r.width) * s); ++x) {
            const PremulColor p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
        }
    }
    return sum;
}

const std::string_view kHaiku = fallbackHaiku(SceneKind::cosmicDrift)[0];

TEST(HaikuCardTest, TheCardStandsAtTheBottomCenterAroundItsLines) {
    Surface surface = backdrop(1);
    const GraphicsContext ctx = surface.context();
    const Rect card = haikuCard::frame(ctx, kArea, kHaiku);
    EXPECT_NEAR(card.x + card.width / 2, kArea.width / 2, 1e-9);
    EXPECT_NEAR(card.y + card.height, kArea.height - 60, 1e-9);
    double widest = 0, lineHeight = 0;
    for (const char* line :
         {"Stars drift through the void", "Silent rivers of pale light", "Breathing with the dark"}) {
        const Size size = ctx.measure(Text(line, Font::serif(14, Weight::light)));
        widest = std::max(widest, size.width);
        lineHeight = size.height;
    }
    EXPECT_NEAR(card.width, widest + 80, 1e-9);  // the widest line and 40 points either side
    EXPECT_NEAR(card.height, 3 * lineHeight + 32, 1e-9);
}

// Each line break ends a line of the card, whichever character it is written with, and counts as
// one line towards what the card can show.
TEST(HaikuCardTest, EveryKindOfLineBreakEndsALine) {
    const GraphicsContext ctx;
    const std::vector<std::string> lines{"Soft rain on the roof", "A lantern hums", "The kettle", "Steam"};
    for (const std::string_view lineBreak : {"\n", "\r", "\r\n", "\u2028", "\u2029"}) {
        SCOPED_TRACE(::testing::PrintToString(lineBreak));
        std::string haiku = lines[0];
        for (std::size_t i = 1; i < lines.size(); ++i) haiku.append(lineBreak).append(lines[i]);
        EXPECT_EQ(haikuCard::layOut(ctx, kArea, haiku).lines, lines);
        std::string many;
        for (int i = 1; i <= 8; ++i) many.append(std::to_string(i)).append(lineBreak);
        const std::string six = many.substr(0, 6 * (1 + lineBreak.size()) - lineBreak.size());
        EXPECT_EQ(haikuCard::showable(many), six + std::string(haikuCard::ellipsis));
    }
}

TEST(HaikuCardTest, DrawsTheFrostedCardOnlyWhereItStandsAndOnlyWhenVisible) {
    for (double scale : {1.0, 2.0}) {
        const Surface plain = backdrop(scale);
        Surface drawn = backdrop(scale);
        GraphicsContext ctx = drawn.context();
        haikuCard::draw(ctx, kArea, kHaiku, 1);
        const Rect card = haikuCard::frame(ctx, kArea, kHaiku);
        if (scale == 1) {
            EXPECT_TRUE(testing::writePngFile(drawn, QUELM_HAIKU_OUTPUT_DIR "/haiku-card.png"));
        }

        // Nothing spills around the card: the blur stays inside its shape.
        const Rect around{card.x - 60, card.y - 60, card.width + 120, card.height + 120};
        EXPECT_GT(difference(drawn, plain, card), 50.0);
        EXPECT_EQ(difference(drawn, plain, {around.x, around.y, around.width, 58}), 0);
        EXPECT_EQ(difference(drawn, plain, {around.x, card.y + card.height + 2, around.width, 58}), 0);
        EXPECT_EQ(difference(drawn, plain, {around.x, card.y, 58, card.height}), 0);

        for (auto [haiku, opacity] : {std::pair{kHaiku, 0.0}, std::pair{std::string_view(), 1.0}}) {
            Surface none = backdrop(scale);
            GraphicsContext noneCtx = none.context();
            haikuCard::draw(noneCtx, kArea, haiku, opacity);
            EXPECT_EQ(difference(none, plain, around), 0);
        }
    }
}

TEST(HaikuCardTest, TheCardFadesWithItsOpacity) {
    const Surface plain = backdrop(1);
    double previous = 0;
    for (double opacity : {0.25, 0.5, 1.0}) {
        Surface drawn = backdrop(1);
        GraphicsContext ctx = drawn.context();
        haikuCard::draw(ctx, kArea, kHaiku, opacity);
        const double d = difference(drawn, plain, haikuCard::frame(ctx, kArea, kHaiku));
        EXPECT_GT(d, previous * 1.5) << opacity;
        previous = d;
    }
}

// The overlay draws its current haiku's card at its opacity of the moment, and nothing once hidden.
TEST(HaikuCardTest, TheOverlayDrawsItsCardAtTheMomentsOpacity) {
    ManualClock clock;
    ManualMainQueue queue(clock);
    HaikuOverlayView view(SceneKind::desertStarscape, clock, queue);  // no application here: stored haiku
    view.setShown(true);
    const Surface plain = backdrop(1);
    const auto render = [&](double now) {
        Surface s = backdrop(1);
        GraphicsContext ctx = s.context();
        view.draw(ctx, kArea, now);
        return s;
    };
    EXPECT_EQ(difference(render(0), plain, {0, 0, kArea.width, kArea.height}), 0);
    EXPECT_FALSE(view.cardFrame(GraphicsContext(), kArea).has_value());

    queue.advance(1.5);
    for (int i = 0; i < 2000 && view.awaitingAnswer(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.advance(HaikuOverlayView::answerPollInterval);
    ASSERT_FALSE(view.currentHaiku().empty());
    Surface expected = backdrop(1);
    GraphicsContext expectedCtx = expected.context();
    haikuCard::draw(expectedCtx, kArea, view.currentHaiku(), view.opacity(2.5));
    EXPECT_EQ(difference(render(2.5), expected, {0, 0, kArea.width, kArea.height}), 0);
    const auto frame = view.cardFrame(expectedCtx, kArea);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->y + frame->height, kArea.height - 60);

    view.setShown(false);
    EXPECT_EQ(difference(render(2.5), plain, {0, 0, kArea.width, kArea.height}), 0);
}

Font cardFont() { return Font::serif(14, Weight::light); }

// The window's sizes, the smallest it takes to a large screen's, and an area smaller still.
constexpr Size kAreas[] = {{320, 240}, {800, 600}, {1024, 768}, {1920, 1080}, {3840, 2160}};

// Every stored haiku is laid out as it always was: its three lines as written, the card as wide as
// the widest and 40 points either side, three lines high and 16 points above and below, at the
// bottom center, in every window.
TEST(HaikuCardTest, EveryStoredHaikuKeepsItsLayout) {
    const GraphicsContext ctx;
    for (Size area : {Size{800, 600}, Size{1024, 768}, Size{1920, 1080}, Size{3840, 2160}}) {
        for (SceneKind scene : SceneKind::allCases()) {
            for (std::string_view haiku : fallbackHaiku(scene)) {
                SCOPED_TRACE(std::string(haiku));
                const haikuCard::Layout layout = haikuCard::layOut(ctx, area, haiku);
                std::vector<std::string> written;
                double widest = 0, lineHeight = 0;
                for (std::string_view line : haikuLines(haiku)) {
                    written.emplace_back(line);
                    const Size size = ctx.measure(Text(written.back(), cardFont()));
                    widest = std::max(widest, size.width);
                    lineHeight = std::max(lineHeight, size.height);
                }
                EXPECT_EQ(layout.lines, written);
                EXPECT_EQ(layout.lineHeight, lineHeight);
                const double width = widest + 80, height = 3 * lineHeight + 32;
                EXPECT_EQ(layout.card, (Rect{(area.width - width) / 2, area.height - 60 - height, width, height}));
            }
        }
    }
}

// One line of words of `bytes` bytes.
std::string longLine(std::size_t bytes) {
    const std::string words = "soft rain on the glass lanterns drift over still water the quiet night keeps its light ";
    std::string line;
    while (line.size() < bytes) line += words;
    line.resize(bytes);
    return line;
}

std::string shortLines(int count) {
    std::string text = "Short line number 1";
    for (int i = 2; i <= count; ++i) {
        text += "\nShort line number ";
        text += std::to_string(i);
    }
    return text;
}

const std::string kQuietLine =
    "\u9759\u304b\u306a\u591c\u306e\u96e8\u304c\u7a93\u3092\u512a\u3057\u304f\u53e9\u304d"
    "\u3001\u6696\u304b\u3044\u706f\u308a\u306e\u4e2d\u3067\u732b\u304c\u4e38\u304f\u306a"
    "\u3063\u3066\u7720\u3063\u3066\u3044\u308b\u5c0f\u3055\u306a\u5bb6\u306e\u7269\u8a9e";

struct ReplyCase {
    const char* name;
    std::string reply;
    // The lines in a 1024 x 768 window; for a cut text, the lines before the last, which ends in "…".
    std::vector<std::string> lines;
    bool cut = false;
};

std::vector<ReplyCase> replyCases() {
    const std::string line = longLine(14800);
    return {
        {"a 14.8 KB line", line, {}, true},
        {"sixty short lines",
         shortLines(60),
         {"Short line number 1", "Short line number 2", "Short line number 3", "Short line number 4",
          "Short line number 5", "Short line number 6\u2026"},
         true},
        {"a reasoning block",
         "<think>\nThe user wants a haiku about a night train. Five, seven, five.\n</think>\n\nMoonlit fields roll "
         "by\nWarm windows hum through the dark\nThe train rocks us home",
         {"Moonlit fields roll by", "Warm windows hum through the dark", "The train rocks us home"}},
        {"escape sequences",
         "\x1b[31mStars drift through the void\x1b[0m\n\x1b]0;title\x07Silent rivers of \x1b[1;33mpale\x1b[0m "
         "light\nBreathing with the dark\x1b[K",
         {"Stars drift through the void", "Silent rivers of pale light", "Breathing with the dark"}},
        {"tabs",
         "Soft\train\ton the glass\nGreen\tleaves lean toward the steam\nThe old pipes\tsing low",
         {"Soft rain on the glass", "Green leaves lean toward the steam", "The old pipes sing low"}},
        {"CJK", kQuietLine + "\n\u53e4\u6c60\u3084\n\u86d9\u98db\u3073\u8fbc\u3080\u6c34\u306e\u97f3", {}, false},
    };
}

// A card of at most maxLines lines inside the area, at its bottom margin, each line no wider than the
// card's text.
void expectACardInside(const GraphicsContext& ctx, Size area, const haikuCard::Layout& layout) {
    EXPECT_LE(layout.lines.size(), haikuCard::maxLines);
    const Rect card = layout.card;
    EXPECT_GE(card.x, 0);
    EXPECT_LE(card.maxX(), area.width);
    EXPECT_GE(card.y, 0);
    EXPECT_EQ(card.maxY(), area.height - 60);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const Text line = haikuCard::lineText(layout, i);
        EXPECT_EQ(line.font, cardFont());
        EXPECT_LE(ctx.measure(line).width, std::min(480.0, card.width - 80 + 1e-9)) << layout.lines[i];
    }
}

// The card of each reply as the session, the overlay and the card make it, from a runner on a
// loopback port.
class HaikuCardRepliesTest : public testing::RunnerTest {
protected:
    // The haiku the overlay puts on its card for `reply`.
    std::string shownFor(const std::string& reply) {
        server.route("/v1/chat/completions", {.body = testing::chatReply(QString::fromStdString(reply))});
        ManualClock clock;
        ManualMainQueue queue(clock);
        const LocalLanguageModel runner{server.url(), "first"};
        HaikuOverlayView view(SceneKind::nightTrain, clock, queue,
                              [runner] { return makeLocalLanguageModelSession(runner); });
        view.setShown(true);
        queue.advance(HaikuOverlayView::fetchDelay);
        for (int i = 0; i < 2000 && view.awaitingAnswer(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue.advance(HaikuOverlayView::answerPollInterval);
        EXPECT_EQ(view.opacity(clock.now() + 2), 1);  // the model's own haiku, fading in
        return view.currentHaiku();
    }
};

TEST_F(HaikuCardRepliesTest, AnyReplyIsWrappedAndCutToFitItsCardInsideTheWindow) {
    const GraphicsContext ctx;
    for (const ReplyCase& c : replyCases()) {
        SCOPED_TRACE(c.name);
        const std::string shown = shownFor(c.reply);
        // However long the reply, the window's thread is handed no more than the card can show.
        EXPECT_LE(shown.size(), 4 * haikuCard::maxCharacters + haikuCard::ellipsis.size());

        for (Size area : kAreas) {
            SCOPED_TRACE(std::to_string(area.width) + "x" + std::to_string(area.height));
            const haikuCard::Layout layout = haikuCard::layOut(ctx, area, shown);
            ASSERT_FALSE(layout.lines.empty());
            expectACardInside(ctx, area, layout);
            for (const std::string& line : layout.lines) {
                for (const char* left : {"\x1b", "\t", "[31m", "think>"}) EXPECT_EQ(line.find(left), std::string::npos);
            }
            EXPECT_EQ(layout.lines.back().ends_with(haikuCard::ellipsis), c.cut) << layout.lines.back();
        }

        const haikuCard::Layout layout = haikuCard::layOut(ctx, kArea, shown);
        if (!c.lines.empty()) {
            EXPECT_EQ(layout.lines, c.lines);
        }
        // What is shown is the reply's own text, in order, only broken into lines.
        std::string joined;
        for (const std::string& line : layout.lines) joined += line;
        if (c.cut) joined.resize(joined.size() - haikuCard::ellipsis.size());
        std::string reply = shown;
        std::erase_if(reply, [](char ch) { return ch == ' ' || ch == '\n'; });
        std::erase_if(joined, [](char ch) { return ch == ' '; });
        EXPECT_TRUE(reply.starts_with(joined)) << joined;
    }
}

// The card of a long reply draws nothing outside its frame: no line runs off it.
TEST_F(HaikuCardRepliesTest, ALongReplysCardDrawsNothingOutsideItsFrame) {
    const std::string shown = shownFor(longLine(14800) + "\n" + shortLines(60));
    const Surface plain = backdrop(1);
    Surface drawn = backdrop(1);
    GraphicsContext ctx = drawn.context();
    haikuCard::draw(ctx, kArea, shown, 1);
    const Rect card = haikuCard::frame(ctx, kArea, shown);
    EXPECT_GT(difference(drawn, plain, card), 50.0);
    EXPECT_EQ(difference(drawn, plain, {0, 0, kArea.width, card.y - 1}), 0);
    EXPECT_EQ(difference(drawn, plain, {0, card.y, card.x - 1, card.height}), 0);
    EXPECT_EQ(difference(drawn, plain, {card.maxX() + 1, card.y, kArea.width - card.maxX() - 1, card.height}), 0);
    EXPECT_TRUE(testing::writePngFile(drawn, QUELM_HAIKU_OUTPUT_DIR "/haiku-card-long-reply.png"));
}

// Text ink as alpha, on a transparent surface the size of the window.
struct Ink {
    int width = 0;
    int height = 0;
    std::vector<float> alpha;
    float at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * width + x]; }
};

Ink alphaOf(const Surface& s) {
    Ink ink{s.width(), s.height(), {}};
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) ink.alpha.push_back(s.pixel(x, y).a);
    return ink;
}

// The ink of the card's text alone: the card drawn on nothing, less its bare material.
Ink cardTextInk(const haikuCard::Layout& layout) {
    Surface withText(static_cast<int>(kArea.width), static_cast<int>(kArea.height));
    Surface bare = withText;
    GraphicsContext ctx = withText.context();
    haikuCard::draw(ctx, layout, 1);
    haikuCard::Layout empty = layout;
    for (std::string& line : empty.lines) line.clear();
    GraphicsContext bareCtx = bare.context();
    haikuCard::draw(bareCtx, empty, 1);
    Ink ink = alphaOf(withText);
    const Ink material = alphaOf(bare);
    for (std::size_t i = 0; i < ink.alpha.size(); ++i)
        ink.alpha[i] = material.alpha[i] < 1 ? (ink.alpha[i] - material.alpha[i]) / (1 - material.alpha[i]) : 0;
    return ink;
}

// Where a piece of a line, drawn alone in the card's font and colour, shows in the card's ink along the
// line at `centerY`: its left edge, and how much of its ink is not matched there.
struct Found {
    int x = -1;
    double mismatch = 1;
};

// The piece drawn alone at a quarter-pixel phase, its ink matched at each place along the line.
Found findAtPhase(const Ink& card, const std::string& piece, double centerY, int phase) {
    Surface alone(static_cast<int>(kArea.width), static_cast<int>(kArea.height));
    alone.context().draw(Text(piece, cardFont()).colored(Color::white().opacity(haikuCard::textOpacity)),
                         {kArea.width / 2 + phase / 4.0, centerY}, Anchor::center);
    const Ink ink = alphaOf(alone);
    int x0 = ink.width, x1 = 0, y0 = ink.height, y1 = 0;
    double total = 0;
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.at(x, y) > 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                total += ink.at(x, y);
            }
    Found best;
    double bestSum = 1e300;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int left = 0; left + (x1 - x0) <= card.width; ++left) {
            double sum = 0;
            for (int y = y0; y < y1 && sum < bestSum; ++y)
                for (int x = x0; x < x1; ++x) sum += std::abs(ink.at(x, y) - card.at(left + x - x0, y + dy));
            if (sum < bestSum) bestSum = sum, best.x = left;
        }
    }
    best.mismatch = bestSum / total;
    return best;
}

Found find(const Ink& card, const std::string& piece, double centerY) {
    Found best;
    for (int phase = 0; phase < 4; ++phase) {
        const Found found = findAtPhase(card, piece, centerY, phase);
        if (found.mismatch < best.mismatch) best = found;
    }
    return best;
}

double lineCenterY(const haikuCard::Layout& layout, std::size_t line) {
    return layout.card.y + haikuCard::verticalPadding + layout.lineHeight * (static_cast<double>(line) + 0.5);
}

// Text from left to right in pieces found one after another along a line of the card.
void expectInOrder(const haikuCard::Layout& layout, std::size_t line, const std::vector<std::string>& pieces) {
    const Ink ink = cardTextInk(layout);
    int previous = -1;
    for (const std::string& piece : pieces) {
        const Found found = find(ink, piece, lineCenterY(layout, line));
        EXPECT_LT(found.mismatch, 0.35) << piece;
        EXPECT_GT(found.x, previous) << piece << " is shown left of what stands before it";
        previous = found.x;
    }
}

// Replies mixing right-to-left and left-to-right text, with numbers, times and brackets, and the
// words each line shows from left to right (numbers and brackets may take the font of the letters
// before them: they are not looked for alone).
TEST(HaikuCardTest, MixedDirectionRepliesAreShownInTheirVisualOrder) {
    struct Case {
        std::string reply;
        std::vector<std::vector<std::string>> lines;
    };
    const Case cases[] = {
        {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD 2024",
         {{"\u05E2\u05D5\u05DC\u05DD", "\u05E9\u05DC\u05D5\u05DD"}}},
        {"\u05D4\u05E9\u05E2\u05D4 12:30 (\u05D1\u05D1\u05D5\u05E7\u05E8)",
         {{"\u05D1\u05D1\u05D5\u05E7\u05E8", "\u05D4\u05E9\u05E2\u05D4"}}},
        {"\u0645\u0631\u062D\u0628\u0627 [\u0663 \u0646\u0642\u0627\u0637] 2024",
         {{"\u0646\u0642\u0627\u0637", "\u0645\u0631\u062D\u0628\u0627"}}},
        {"Quelm \u05D0\u05D5\u05DE\u05E8 \u05E9\u05DC\u05D5\u05DD 3.1\n\u05D1\u05D5\u05E7\u05E8 Quelm",
         {{"Quelm", "\u05E9\u05DC\u05D5\u05DD", "\u05D0\u05D5\u05DE\u05E8"}, {"Quelm", "\u05D1\u05D5\u05E7\u05E8"}}},
    };
    const GraphicsContext ctx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const haikuCard::Layout layout = haikuCard::layOut(ctx, kArea, c.reply);
        ASSERT_EQ(layout.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) expectInOrder(layout, i, c.lines[i]);
    }
}

// A right-to-left paragraph broken into lines keeps its direction on each: a line that begins with a
// Latin word still shows it at its right end.
TEST(HaikuCardTest, AWrappedRightToLeftParagraphKeepsItsDirectionOnEveryLine) {
    std::string reply;
    for (int i = 0; i < 12; ++i) reply += "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ";
    reply +=
        "Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm Quelm "
        "\u05D1\u05D5\u05E7\u05E8";
    const haikuCard::Layout layout = haikuCard::layOut(GraphicsContext(), kArea, reply);
    ASSERT_GE(layout.lines.size(), 2u);
    const std::size_t last = layout.lines.size() - 1;
    ASSERT_TRUE(layout.lines[last].starts_with("Quelm")) << layout.lines[last];
    expectInOrder(layout, last, {"\u05D1\u05D5\u05E7\u05E8", "Quelm"});
}

// Where a line of a card begins in its paragraph of `reply`, in characters.
struct LineInParagraph {
    std::u32string paragraph;
    std::size_t start = 0;
};

// Each line of a card found in `reply` by its text: the paragraphs in turn, each line after the one
// before it. A line cut with an ellipsis ends its paragraph as shown.
std::vector<LineInParagraph> linesInParagraphs(const std::string& reply, const haikuCard::Layout& layout) {
    std::vector<LineInParagraph> found;
    const std::vector<std::string_view> paragraphs = haikuLines(reply);
    std::size_t paragraph = 0, from = 0;
    for (const std::string& line : layout.lines) {
        const bool cut = line.ends_with(haikuCard::ellipsis);
        const std::string_view stem =
            std::string_view(line).substr(0, line.size() - (cut ? haikuCard::ellipsis.size() : 0));
        std::size_t at = std::string_view::npos;
        while (paragraph < paragraphs.size() && (at = paragraphs[paragraph].find(stem, from)) == std::string_view::npos)
            ++paragraph, from = 0;
        if (paragraph == paragraphs.size()) {
            ADD_FAILURE() << line << " is not in the reply";
            return found;
        }
        const std::string_view text = paragraphs[paragraph];
        const std::string shown = cut ? std::string(text.substr(0, at)) + line : std::string(text);
        found.push_back({decodeUtf8(shown), decodeUtf8(text.substr(0, at)).size()});
        from = at + line.size();
    }
    return found;
}

// Wrapped paragraphs of both directions: each line of the card is shown in the order its whole
// paragraph's levels, cut at the line's ends, give it, so that a comma, a full stop, a number or a
// bracket at a break, a Latin word at a line's end, or an isolate or embedding across a break, stands
// where the paragraph puts it.
TEST(HaikuCardTest, EachWrappedLineIsOrderedByItsWholeParagraph) {
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD", olam = "\u05E2\u05D5\u05DC\u05DD",
                      boker = "\u05D1\u05D5\u05E7\u05E8", marhaba = "\u0645\u0631\u062D\u0628\u0627";
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string replies[] = {
        repeated(shalom + ", Quelm, Quelm, " + olam + ", Quelm. " + boker + ", ", 5),
        "Quelm " + repeated(shalom + ", " + olam + ". " + boker + ", night, ", 5),
        repeated(marhaba + " 12-34, [\u0663 " + marhaba + "] (Quelm) 2024. ", 4),
        shalom + " " + olam + ".\nQuelm " + shalom + " (" + repeated(olam + " ", 16) + ") Quelm.",
        "Quelm says \u2067" + repeated("Quelm " + shalom + ", ", 8) + "\u2069 ends.",
        "Quelm \u202B" + repeated(olam + " Quelm, ", 8) + "\u202C 12, " + boker + ".",
    };
    const GraphicsContext ctx;
    for (const std::string& reply : replies)
        for (double width : {300.0, 340.0, 380.0, 420.0}) {
            SCOPED_TRACE(reply + " " + std::to_string(width));
            const haikuCard::Layout layout = haikuCard::layOut(ctx, {width, 768}, reply);
            ASSERT_GE(layout.lines.size(), 3u);
            const std::vector<LineInParagraph> found = linesInParagraphs(reply, layout);
            ASSERT_EQ(found.size(), layout.lines.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                const bidiReference::Levels levels = bidiReference::resolvedOver(found[i].paragraph);
                const std::size_t length = decodeUtf8(layout.lines[i]).size();
                EXPECT_EQ(visualOrder(haikuCard::lineText(layout, i)),
                          bidiReference::lineOrder(found[i].paragraph, levels, found[i].start, length))
                    << layout.lines[i];
            }
        }
}

// What the card draws follows its paragraph too: the last line of a right-to-left isolate that
// began lines before is shown right to left.
TEST(HaikuCardTest, AnIsolateAcrossABreakOrdersTheLinesItReaches) {
    std::string reply = "Quelm says \u2067";
    for (int i = 0; i < 12; ++i) reply += "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ";
    reply += "Lorem \u05D1\u05D5\u05E7\u05E8\u2069 ends.";
    const haikuCard::Layout layout = haikuCard::layOut(GraphicsContext(), kArea, reply);
    ASSERT_GE(layout.lines.size(), 2u);
    const std::size_t last = layout.lines.size() - 1;
    ASSERT_NE(layout.lines[last].find("Lorem \u05D1"), std::string::npos) << layout.lines[last];
    expectInOrder(layout, last, {"\u05D1\u05D5\u05E7\u05E8", "Lorem", "ends."});
}

// Width of the ink of a piece drawn alone, in pixels.
double inkWidth(const std::string& piece) {
    Surface alone(200, 100);
    alone.context().draw(Text(piece, cardFont()), {100, 50}, Anchor::center);
    int x0 = 200, x1 = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (alone.pixel(x, y).a > 0.05) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
    return x1 - x0;
}

// Letters with combining marks that have no precomposed form, and a Hebrew word with its points: each
// mark is drawn, from the font of its letter, over or under it.
TEST(HaikuCardTest, CombiningMarksAreDrawnOnTheirLetters) {
    const std::pair<const char*, const char*> clusters[] = {
        {"z\u0308", "z"},       {"q\u0307", "q"},           {"a\u0323\u0300", "a"},
        {"o\u0323\u0300", "o"}, {"\u05E9\u05B8", "\u05E9"}, {"\u05D5\u05B9", "\u05D5"},
    };
    const GraphicsContext ctx;
    for (auto [cluster, letter] : clusters) {
        SCOPED_TRACE(cluster);
        const haikuCard::Layout layout = haikuCard::layOut(ctx, kArea, cluster);
        ASSERT_EQ(layout.lines, std::vector<std::string>{cluster});
        EXPECT_EQ(TextEngine::shared().layout(cluster, cardFont())->missingCharacters, 0);
        EXPECT_LE(inkWidth(cluster), inkWidth(letter) + 5);  // no box beside it, no mark off to a side
        const Found found = find(cardTextInk(layout), cluster, lineCenterY(layout, 0));
        EXPECT_LT(found.mismatch, 0.35);
    }
}

// Zalgo text and one letter with 1,500 marks: the card is cut to fit as for a long word, and stays
// inside the window, nothing of its text drawn outside it, at every size.
TEST(HaikuCardTest, StackedMarksStayInsideTheCardAtEverySize) {
    std::string zalgo;
    const char* marks[] = {"\u0300", "\u0316", "\u0337", "\u0345", "\u0489", "\u0301", "\u0323", "\u035C"};
    for (const char* word : {"quiet", "pond", "frog", "leaps", "in", "the", "moonlight", "stirs"}) {
        for (const char* letter = word; *letter; ++letter) {
            zalgo += *letter;
            for (int k = 0; k < 12; ++k) zalgo += marks[(k + *letter) % 8];
        }
        zalgo += ' ';
    }
    std::string tower = "a";
    for (int k = 0; k < 1500; ++k) tower += k % 2 ? "\u0301" : "\u0300";
    std::string boxed = "a";
    for (int k = 0; k < 1500; ++k) boxed += "\u1AC1";  // a mark no installed font has: each a box, with width
    for (const auto& [name, reply] :
         {std::pair{"zalgo", zalgo}, std::pair{"tower", tower}, std::pair{"boxed", boxed}}) {
        SCOPED_TRACE(name);
        for (Size area : kAreas) {
            SCOPED_TRACE(std::to_string(area.width) + "x" + std::to_string(area.height));
            Surface drawn(static_cast<int>(area.width), static_cast<int>(area.height));
            GraphicsContext ctx = drawn.context();
            const haikuCard::Layout layout = haikuCard::layOut(ctx, area, reply);
            ASSERT_FALSE(layout.lines.empty());
            expectACardInside(ctx, area, layout);
            const Rect card = layout.card;
            haikuCard::draw(ctx, layout, 1);
            double outside = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (!Rect{card.x - 1, card.y - 1, card.width + 2, card.height + 2}.contains({x + 0.5, y + 0.5}))
                        outside += drawn.pixel(x, y).a;
            EXPECT_EQ(outside, 0);
        }
        Surface picture(800, 600);
        GraphicsContext ctx = picture.context();
        drawBackdrop(ctx);
        haikuCard::draw(ctx, Size{800, 600}, reply, 1);
        EXPECT_TRUE(
            testing::writePngFile(picture, QUELM_HAIKU_OUTPUT_DIR "/haiku-card-" + std::string(name) + "-800x600.png"));
    }
}

// Pixels of the card's rectangle drawn in another colour than white: the text and material are white.
int colourfulPixels(const haikuCard::Layout& layout) {
    Surface drawn(static_cast<int>(kArea.width), static_cast<int>(kArea.height));
    GraphicsContext ctx = drawn.context();
    haikuCard::draw(ctx, layout, 1);
    int count = 0;
    for (int y = static_cast<int>(layout.card.y); y < static_cast<int>(layout.card.maxY()); ++y)
        for (int x = static_cast<int>(layout.card.x); x < static_cast<int>(layout.card.maxX()); ++x) {
            const PremulColor p = drawn.pixel(x, y);
            if (std::max({std::abs(p.r - p.a), std::abs(p.g - p.a), std::abs(p.b - p.a)}) > 0.03f) ++count;
        }
    return count;
}

// A ZWJ family, a skin tone, flags and a keycap are one colour picture each, as wide as any emoji.
TEST(HaikuCardTest, EmojiSequencesAreOneColourPictureEach) {
    const GraphicsContext ctx;
    const double oneEmoji = haikuCard::layOut(ctx, kArea, "\U0001F600").card.width;
    for (const char* sequence :
         {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "\U0001F44B\U0001F3FD", "\U0001F1EF\U0001F1F5",
          "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", "\u2764\uFE0F", "1\uFE0F\u20E3"}) {
        SCOPED_TRACE(sequence);
        const haikuCard::Layout layout = haikuCard::layOut(ctx, kArea, sequence);
        ASSERT_EQ(layout.lines.size(), 1u);
        EXPECT_NEAR(layout.card.width, oneEmoji, 1e-9);
        EXPECT_EQ(TextEngine::shared().layout(sequence, cardFont())->missingCharacters, 0);
        EXPECT_GT(colourfulPixels(layout), 20);
    }
}

}  // namespace
}  // namespace quelm
