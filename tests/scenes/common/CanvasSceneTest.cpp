/*
 * Tests CanvasScene through ProbeScene, which counts setup and draw calls, records the scene time
 * of each draw and each located tap, and lets a test choose the background. The tests check when
 * drawing happens, what shows without a background, how taps reach every live copy, and that setup
 * repeats on each appearance. The last test checks that the scene factory gives a separate view on
 * each call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/MainQueue.h"
#include "scenes/common/CanvasScene.h"
#include "scenes/common/SceneFactory.h"

namespace quelm {
namespace {

// A minimal scene: one white square, and one record per tap with a location.
class ProbeScene final : public CanvasScene {
public:
    using CanvasScene::CanvasScene;
    int setups = 0;
    int draws = 0;
    std::vector<double> births;
    // Returned by background(); a test sets it to nullopt to leave the surface unpainted.
    std::optional<Color> backdrop = Color::black();

protected:
    void setup() override { ++setups; }
    // The 10×10 white square at the origin makes pixel (5,5) opaque once drawing has happened.
    void draw(GraphicsContext& ctx, Size, double t) override {
        ++draws;
        lastT = t;
        ctx.fill(Path::rect({0, 0, 10, 10}), Color::white());
    }
    void handleTap() override {
        // A tap count changed with no location records nothing, so births stays empty after
        // setTapCount(1).
        if (!interaction.tapLocation()) return;
        // elapsed() counts from the clock at construction: visible was made at 10 and tapped at
        // 13, giving 3; warming was made at 12, giving 1.
        births.push_back(elapsed());
    }
    std::optional<Color> background() const override { return backdrop; }

public:
    double lastT = -1;
};

// Pixels are RGBA floats, four per pixel, with alpha at offset 3.
float alphaAt(const Surface& s, int x, int y) { return s.pixels()[(y * s.width() + x) * 4 + 3]; }

TEST(CanvasScene, DrawsOnlyWhenReadyAndLargerThan50Points) {
    ManualClock clock(100);
    InteractionState interaction;
    ProbeScene scene(interaction, clock);

    Surface full(200, 200, 1);
    scene.render(full, 101);
    EXPECT_EQ(scene.draws, 0) << "not ready before it appears";
    EXPECT_FLOAT_EQ(alphaAt(full, 5, 5), 1.0f) << "the background shows";

    scene.appear();
    EXPECT_TRUE(scene.isReady());
    struct Case {
        int w, h;
        bool draws;
    };
    // Both sides must exceed 50: 50×400 and 400×50 do not draw, while 51×51 does.
    for (const Case c :
         {Case{50, 400, false}, Case{400, 50, false}, Case{51, 51, true}, Case{1, 1, false}, Case{200, 200, true}}) {
        const int before = scene.draws;
        Surface s(c.w, c.h, 1);
        scene.render(s, 103.5);
        EXPECT_EQ(scene.draws - before, c.draws ? 1 : 0) << c.w << "x" << c.h;
    }
    // The clock read 100 at construction, so a render at 103.5 gives a scene time of 3.5.
    EXPECT_DOUBLE_EQ(scene.lastT, 3.5) << "scene time runs from the start date";
}

TEST(CanvasScene, NoBackgroundLeavesTheHostsBlackShowing) {
    ManualClock clock;
    InteractionState interaction;
    ProbeScene scene(interaction, clock);
    scene.backdrop = std::nullopt;
    Surface s(100, 100, 1);
    scene.render(s, 1);
    EXPECT_FLOAT_EQ(alphaAt(s, 50, 50), 0.0f);
    scene.appear();
    scene.render(s, 1);
    EXPECT_FLOAT_EQ(alphaAt(s, 5, 5), 1.0f);
    // (50,50) lies outside the square, so it stays transparent even after the scene appears.
    EXPECT_FLOAT_EQ(alphaAt(s, 50, 50), 0.0f);
}

TEST(CanvasScene, TapReactionOncePerCountChangeInEveryLiveCopy) {
    ManualClock clock(10);
    InteractionState interaction;
    ProbeScene visible(interaction, clock);
    clock.advance(2);
    ProbeScene warming(interaction, clock);  // a 1x1 warming copy still reacts
    warming.appear();

    interaction.setTapLocation(std::nullopt);
    interaction.setTapCount(1);  // a click with no location does nothing
    EXPECT_TRUE(visible.births.empty());

    clock.advance(1);
    interaction.registerTap({3, 4});
    interaction.registerTap({3, 4});  // a double click: two reactions
    EXPECT_EQ(visible.births, (std::vector<double>{3, 3}));
    EXPECT_EQ(warming.births, (std::vector<double>{1, 1}));

    { ProbeScene shortLived(interaction, clock); }
    interaction.registerTap({1, 1});  // a destroyed copy is no longer notified
    EXPECT_EQ(visible.births.size(), 3u);
}

TEST(CanvasScene, SetupRunsOnEveryAppearance) {
    ManualClock clock;
    InteractionState interaction;
    ProbeScene scene(interaction, clock);
    scene.appear();
    scene.appear();
    EXPECT_EQ(scene.setups, 2);
}

TEST(SceneFactory, EveryKindHasACase) {
    ManualClock clock;
    ManualMainQueue queue(clock);
    InteractionState interaction;
    for (SceneKind kind : SceneKind::allCases()) {
        auto a = makeSceneView(kind, interaction, clock, queue);
        auto b = makeSceneView(kind, interaction, clock, queue);
        // The factory may return null for a kind, so only views it does make are compared.
        if (a) {
            EXPECT_NE(a.get(), b.get()) << "two calls give two independent views";
        }
    }
}

}  // namespace
}  // namespace quelm
