/*
 * Checks the deep-ocean scene, where appear() builds particles, jellies, seafloor points and deep
 * specks from one seeded stream. Particles must wrap vertically at any time. The flash glow curve,
 * and the tendrils and motes a flash spawns, are pure functions of a flash and a time. Taps with a
 * point add flashes up to eight, each born at the clock reading of its tap. Rendering is black
 * before appear() and identical across views without taps.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/nature/DeepOceanScene.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using testing::renderPixels;

struct DeepOceanFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    DeepOceanScene scene{interaction, clock};
};

TEST_F(DeepOceanFixture, SeededLayoutMatchesTheStream) {
    scene.appear();
    ASSERT_EQ(scene.particles().size(), 160u);
    ASSERT_EQ(scene.jellies().size(), 8u);
    ASSERT_EQ(scene.seafloor().size(), 20u);
    ASSERT_EQ(scene.deepSpecks().size(), 25u);

    const auto& p0 = scene.particles()[0];
    EXPECT_DOUBLE_EQ(p0.x, 0.3751384588961557);
    EXPECT_DOUBLE_EQ(p0.size, 2.9580821736253062);
    EXPECT_DOUBLE_EQ(p0.speed, 0.008333451885934587);
    EXPECT_DOUBLE_EQ(p0.phase, 0.4958115281091418);
    EXPECT_DOUBLE_EQ(scene.particles()[159].hue, 0.6199430889381154);
    // Particles are split into layers by index: 0–49 layer 0, 50–109 layer 1 and 110–159 layer 2,
    // giving 50, 60 and 50 particles.
    const auto layerOf = [&](std::size_t i) { return scene.particles()[i].layer; };
    EXPECT_EQ(layerOf(49), 0);
    EXPECT_EQ(layerOf(50), 1);
    EXPECT_EQ(layerOf(109), 1);
    EXPECT_EQ(layerOf(110), 2);

    EXPECT_DOUBLE_EQ(scene.jellies()[0].x, 0.8807438886539015);
    EXPECT_DOUBLE_EQ(scene.jellies()[0].size, 39.18208719077097);
    EXPECT_DOUBLE_EQ(scene.jellies()[7].phase, 0.0746176677696894);
    // Tentacle counts per jelly range from 5 to 9 in this layout.
    std::vector<std::int64_t> tentacles;
    for (const auto& j : scene.jellies()) tentacles.push_back(j.tents);
    EXPECT_EQ(tentacles, (std::vector<std::int64_t>{6, 5, 8, 5, 5, 9, 5, 9}));

    // The seafloor points run from x 0 at the first to x 1 at the last.
    EXPECT_DOUBLE_EQ(scene.seafloor()[0].x, 0.0);
    EXPECT_DOUBLE_EQ(scene.seafloor()[19].x, 1.0);
    EXPECT_DOUBLE_EQ(scene.seafloor()[0].height, 0.0712824529909389);
    EXPECT_DOUBLE_EQ(scene.seafloor()[19].height, 0.05442760856288986);
    EXPECT_DOUBLE_EQ(scene.deepSpecks()[0].y, 0.8816336471606683);
    EXPECT_DOUBLE_EQ(scene.deepSpecks()[24].rate, 0.5955410266521098);
}

TEST_F(DeepOceanFixture, MarineSnowKeepsWrappingForAnHour) {
    scene.appear();
    // From 0 s to past a day, every particle's y stays in [0, 1), so motion wraps instead of
    // leaving the view.
    for (const double t : {0.0, 59.9, 3600.0, 86400.5}) {
        for (const auto& p : scene.particles()) {
            const Point at = DeepOceanScene::particlePosition(p, t);
            ASSERT_GE(at.y, 0.0) << t;
            ASSERT_LT(at.y, 1.0) << t;
        }
    }
    // Layer 2 rises 1.5 times as fast as layer 1.
    DeepOceanScene::Particle near{0.5, 0.9, 1, 0.02, 1, 0.5, 0, 2};
    EXPECT_NEAR(DeepOceanScene::particlePosition(near, 10).y, 0.9 - 0.3, 1e-12);
}

TEST(DeepOceanFlash, GlowSwellsTwiceThenEnds) {
    struct Case {
        double age, glow;
    };
    // The glow climbs from 0 to 1 by 0.5 s, reads 0.44 at 1.9 s and 0.43 at 1.93 s, is back at 0.5
    // at 2 s, reaches 0.25 by 3 s and is 0 from 4 s on.
    for (const Case c : {Case{0, 0}, Case{0.25, 0.5}, Case{0.5, 1}, Case{1.9, 0.44}, Case{1.93, 0.43}, Case{2, 0.5},
                         Case{3, 0.25}, Case{4, 0}, Case{6, 0}}) {
        EXPECT_NEAR(DeepOceanScene::flashGlow(c.age), c.glow, 1e-9) << c.age;
    }
}

TEST(DeepOceanFlash, TendrilsAndMotesShareOneStreamThatShiftsWhenOneDies) {
    const DeepOceanScene::BioFlash flash{1, 300, 200, 1.234, 1234};

    // At 1.0 the flash has 8 tendrils, each with at least 11 points, and 14 motes; both are drawn
    // from one stream, so the exact coordinates pin its order.
    const auto young = DeepOceanScene::flashParticles(flash, 1.0);
    ASSERT_EQ(young.tendrils.size(), 8u);
    ASSERT_EQ(young.motes.size(), 14u);
    EXPECT_NEAR(young.tendrils[0].points[10].x, 298.3810371313708, 1e-9);
    EXPECT_NEAR(young.tendrils[0].points[10].y, 201.48860211738653, 1e-9);
    EXPECT_NEAR(young.tendrils[0].width, 1.8204281006800134, 1e-12);
    EXPECT_NEAR(young.tendrils[7].points[10].x, 285.44236546986787, 1e-9);
    EXPECT_NEAR(young.motes[0].center.x, 302.0874249557153, 1e-9);
    EXPECT_NEAR(young.motes[13].center.y, 200.67243521826902, 1e-9);
    EXPECT_NEAR(young.motes[13].radius, 0.3045563719187661, 1e-12);

    // At 5 s most tendrils have ended: the survivors and every mote draw from a shifted stream.
    const auto old = DeepOceanScene::flashParticles(flash, 5.0);
    // Only tendril 3 is left, with motes 1, 3, 6, 8 and 11.
    ASSERT_EQ(old.tendrils.size(), 1u);
    EXPECT_EQ(old.tendrils[0].index, 3);
    EXPECT_NEAR(old.tendrils[0].points[10].x, 347.80120473387086, 1e-9);
    EXPECT_NEAR(old.tendrils[0].points[10].y, 146.2083629803908, 1e-9);
    std::vector<int> motes;
    for (const auto& m : old.motes) motes.push_back(m.index);
    EXPECT_EQ(motes, (std::vector<int>{1, 3, 6, 8, 11}));
    EXPECT_NEAR(old.motes[0].center.x, 351.21802865731655, 1e-9);
    EXPECT_NEAR(old.motes[4].radius, 0.3422121997522128, 1e-12);

    // By 6.5 nothing of the flash remains.
    const auto gone = DeepOceanScene::flashParticles(flash, 6.5);
    EXPECT_TRUE(gone.tendrils.empty());
    EXPECT_TRUE(gone.motes.empty());
}

TEST_F(DeepOceanFixture, TapsKeepTheNewestEightFlashes) {
    scene.appear();
    // A tap count of five with no point adds no flash.
    interaction.setTapCount(5);  // no location yet
    EXPECT_TRUE(scene.flashes().empty());
    // Taps at 2 through 10 s add nine flashes, but only the newest eight stay, so the front is the
    // second tap, born at 3 with seed 3000.
    for (int i = 0; i < 9; ++i) {
        clock.set(2 + i);
        interaction.registerTap({10.0 * i, 20});
    }
    ASSERT_EQ(scene.flashes().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.flashes().front().birth, 3);
    EXPECT_EQ(scene.flashes().front().seed, 3000u);
    EXPECT_DOUBLE_EQ(scene.flashes().back().x, 80);
}

TEST_F(DeepOceanFixture, BlackBeforeReadyAndAFlashGoneAfterSevenSeconds) {
    // Before appear() the first pixel is opaque black.
    const auto before = renderPixels(scene, 80, 80, 1);
    EXPECT_EQ(before[0], 0.0f);
    EXPECT_EQ(before[3], 1.0f);  // the black background

    InteractionState quiet;
    DeepOceanScene plain(quiet, clock);
    scene.appear();
    plain.appear();
    // Two scenes on the same clock with no taps give the same frame.
    EXPECT_EQ(renderPixels(scene, 200, 150, 3), renderPixels(plain, 200, 150, 3)) << "two views show the same sea";
    clock.set(3);
    // The tap at 3 changes the frame at 4 and is gone from it by 10, when it is 7 s old.
    interaction.registerTap({100, 75});
    EXPECT_NE(renderPixels(scene, 200, 150, 4), renderPixels(plain, 200, 150, 4));
    EXPECT_EQ(renderPixels(scene, 200, 150, 10), renderPixels(plain, 200, 150, 10));
}

}  // namespace
}  // namespace quelm
