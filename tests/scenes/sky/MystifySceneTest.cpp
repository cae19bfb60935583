/*
 * Checks MystifyScene's seeded layout of five ribbons and 70 stars, the tap bursts it adds and how
 * they are pruned by age. It also checks that nothing is painted before appear(). The scene reads
 * taps from the shared InteractionState and birth times from the ManualClock, so each tap follows
 * a clock.set. A second appear() rebuilds the same layout instead of adding to it.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/sky/MystifyScene.h"

namespace quelm {
namespace {

struct MystifyFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    MystifyScene scene{interaction, clock};
};

TEST_F(MystifyFixture, SeededLayout) {
    scene.appear();
    ASSERT_EQ(scene.ribbons().size(), 5u);
    ASSERT_EQ(scene.stars().size(), 70u);
    const auto& r0 = scene.ribbons()[0];
    EXPECT_DOUBLE_EQ(r0.fax, 0.4765157840862235);
    EXPECT_DOUBLE_EQ(r0.fay, 0.6038455518562122);
    EXPECT_DOUBLE_EQ(r0.pax, 0.013623749177381907);
    EXPECT_DOUBLE_EQ(r0.pby, 6.1194008110086875);
    EXPECT_DOUBLE_EQ(r0.r, 0.2);  // cyan first, palette order
    EXPECT_DOUBLE_EQ(scene.ribbons()[4].pby, 0.7107253445741729);
    EXPECT_DOUBLE_EQ(scene.ribbons()[4].b, 0.95);
    EXPECT_DOUBLE_EQ(scene.stars()[0].x, 0.4472225607967779);
    EXPECT_DOUBLE_EQ(scene.stars()[0].rate, 1.9300848506276962);
    EXPECT_DOUBLE_EQ(scene.stars()[69].brightness, 0.09942803273223544);

    scene.appear();  // a second appearance regenerates the same layout
    EXPECT_DOUBLE_EQ(scene.ribbons()[0].fax, 0.4765157840862235);
    EXPECT_EQ(scene.stars().size(), 70u);
}

TEST_F(MystifyFixture, FirstClickIsTheSameBurstOnEveryLaunchWithOrWithoutLocation) {
    scene.appear();
    clock.set(3);
    interaction.setTapCount(1);  // no location: the scene ignores it anyway
    ASSERT_EQ(scene.tapBursts().size(), 1u);
    const auto& b = scene.tapBursts()[0];
    EXPECT_DOUBLE_EQ(b.birth, 3);
    EXPECT_DOUBLE_EQ(b.r, 1.0);  // palette index 2, gold
    EXPECT_DOUBLE_EQ(b.g, 0.82);
    // The first burst's shape values are the same whatever the clock time and tap location.
    EXPECT_DOUBLE_EQ(b.fax, 0.47789332268759);
    EXPECT_DOUBLE_EQ(b.fay, 0.8685939577706162);
}

TEST_F(MystifyFixture, BurstsArePrunedBySixSecondsOfAgeWithoutCountCap) {
    scene.appear();
    // Ten taps at 1.0 to 1.9 s are all kept, so there is no count cap.
    for (int i = 0; i < 10; ++i) {
        clock.set(1 + 0.1 * i);
        interaction.registerTap({0, 0});
    }
    EXPECT_EQ(scene.tapBursts().size(), 10u);
    clock.set(6.95);  // 6 s after the first burst (1.0) and less than 6 s after the others
    interaction.registerTap({0, 0});
    EXPECT_EQ(scene.tapBursts().size(), 11u);
    // At 7.05 s the burst from 1.0 is 6.05 s old and is removed. The new burst keeps the total at
    // 11.
    clock.set(7.05);
    interaction.registerTap({0, 0});
    EXPECT_EQ(scene.tapBursts().size(), 11u);  // the burst born at 1.0 is gone
    EXPECT_DOUBLE_EQ(scene.tapBursts().front().birth, 1.1);
}

TEST_F(MystifyFixture, TransparentUntilReadyThenPaintsItsOwnBackdrop) {
    // Index 3 is the fourth channel of the first pixel. It stays 0 until appear() has built the
    // scene, and it becomes 1 once the backdrop is painted.
    Surface s(300, 300, 1);
    scene.render(s, 1);
    EXPECT_FLOAT_EQ(s.pixels()[3], 0.0f);
    scene.appear();
    scene.render(s, 1);
    EXPECT_FLOAT_EQ(s.pixels()[3], 1.0f);
}

}  // namespace
}  // namespace quelm
