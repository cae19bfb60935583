/*
 * Checks the Urban Dreamscape scene's static helpers (coordinate snapping, sky band colours, neon
 * sign state, train position) with plain inputs, and through the fixture how clicks keep neon
 * flashes and how a flash changes the rendered street for a limited time.
 */
#include "scenes/towns/UrbanDreamscapeScene.h"

#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = UrbanDreamscapeScene;
using UrbanDreamscapeTest = testing::SceneFixture<Scene>;
using Flashes = std::vector<Scene::NeonFlash>;

TEST(UrbanDreamscapeLayout, SnapRoundsDownAndTheSkyStepsAsQuantised) {
    // The three cases fit rounding down to a multiple of 3: 8.99 → 6, 9 stays 9, −0.5 → −3.
    EXPECT_EQ(Scene::snap(8.99), 6);
    EXPECT_EQ(Scene::snap(9), 9);
    EXPECT_EQ(Scene::snap(-0.5), -3);
    struct Case {
        int band;
        float r, g, b;
    };
    // Band colours change in steps, so neighbouring bands such as 0 and 1 can differ in one
    // channel only.
    for (const Case c : {Case{0, 0.12f, 0.02f, 0.18f}, Case{1, 0.12f, 0.02f, 0.15f}, Case{5, 0.16f, 0.04f, 0.15f},
                         Case{10, 0.2f, 0.04f, 0.12f}, Case{14, 0.2f, 0.06f, 0.12f}, Case{17, 0.24f, 0.06f, 0.12f}}) {
        const Color band = Scene::skyBand(c.band);
        EXPECT_FLOAT_EQ(band.r, c.r) << c.band;
        EXPECT_FLOAT_EQ(band.g, c.g) << c.band;
        EXPECT_FLOAT_EQ(band.b, c.b) << c.band;
    }
}

TEST(UrbanDreamscapeSigns, BlinkAndFlareByDistanceAndAge) {
    struct Case {
        int sign;
        double t;
        Flashes flashes;
        double opacity, flare;
    };
    // Flashes are {x, birth} against a width of 1000; opacity is the lit base (0.6 or 0) plus half
    // the flare, so 0.6 + 0.5 · 0.45 = 0.825, and a dark sign at flare 0.25 gives 0.125.
    const Case cases[] = {
        {0, 2, {}, 0.6, 0},                      // lit: sin(2.4) > −0.3
        {1, 2, {}, 0, 0},                        // dark and unflared: not drawn
        {0, 2, {{150, 2}}, 1.1, 1},              // on the sign at age 0
        {0, 2, {{200, 1}}, 0.825, 0.45},         // 0.05 of the width away, 1 s old
        {1, 2, {{150, 2}}, 0.125, 0.25},         // a dark sign shows at half its flare
        {0, 2, {{350, 2}}, 0.6, 0},              // a fifth of the width away: no flare
        {0, 4.5, {{150, 2}}, 0, 0},              // 2.5 s old: over, and sign 0 is dark then
        {0, 2, {{150, 2}, {140, 1.5}}, 1.1, 1},  // the strongest flash wins
    };
    for (const Case& c : cases) {
        const Scene::SignState s = Scene::signState(c.sign, 1000, c.t, c.flashes);
        EXPECT_NEAR(s.opacity, c.opacity, 1e-12) << c.sign << " at " << c.t;
        EXPECT_NEAR(s.flare, c.flare, 1e-12) << c.sign << " at " << c.t;
    }
}

TEST(UrbanDreamscapeTrain, StartsOffScreenAndComesBackAfterOneCrossing) {
    // Starts 172 px left of the view and moves 25 px/s (78 at t = 10); after 1272 / 25 s it has
    // crossed 1000 + 272 px and is back at −172.
    EXPECT_EQ(Scene::trainPosition(1000, 0), -172);
    EXPECT_NEAR(Scene::trainPosition(1000, 10), 78, 1e-9);
    EXPECT_NEAR(Scene::trainPosition(1000, 1272 / 25.0), -172, 1e-9);
}

TEST_F(UrbanDreamscapeTest, ClicksKeepTheLastEightAndNeedALocation) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.neonFlashes().empty());
    // Nine clicks at x = 0, 10, …, 80; keeping the last eight drops x = 0, so the oldest left has
    // x = 10 and the newest was born at t = 9.
    for (int i = 0; i < 9; ++i) tapAt(1 + i, {10.0 * i, 500});
    ASSERT_EQ(scene.neonFlashes().size(), 8u);
    EXPECT_EQ(scene.neonFlashes().front().x, 10);
    EXPECT_EQ(scene.neonFlashes().back().birth, 9);
}

TEST_F(UrbanDreamscapeTest, CopiesDrawTheSameCityAndAFlashRipplesTheStreetForFiveSeconds) {
    scene.setViewSize({320, 240});
    Surface plain(320, 240);
    scene.render(plain, 7);
    EXPECT_TRUE(testing::sameImage(plain, untouchedFrame(320, 240, 7)));

    tapAt(6.8, {160, 50});
    Surface flashed(320, 240);
    scene.render(flashed, 7);
    // The glow sits on the street line (0.72 · 240) below the click, whatever the click's height.
    EXPECT_GT(testing::brightnessAt(flashed, 160, 173), testing::brightnessAt(plain, 160, 173) + 0.01f);
    Surface over(320, 240);
    // At 11.8 the flash born at 6.8 is 5 s old and no longer drawn.
    scene.render(over, 11.8);
    EXPECT_TRUE(testing::sameImage(over, untouchedFrame(320, 240, 11.8)));
}

TEST(UrbanDreamscapeReady, NothingIsDrawnBeforeAppearing) {
    ManualClock clock(0);
    InteractionState interaction;
    // Built directly rather than through the fixture, so the scene never appears.
    Scene scene(interaction, clock);
    Surface frame(120, 90);
    scene.render(frame, 3);
    const Color back = Color::rgb(0.04, 0.02, 0.08);
    Surface backdrop(120, 90);
    backdrop.clear(back);
    EXPECT_TRUE(testing::sameImage(frame, backdrop));
}

}  // namespace
}  // namespace quelm
