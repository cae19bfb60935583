/*
 * Checks a night-train scene whose seeded layout holds poles, distant lights, trees and window
 * drops, and whose clicks mist the pane with blooms, with at most eight kept. Static functions are
 * tested on their own: weatherPhase blends four weather weights and their colours over time, rain
 * and snow counts follow those weights, and poleSlot places a sliding pole in a numbered slot or
 * hides it. The rest covers the bloom cap, drawing and expiry at 8 s, a 1×1 copy that still
 * collects blooms, and a bloom born at a negative time.
 */
#include "scenes/towns/NightTrainScene.h"

#include <gtest/gtest.h>

#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = NightTrainScene;
using NightTrainTest = testing::SceneFixture<Scene>;

TEST_F(NightTrainTest, LayoutFollowsTheSeededStreamInOrder) {
    ASSERT_EQ(scene.poles().size(), 20u);
    ASSERT_EQ(scene.distantLights().size(), 30u);
    ASSERT_EQ(scene.trees().size(), 45u);
    ASSERT_EQ(scene.windowDrops().size(), 35u);
    EXPECT_DOUBLE_EQ(scene.poles()[0].baseOffset, 0.0068309318865418895);
    EXPECT_DOUBLE_EQ(scene.poles()[0].height, 106.4066219144334);
    EXPECT_DOUBLE_EQ(scene.poles()[0].lean, -0.17065289100501158);
    EXPECT_DOUBLE_EQ(scene.poles()[19].baseOffset, 0.9568278363772772);
    EXPECT_DOUBLE_EQ(scene.distantLights()[0].x, 0.7904836240875305);
    EXPECT_DOUBLE_EQ(scene.distantLights()[0].flickerRate, 3.4045440421255457);
    EXPECT_DOUBLE_EQ(scene.distantLights()[29].b, 0.2299644036940713);
    EXPECT_DOUBLE_EQ(scene.trees()[44].width, 54.34389347578784);
    EXPECT_DOUBLE_EQ(scene.trees()[44].shade, 0.7558507152169993);
    EXPECT_DOUBLE_EQ(scene.windowDrops()[0].x, 0.822328079974345);
    EXPECT_DOUBLE_EQ(scene.windowDrops()[0].radius, 3.6548694306650655);
    // The last of the 665 draws.
    EXPECT_EQ(scene.windowDrops()[34].id, 34);
    EXPECT_DOUBLE_EQ(scene.windowDrops()[34].birthPhase, 0.8153245594244256);

    tapAt(1, {10, 10});
    scene.appear();  // a second appearance rebuilds the same layout and keeps the blooms
    EXPECT_EQ(scene.poles().size(), 20u);
    EXPECT_DOUBLE_EQ(scene.poles()[0].height, 106.4066219144334);
    EXPECT_EQ(scene.condensation().size(), 1u);
}

TEST(NightTrainWeather, WeightsAndBlendOverTheCycle) {
    struct Case {
        double t, clear, rain, warmGlow, snow;
    };
    for (const Case c : {Case{0, 0.5, 0, 0, 0.5}, Case{15, 1, 0, 0, 0}, Case{30, 0.5, 0.5, 0, 0}, Case{45, 0, 1, 0, 0},
                         Case{75, 0, 0, 1, 0}, Case{105, 0, 0, 0, 1}, Case{120, 0.5, 0, 0, 0.5}, Case{200, 0, 0, 1, 0},
                         Case{25, 0.8654958926896057, 0.1345041073103944, 0, 0}, Case{-30, 0, 0, 0.5, 0.5}}) {
        const Scene::WeatherPhase p = Scene::weatherPhase(c.t);
        EXPECT_NEAR(p.clear, c.clear, 1e-12) << c.t;
        EXPECT_NEAR(p.rain, c.rain, 1e-12) << c.t;
        EXPECT_NEAR(p.warmGlow, c.warmGlow, 1e-12) << c.t;
        EXPECT_NEAR(p.snow, c.snow, 1e-12) << c.t;
    }
    const Scene::WeatherPhase rain = Scene::weatherPhase(45);
    EXPECT_NEAR(rain.skyTopR, 0.30, 1e-12);
    EXPECT_NEAR(rain.skyTopG, 0.32, 1e-12);
    EXPECT_NEAR(rain.skyTopB, 0.36, 1e-12);
    EXPECT_NEAR(rain.warmLight, 0.2, 1e-12);
    const Scene::WeatherPhase glow = Scene::weatherPhase(75);
    EXPECT_NEAR(glow.skyTopR, 0.45, 1e-12);
    EXPECT_NEAR(glow.skyTopB, 0.12, 1e-12);
    EXPECT_NEAR(glow.warmLight, 0.9, 1e-12);
    const Scene::WeatherPhase mixed = Scene::weatherPhase(25);
    EXPECT_NEAR(mixed.skyBottomR, 0.0857313964855341, 1e-12);
    EXPECT_NEAR(mixed.landG, 0.06824586253518283, 1e-12);
}

TEST(NightTrainWeather, RainAndSnowCountsAreTruncatedAndGated) {
    Scene::WeatherPhase p{};
    p.rain = 0.55;
    p.snow = 0.1;
    // 44 = 0.55 × 80, where 80 is the full-rain count seen at t = 45.
    EXPECT_EQ(Scene::rainStreakCount(p), 44);
    EXPECT_EQ(Scene::snowFlakeCount(p), 0);  // at the threshold no flake falls
    EXPECT_EQ(Scene::rainStreakCount(Scene::weatherPhase(45)), 80);
    // Full snow at 105 gives 60 flakes; a clear sky at 15 gives no rain.
    EXPECT_EQ(Scene::snowFlakeCount(Scene::weatherPhase(105)), 60);
    EXPECT_EQ(Scene::rainStreakCount(Scene::weatherPhase(15)), 0);
}

TEST(NightTrainPoles, SlotsKeepTheirPoleAndHideOffCanvas) {
    // At t = 0 slot 0 shows pole 0 at the left edge; slot −1 lies 292 points out and is hidden.
    const auto first = Scene::poleSlot(0, 1024, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pole, 0);
    EXPECT_EQ(first->x, 0);
    EXPECT_FALSE(Scene::poleSlot(-1, 1024, 0));
    // By t = 10 slot 0 has slid past the left edge and is hidden.
    EXPECT_FALSE(Scene::poleSlot(0, 1024, 10));
    // Poles slide 80 points per second over a spacing of 1024/3.5 ≈ 292.57. By t = 10 they have
    // moved 800 points, 2.734 spacings, so slot 1 sits at (1 − 0.734) × 292.57 ≈ 77.71 and shows
    // pole 2 + 1 = 3.
    const auto later = Scene::poleSlot(1, 1024, 10);
    ASSERT_TRUE(later);
    EXPECT_NEAR(later->x, 77.71428571428567, 1e-9);
    EXPECT_EQ(later->pole, 3);
    // At 3600.7 s, n ≈ 984.566, so slot 4 sits at 3.434 × 292.57 ≈ 1004.57 and shows pole (984 +
    // 4) mod 20 = 8.
    const auto hourLater = Scene::poleSlot(4, 1024, 3600.7);
    ASSERT_TRUE(hourLater);
    EXPECT_NEAR(hourLater->x, 1004.5714285714125, 1e-6);
    EXPECT_EQ(hourLater->pole, 8);
    // A time before the start (a render asked for one): the poles keep sliding, backwards, and the
    // index stays within the twenty. n = −80·400/292.57 = −109.375, so slot 0 lies at −0.625 spacing
    // (hidden) and slot 1 shows pole (−109 + 100) mod 20 = 11 at 0.375 spacing.
    EXPECT_FALSE(Scene::poleSlot(0, 1024, -400));
    const auto before = Scene::poleSlot(1, 1024, -400);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->pole, 11);
    EXPECT_NEAR(before->x, 0.375 * 1024 / 3.5, 1e-9);
    // Across far-negative times, every visible slot's pole stays within 0…19.
    for (double t : {-1e4, -777.7, -400.0, -3.0}) {
        for (int slot = -1; slot <= 4; ++slot) {
            if (const auto s = Scene::poleSlot(slot, 1024, t)) {
                EXPECT_GE(s->pole, 0) << t;
                EXPECT_LT(s->pole, 20) << t;
            }
        }
    }
}

TEST_F(NightTrainTest, ClicksMistThePaneUpToEightBlooms) {
    // A tap without a location adds no bloom.
    tapWithoutLocation();
    EXPECT_TRUE(scene.condensation().empty());
    // Nine taps at 2…10 s with x 100…108.
    for (int i = 0; i < 9; ++i) tapAt(2 + i, {100.0 + i, 50});
    ASSERT_EQ(scene.condensation().size(), 8u);
    EXPECT_EQ(scene.condensation().front().x, 101);  // the ninth click pushed out the first
    EXPECT_EQ(scene.condensation().back().birthTime, 10);
    // Each bloom gets its own id.
    EXPECT_NE(scene.condensation()[0].id, scene.condensation()[1].id);
}

TEST_F(NightTrainTest, MistShowsAtTheClickAndIsGoneAfterEightSeconds) {
    Surface plain(320, 240), misted(320, 240);
    scene.setViewSize({320, 240});
    scene.render(plain, 16);
    // The tap comes 0.4 s before the 16 s frame, so the pane is brighter at the tap point than in
    // the frame drawn before it.
    tapAt(15.6, {160, 60});
    scene.render(misted, 16);
    EXPECT_GT(testing::brightnessAt(misted, 160, 60), testing::brightnessAt(plain, 160, 60) + 0.01f);
    Surface expired(320, 240);
    // At 23.6 the bloom is 8 s old and gone, so the frame equals the untouched one.
    scene.render(expired, 23.6);
    EXPECT_TRUE(testing::sameImage(expired, untouchedFrame(320, 240, 23.6)));
}

TEST(NightTrainWarming, ATinyCopyStillCollectsBlooms) {
    ManualClock clock(0);
    InteractionState interaction;
    Scene scene(interaction, clock);
    scene.setViewSize({1, 1});
    scene.appear();
    // Even at 1×1 the scene reports ready and collects the tap.
    EXPECT_TRUE(scene.isReady());
    interaction.registerTap({0.5, 0.5});
    EXPECT_EQ(scene.condensation().size(), 1u);
}

TEST_F(NightTrainTest, ABloomBornBeforeTheStartDateStillDraws) {
    // The clock set back: a negative birth time must neither stop nor poison the frame.
    tapAt(-3, {100, 100});
    ASSERT_EQ(scene.condensation().size(), 1u);
    Surface frame(256, 192);
    // The frame is drawn at −1, two seconds after the bloom's birth, and must still show positive
    // brightness at (5, 185).
    scene.render(frame, -1);
    EXPECT_GT(testing::brightnessAt(frame, 5, 185), 0.0f);
}

}  // namespace
}  // namespace quelm
