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
#include "core/MainQueue.h"
#include "haiku/HaikuOverlayView.h"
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

TEST(HaikuCardTest, DrawsTheFrostedCardOnlyWhereItStandsAndOnlyWhenVisible) {
    for (double scale : {1.0, 2.0}) {
        const Surface plain = backdrop(scale);
        Surface drawn = backdrop(scale);
        GraphicsContext ctx = drawn.context();
        haikuCard::draw(ctx, kArea, kHaiku, 1);
        const Rect card = haikuCard::frame(ctx, kArea, kHaiku);
        if (scale == 1) {
            EXPECT_TRUE(writePng(drawn, QUELM_HAIKU_OUTPUT_DIR "/haiku-card.png"));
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

}  // namespace
}  // namespace quelm
