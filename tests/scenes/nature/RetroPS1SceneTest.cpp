/*
 * Tests the retro PS1-style scene: its seeded layout counts and values, and the static look
 * helpers. Those helpers are wobbleSnap to a two-point grid, quantise to sixteenths, the sky band
 * colours and the dither dot count. It also tests clicks that launch shooting stars, kept to the
 * newest eight, and the static sparks helper that derives spark squares from a star record. The
 * render test shows the background before the scene is ready and that a star no longer affects
 * frames four seconds after its launch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/nature/RetroPS1Scene.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using testing::renderPixels;

struct RetroPS1Fixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    RetroPS1Scene scene{interaction, clock};
};

TEST_F(RetroPS1Fixture, SeededLayoutMatchesTheStream) {
    scene.appear();
    ASSERT_EQ(scene.mountains().size(), 12u);
    ASSERT_EQ(scene.trees().size(), 20u);
    ASSERT_EQ(scene.stars().size(), 120u);
    ASSERT_EQ(scene.fireflies().size(), 25u);
    EXPECT_DOUBLE_EQ(scene.mountains()[0].x, 0.5314850049825398);
    EXPECT_DOUBLE_EQ(scene.mountains()[0].width, 0.20500892241037127);
    EXPECT_DOUBLE_EQ(scene.mountains()[11].shade, 0.08139402629232784);
    EXPECT_DOUBLE_EQ(scene.trees()[0].y, 0.5380136420974522);
    EXPECT_DOUBLE_EQ(scene.trees()[19].swayPhase, 3.3550531678605804);
    EXPECT_DOUBLE_EQ(scene.stars()[0].size, 3.80313391178844);
    EXPECT_DOUBLE_EQ(scene.stars()[119].twinklePhase, 5.317654057522752);
    EXPECT_DOUBLE_EQ(scene.fireflies()[0].driftXSpeed, 0.01747714361521948);
    EXPECT_DOUBLE_EQ(scene.fireflies()[24].brightness, 0.5423024604954569);  // the 1038th draw
}

TEST(RetroPS1Look, WobbleSnapsToTheTwoPointGridAndColoursToSixteenLevels) {
    // Every combination of time, value and key must land on an even number no more than 3 from the
    // input.
    for (const double t : {0.0, 0.37, 12.5}) {
        for (const double v : {-3.3, 0.0, 1.0, 17.9, 513.25}) {
            for (const double key : {0.0, 2.5, 999.0}) {
                const double s = RetroPS1Scene::wobbleSnap(v, key, t);
                EXPECT_DOUBLE_EQ(std::fmod(s, 2), 0) << s;
                EXPECT_LE(std::abs(s - v), 3.0);  // half a cell of wobble, then at most a cell of snapping
            }
        }
    }
    EXPECT_DOUBLE_EQ(RetroPS1Scene::wobbleSnap(5, 0, 0), 4);  // sin(0) = 0: floor(2.5) cells
    // quantise floors to steps of 1/16. 0.0624 is under one step and gives 0; 1.3 is 20.8 steps,
    // which floors to 20 × 0.0625 = 1.25.
    EXPECT_DOUBLE_EQ(RetroPS1Scene::quantise(0.0624), 0);
    EXPECT_DOUBLE_EQ(RetroPS1Scene::quantise(0.0625), 0.0625);
    EXPECT_DOUBLE_EQ(RetroPS1Scene::quantise(1.3), 1.25);

    // Five distinct sky colours, the top band pure black.
    std::set<std::tuple<float, float, float>> colours;
    // Twelve bands share only five colours, so neighbouring bands repeat a level.
    for (int i = 0; i < 12; ++i) {
        const Color c = RetroPS1Scene::skyBandColour(i);
        colours.insert({c.r, c.g, c.b});
    }
    EXPECT_EQ(colours.size(), 5u);
    EXPECT_EQ(RetroPS1Scene::skyBandColour(0), Color::rgb(0, 0, 0));
    EXPECT_EQ(RetroPS1Scene::skyBandColour(4), Color::rgb(0, 0, 0.0625));
    EXPECT_EQ(RetroPS1Scene::skyBandColour(7), Color::rgb(0.0625, 0, 0.125));
    EXPECT_EQ(RetroPS1Scene::skyBandColour(11), Color::rgb(0.0625, 0, 0.1875));

    // The dot count is the area divided by 288 and truncated: 1024 × 768 = 786432 gives 2730.67 →
    // 2730, and 1920 × 1080 = 2073600 gives 7200.
    EXPECT_EQ(RetroPS1Scene::ditherDotCount({1024, 768}), 2730);
    EXPECT_EQ(RetroPS1Scene::ditherDotCount({1920, 1080}), 7200);
}

TEST_F(RetroPS1Fixture, ClicksLaunchStarsUpAndRightKeepingTheNewestEight) {
    scene.appear();
    // Bumping the count with no location launches nothing.
    interaction.setTapCount(4);
    EXPECT_TRUE(scene.shootingStars().empty());
    // Nine taps at y 300 to 308: the ninth pushes out the first, so the oldest star left starts at
    // y 301.
    for (int i = 0; i < 9; ++i) {
        clock.set(0.1 * i);
        interaction.registerTap({200, 300.0 + i});
    }
    ASSERT_EQ(scene.shootingStars().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.shootingStars().front().startY, 301);
    std::set<double> angles;
    for (const auto& s : scene.shootingStars()) {
        // The launch angle stays within 0.3 rad of −π/4, which is up and to the right in screen
        // coordinates where y grows downward.
        EXPECT_GE(s.angle, -0.3 - std::numbers::pi / 4);
        EXPECT_LE(s.angle, 0.3 - std::numbers::pi / 4);
        EXPECT_GE(s.speed, 350);
        EXPECT_LE(s.speed, 500);
        angles.insert(s.angle);
    }
    EXPECT_GT(angles.size(), 1u) << "each launch draws its own direction";
}

TEST(RetroPS1Sparks, SparksShiftByThreeDrawsAfterADeath) {
    const RetroPS1Scene::ShootingStar star{1, 100, 500, -std::numbers::pi / 4, 400, 1.0};
    EXPECT_TRUE(RetroPS1Scene::sparks(star, 0.5, 1.5).empty()) << "sparks start after half a second";

    const auto young = RetroPS1Scene::sparks(star, 1.0, 2.0);
    ASSERT_EQ(young.size(), 10u);
    EXPECT_DOUBLE_EQ(young[0].square.x, 240);
    EXPECT_DOUBLE_EQ(young[0].square.y, 366);
    EXPECT_NEAR(young[0].square.width, 1.771419855550737, 1e-12);
    EXPECT_DOUBLE_EQ(young[1].square.y, 358);

    const auto old = RetroPS1Scene::sparks(star, 2.9, 3.9);
    std::vector<int> alive;
    for (const auto& s : old) alive.push_back(s.index);
    // At 2.9 six of the ten sparks remain, each listed by its original index.
    EXPECT_EQ(alive, (std::vector<int>{0, 1, 3, 4, 8, 9}));
    EXPECT_DOUBLE_EQ(old[1].square.x, 226);
    EXPECT_NEAR(old[1].square.width, 0.486805376577105, 1e-12);
    EXPECT_TRUE(RetroPS1Scene::sparks(star, 4.0, 5.0).empty()) << "the longest life is 3.5 s after 0.5 s";
}

TEST_F(RetroPS1Fixture, VioletBackgroundUntilReadyAndAStarGoneAtFourSeconds) {
    // Before appear the scene fills with the violet (0.02, 0.01, 0.06) background.
    const auto before = renderPixels(scene, 80, 80, 1);
    EXPECT_NEAR(before[0], 0.02f, 1e-4);
    EXPECT_NEAR(before[1], 0.01f, 1e-4);
    EXPECT_NEAR(before[2], 0.06f, 1e-4);

    InteractionState quiet;
    RetroPS1Scene plain(quiet, clock);
    scene.appear();
    plain.appear();
    // With no taps yet, the tapped scene and the quiet one render the same.
    EXPECT_EQ(renderPixels(scene, 300, 200, 2), renderPixels(plain, 300, 200, 2));
    clock.set(2);
    interaction.registerTap({150, 180});
    // Shooting stars fly behind the mountains: click high in open sky on a full-size canvas and look
    // early, so the star (350-500 points a second, launched up and to the right) is in view whatever
    // its random angle and speed.
    EXPECT_NE(renderPixels(scene, 1024, 768, 2.1), renderPixels(plain, 1024, 768, 2.1));
    // At 6 s the star launched at 2 is four seconds old, and the frames match again.
    EXPECT_EQ(renderPixels(scene, 300, 200, 6), renderPixels(plain, 300, 200, 6));
}

}  // namespace
}  // namespace quelm
