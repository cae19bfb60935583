/*
 * Exercises the rainy-day scene's seeded flower, cloud and puddle layout from appear(), and its
 * rain and dust levels that ramp with time and rise after taps. It also checks the two tap-fed
 * arrays with separate caps, the stepped hill ridge and the pure dust-speck function of a bloom.
 * Rendering must be transparent before appear() and repeatable after it. Each entry in a tap-fed
 * array takes its birth from the clock reading at registration, so tests move the clock before
 * tapping.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/nature/CelShadedRainyDayScene.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using testing::renderPixels;

struct RainyDayFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    CelShadedRainyDayScene scene{interaction, clock};
};

// The exact doubles pin the order of draws from the seeded stream; within a flower they are not
// taken in field order, so moving one draw changes every value after it.
TEST_F(RainyDayFixture, SeededLayoutTakesTheFlowerDrawsOutOfFieldOrder) {
    scene.appear();
    ASSERT_EQ(scene.flowers().size(), 55u);
    ASSERT_EQ(scene.clouds().size(), 10u);
    ASSERT_EQ(scene.puddles().size(), 12u);

    const auto& f0 = scene.flowers()[0];
    EXPECT_DOUBLE_EQ(f0.petalR, 0.85);  // colour entry 5, drawn first
    EXPECT_DOUBLE_EQ(f0.petalB, 0.95);
    EXPECT_DOUBLE_EQ(f0.x, 0.38508994781093764);
    EXPECT_DOUBLE_EQ(f0.y, 0.7418713748321976);
    EXPECT_DOUBLE_EQ(f0.leafG, 0.36888497526676567);
    EXPECT_DOUBLE_EQ(f0.stemH, 57.52174175106008);
    EXPECT_DOUBLE_EQ(f0.size, 15.372895710090637);
    EXPECT_DOUBLE_EQ(f0.swayAmp, 4.555745636550826);
    EXPECT_EQ(f0.petalCount, 5);
    EXPECT_EQ(f0.leafSide, 1);
    const auto& f54 = scene.flowers()[54];
    EXPECT_DOUBLE_EQ(f54.petalG, 0.5);
    EXPECT_DOUBLE_EQ(f54.swayPhase, 2.8415659622045015);
    EXPECT_EQ(f54.leafSide, -1);
    // Petal counts of the first ten flowers, all between 4 and 6 here.
    const int counts[] = {5, 6, 5, 6, 6, 4, 5, 4, 5, 4};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(scene.flowers()[static_cast<std::size_t>(i)].petalCount, counts[i]) << i;

    EXPECT_DOUBLE_EQ(scene.clouds()[0].y, 0.11954152481731256);
    EXPECT_DOUBLE_EQ(scene.clouds()[9].xOffset, 0.11247296551644814);
    EXPECT_DOUBLE_EQ(scene.puddles()[0].cx, 0.21658659479510323);
    EXPECT_DOUBLE_EQ(scene.puddles()[11].shade, 0.3485881064118652);  // the 670th draw
}

TEST_F(RainyDayFixture, RainAndDustBuildUpOverTheFirstMinuteWithoutClicks) {
    scene.appear();
    // With no taps rain starts at 0 (180 drops) and reaches 1 (530 drops) at 25 s; dust reaches
    // its 0.5 ceiling by 25 s and stays there.
    EXPECT_DOUBLE_EQ(scene.rainIntensity(0), 0);
    EXPECT_EQ(CelShadedRainyDayScene::rainDropCount(scene.rainIntensity(0)), 180);
    EXPECT_DOUBLE_EQ(scene.dustIntensity(0), 0);
    EXPECT_DOUBLE_EQ(scene.rainIntensity(25), 1);
    EXPECT_EQ(CelShadedRainyDayScene::rainDropCount(scene.rainIntensity(25)), 530);
    EXPECT_DOUBLE_EQ(scene.dustIntensity(25), 0.5);
    EXPECT_DOUBLE_EQ(scene.dustIntensity(400), 0.5);

    // Growth starts at 0.15 and reaches 1 at 8 s; the 4 s value fits a straight line: 0.15 + 0.85
    // × 4/8 = 0.575.
    EXPECT_DOUBLE_EQ(CelShadedRainyDayScene::growth(0), 0.15);
    EXPECT_DOUBLE_EQ(CelShadedRainyDayScene::growth(4), 0.575);
    EXPECT_DOUBLE_EQ(CelShadedRainyDayScene::growth(8), 1);
    EXPECT_DOUBLE_EQ(CelShadedRainyDayScene::growth(1000), 1);
}

TEST_F(RainyDayFixture, ClicksMakeTheRainHeavierForFiveSeconds) {
    scene.appear();
    interaction.registerTap({10, 10});  // at t = 0
    // One tap adds 0.3 when 0.3 s old and 0.15 when 0.15 s old, on top of the t/25 ramp.
    EXPECT_NEAR(scene.rainIntensity(0.3), 0.3 / 25 + 0.3, 1e-12);
    EXPECT_NEAR(scene.rainIntensity(0.15), 0.15 / 25 + 0.15, 1e-12);
    interaction.registerTap({10, 10});  // a second at once: the burst sum is capped at 1.5
    // Two taps at full strength would sum to 2, but the 1.5 cap leaves 0.45, which is 1.5 × 0.3.
    EXPECT_NEAR(scene.rainIntensity(0.3), 0.3 / 25 + 0.45, 1e-12);
    // 0.2 is the plain ramp 5/25.
    EXPECT_DOUBLE_EQ(scene.rainIntensity(5), 0.2) << "the bursts no longer count at 5 s";

    InteractionState other;
    CelShadedRainyDayScene late(other, clock);
    late.appear();
    // At 30 s the ramp is already 1 and a tap there still leaves rain at 1, so the total is held
    // at 1. Dust instead rises to 1 and falls back to its 0.5 base once the tap is 5 s old.
    clock.set(30);
    other.registerTap({10, 10});
    EXPECT_DOUBLE_EQ(late.rainIntensity(30.3), 1);
    EXPECT_DOUBLE_EQ(late.dustIntensity(30.25), 1);
    EXPECT_NEAR(late.dustIntensity(32.75), 0.5 + 0.5, 1e-12);  // 1 - 2.25/4.5 = 0.5 on top of 0.5
    EXPECT_NEAR(late.dustIntensity(33.75), 0.5 + (1 - 3.25 / 4.5), 1e-12);
    EXPECT_DOUBLE_EQ(late.dustIntensity(35), 0.5);
}

TEST_F(RainyDayFixture, TapsFeedTwoArraysWithTheirOwnCaps) {
    scene.appear();
    // A tap count of three with no location grows neither array.
    interaction.setTapCount(3);  // no location: neither array grows
    EXPECT_TRUE(scene.blooms().empty());
    EXPECT_TRUE(scene.rainBursts().empty());
    // Taps at 0 through 8 s: blooms keep the newest eight (front born at 1), while rain bursts
    // keep only the newest four (born 5 to 8).
    for (int i = 0; i < 9; ++i) {
        clock.set(i);
        interaction.registerTap({double(i), 1});
    }
    ASSERT_EQ(scene.blooms().size(), 8u);
    ASSERT_EQ(scene.rainBursts().size(), 4u);
    EXPECT_DOUBLE_EQ(scene.blooms().front().birth, 1);
    EXPECT_DOUBLE_EQ(scene.rainBursts().front().birth, 5);
    EXPECT_DOUBLE_EQ(scene.rainBursts().back().birth, 8);
}

TEST(RainyDayHills, RidgeHeightsStepInFourPoints) {
    // For both sizes and both ridges there are 61 points spanning x 0 to the full width, each
    // height a multiple of 4.
    for (const Size size : {Size{1024, 768}, Size{1000, 777}}) {
        for (int k = 0; k < 2; ++k) {
            const auto ridge = CelShadedRainyDayScene::hillRidge(size, k);
            ASSERT_EQ(ridge.size(), 61u);
            EXPECT_DOUBLE_EQ(ridge.front().x, 0);
            EXPECT_DOUBLE_EQ(ridge.back().x, size.width);
            for (const Point& p : ridge) EXPECT_DOUBLE_EQ(std::fmod(p.y, 4), 0) << p.y;
        }
    }
}

TEST(RainyDayBloom, DustSpecksShiftByOneDrawAfterADeath) {
    const CelShadedRainyDayScene::Bloom bloom{1, 300, 200, 2.0};
    // At 1.0 the bloom gives 12 specks; at 3.5 only seven live, and those after a dead speck read
    // values shifted by one draw, which the positions check.
    const auto young = CelShadedRainyDayScene::bloomSpecks(bloom, 1.0);
    ASSERT_EQ(young.size(), 12u);
    EXPECT_NEAR(young[0].center.x, 299.4916440201509, 1e-9);
    EXPECT_NEAR(young[1].center.y, 205.84840157590747, 1e-9);
    EXPECT_NEAR(young[1].diameter, 7.348209203741923, 1e-12);
    EXPECT_EQ(young[1].colourIndex, 2);

    const auto old = CelShadedRainyDayScene::bloomSpecks(bloom, 3.5);
    std::vector<int> alive;
    for (const auto& s : old) alive.push_back(s.index);
    EXPECT_EQ(alive, (std::vector<int>{0, 1, 6, 7, 8, 9, 10}));
    EXPECT_NEAR(old[1].center.x, 325.977662035192, 1e-9);
    EXPECT_NEAR(old[1].center.y, 245.17815284657087, 1e-9);
    EXPECT_NEAR(old[1].opacity, 0.09453311154963506, 1e-12);
}

TEST_F(RainyDayFixture, TransparentUntilReadyAndDeterministicAfter) {
    // Before appear() every channel of every pixel is 0, so the frame is fully transparent rather
    // than black.
    const auto before = renderPixels(scene, 90, 90, 1);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float v) { return v == 0; }));
    // The twin shares the interaction and the clock, so it receives the same tap and must render
    // the identical frame.
    CelShadedRainyDayScene twin(interaction, clock);
    scene.appear();
    twin.appear();
    clock.set(2);
    interaction.registerTap({60, 60});
    EXPECT_EQ(renderPixels(scene, 160, 120, 3), renderPixels(twin, 160, 120, 3));
}

}  // namespace
}  // namespace quelm
