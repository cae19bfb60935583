/*
 * Pins the ancient ruins scene's seeded behaviour by driving a manual clock and a shared
 * interaction state directly. It covers the firefly layout that appear() builds and the capped
 * list of click bursts fed by registered taps. It also covers the pure burst-fly and mist-edge
 * functions, and what the renderer shows at a burst's birth, after it ends and before the scene is
 * ready. A tap's birth is the clock reading when it is registered, so tests set the clock before
 * tapping.
 */
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/nature/AncientRuinsScene.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using testing::renderPixels;

// The scene reads taps from interaction and times from clock, so each test moves both by hand; the
// clock starts at 0.
struct AncientRuinsFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    AncientRuinsScene scene{interaction, clock};
};

TEST_F(AncientRuinsFixture, SeededFirefliesAndASecondSetupGivesTheSame) {
    scene.appear();
    ASSERT_EQ(scene.fireflies().size(), 50u);
    const auto& f0 = scene.fireflies()[0];
    EXPECT_DOUBLE_EQ(f0.bx, 0.24308833756132203);
    EXPECT_DOUBLE_EQ(f0.by, 0.7414046821989847);
    EXPECT_DOUBLE_EQ(f0.wander, 0.047658145972547056);
    EXPECT_DOUBLE_EQ(f0.speed, 0.23591963120846682);
    EXPECT_DOUBLE_EQ(f0.phase, 1.7744372113270048);
    EXPECT_DOUBLE_EQ(f0.brightness, 0.7758214550552158);
    EXPECT_DOUBLE_EQ(scene.fireflies()[49].phase, 4.742099800076738);

    // A second appear() rebuilds the layout with 50 fireflies again instead of adding to it.
    scene.appear();
    ASSERT_EQ(scene.fireflies().size(), 50u);
    EXPECT_DOUBLE_EQ(scene.fireflies()[49].brightness, 0.8634648049102944);
}

TEST_F(AncientRuinsFixture, NineClicksLeaveEightBurstsAndAClickWithoutPointNone) {
    scene.appear();
    // A tap count with no tap point adds no burst, so the list stays empty.
    interaction.setTapCount(1);
    EXPECT_TRUE(scene.bursts().empty());
    // Nine taps at 0, 0.5, … 4 s, but only eight are kept: the first (x 0, birth 0) is dropped, so
    // the front is the second tap with x 1 and birth 0.5.
    for (int i = 0; i < 9; ++i) {
        clock.set(0.5 * i);
        interaction.registerTap({double(i), 7});
    }
    ASSERT_EQ(scene.bursts().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.bursts().front().x, 1);
    EXPECT_DOUBLE_EQ(scene.bursts().front().birth, 0.5);
    EXPECT_DOUBLE_EQ(scene.bursts().back().y, 7);
}

TEST(AncientRuinsBurst, FliesShiftByOneValueAfterADeath) {
    const AncientRuinsScene::FlyBurst burst{1, 300, 200, 1.234};

    // At 0.5 there are 22 flies; by 5.0 only the listed ones live, and the survivors after a dead
    // fly take values shifted by one draw, which the exact positions pin.
    const auto young = AncientRuinsScene::burstFlies(burst, 0.5);
    ASSERT_EQ(young.size(), 22u);
    EXPECT_NEAR(young[0].center.x, 312.9522121461227, 1e-9);
    EXPECT_NEAR(young[0].center.y, 191.2202975958954, 1e-9);
    EXPECT_NEAR(young[0].radius, 0.7473184928924266, 1e-12);
    EXPECT_EQ(young[0].opacity, 0.0);  // a twinkle of 0.2 or less hides the fly this frame

    const auto old = AncientRuinsScene::burstFlies(burst, 5.0);
    std::vector<int> alive;
    for (const auto& f : old) alive.push_back(f.index);
    EXPECT_EQ(alive, (std::vector<int>{1, 4, 5, 9, 10, 12, 18, 19, 21}));
    EXPECT_NEAR(old[0].center.x, 294.59700738393246, 1e-9);
    EXPECT_NEAR(old[0].center.y, 124.10144632599687, 1e-9);
    EXPECT_NEAR(old[1].center.x, 343.202522789229, 1e-9);
    EXPECT_NEAR(old[1].radius, 0.3997124523397676, 1e-12);
    EXPECT_NEAR(old[1].opacity, 0.06240093878266136, 1e-12);
}

TEST(AncientRuinsMist, BandsKeepCrossingRightToLeftForever) {
    // Band 0 on a 1000-wide view starts at 550 and after a day sits at 850, so the edge wraps
    // instead of drifting away.
    EXPECT_DOUBLE_EQ(AncientRuinsScene::mistLeftEdge(0, 1000, 0), 550);
    EXPECT_DOUBLE_EQ(AncientRuinsScene::mistLeftEdge(0, 1000, 86400), 850);
    // For every band and for times up to 1e7 s the edge stays in [-150, width + 150), a span 150
    // wider than the view on each side.
    for (const double t : {0.0, 3600.0, 86400.0, 1e7}) {
        for (int i = 0; i < 5; ++i) {
            const double x = AncientRuinsScene::mistLeftEdge(i, 1024, t);
            EXPECT_GE(x, -150);
            EXPECT_LT(x, 1024 + 150);
        }
    }
    // Band 2 moves 6 points left per second at width 1000.
    EXPECT_DOUBLE_EQ(AncientRuinsScene::mistLeftEdge(2, 1000, 11) - AncientRuinsScene::mistLeftEdge(2, 1000, 10), -6);
}

TEST_F(AncientRuinsFixture, ABurstShowsNothingAtItsBirthAndNothingFromSevenSeconds) {
    InteractionState quiet;
    AncientRuinsScene plain(quiet, clock);
    scene.appear();
    plain.appear();
    // The tap is born at 5, so a frame at 5 (age 0) matches the untapped scene, a frame at 6
    // differs, and a frame at 12 (age 7) matches again.
    clock.set(5);
    interaction.registerTap({150, 90});
    EXPECT_EQ(renderPixels(scene, 300, 200, 5), renderPixels(plain, 300, 200, 5));
    EXPECT_NE(renderPixels(scene, 300, 200, 6), renderPixels(plain, 300, 200, 6));
    EXPECT_EQ(renderPixels(scene, 300, 200, 12), renderPixels(plain, 300, 200, 12));
}

TEST_F(AncientRuinsFixture, TooSmallOrNotReadyShowsTheBlackBackground) {
    // Before appear() the first pixel is opaque black: red 0, alpha 1.
    const auto notReady = renderPixels(scene, 100, 100, 1);
    EXPECT_EQ(notReady[0], 0.0f);
    EXPECT_EQ(notReady[3], 1.0f);
    scene.appear();
    // A 50-point width still gives black after appear(), while 51 × 51 already draws the sky.
    const auto narrow = renderPixels(scene, 50, 400, 1);
    EXPECT_EQ(narrow[0], 0.0f);
    EXPECT_EQ(narrow[3], 1.0f);
    EXPECT_GT(renderPixels(scene, 51, 51, 1)[2], 0.0f) << "the sky's blue";
}

}  // namespace
}  // namespace quelm
