/*
 * Checks the captain-star scene's seeded layout, its tap glows and its background before ready. A
 * glow's place depends only on the click count, so two scenes that reach count 1 by different
 * means get the same glow. The glow list keeps the newest five, each recording its birth from the
 * manual clock.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "core/Clock.h"
#include "core/InteractionState.h"
#include "scenes/sky/CaptainStarScene.h"

namespace quelm {
namespace {

struct CaptainStarFixture : ::testing::Test {
    ManualClock clock{0};
    InteractionState interaction;
    CaptainStarScene scene{interaction, clock};
};

TEST_F(CaptainStarFixture, SeededLayoutUsesOneStreamOfUnitDraws) {
    scene.appear();
    ASSERT_EQ(scene.rocks().size(), 12u);
    ASSERT_EQ(scene.dust().size(), 80u);
    ASSERT_EQ(scene.streaks().size(), 6u);
    ASSERT_EQ(scene.distantPeaks().size(), 20u);
    const auto& rock = scene.rocks()[0];
    EXPECT_DOUBLE_EQ(rock.x, 0.5314850049825398);
    EXPECT_DOUBLE_EQ(rock.size, 28.83482040172855);
    EXPECT_DOUBLE_EQ(rock.rotation, 2.625875591501476);
    EXPECT_DOUBLE_EQ(scene.dust()[0].speed, 0.006511102308533026);
    EXPECT_DOUBLE_EQ(scene.streaks()[0].width, 151.34922999085995);
    EXPECT_DOUBLE_EQ(scene.distantPeaks()[0].h, 0.19188641240053095);
    EXPECT_DOUBLE_EQ(scene.distantPeaks()[19].w, 0.07816432581027426);  // draw 556, the last
}

TEST_F(CaptainStarFixture, GlowPlaceDependsOnTheCountAloneAndCapIsFive) {
    scene.appear();
    // The click lands at (900, 20), but that point plays no part in the glow's place.
    interaction.registerTap({900, 20});
    ASSERT_EQ(scene.tapGlows().size(), 1u);
    EXPECT_DOUBLE_EQ(scene.tapGlows()[0].x, 0.6807062719030161);
    EXPECT_DOUBLE_EQ(scene.tapGlows()[0].y, 0.7290816606010431);

    InteractionState other;
    CaptainStarScene copy(other, clock);
    other.setTapCount(1);  // a click without a location at another place: same glow
    ASSERT_EQ(copy.tapGlows().size(), 1u);
    EXPECT_DOUBLE_EQ(copy.tapGlows()[0].x, 0.6807062719030161);

    // Five more taps at clock 0.5 through 2.5 make six glows; the cap of five drops the glow from
    // count 1.
    for (int i = 0; i < 5; ++i) {
        clock.advance(0.5);
        interaction.registerTap({0, 0});
    }
    ASSERT_EQ(scene.tapGlows().size(), 5u);
    EXPECT_DOUBLE_EQ(scene.tapGlows()[0].x, 0.3180333921491319);  // count 2's glow is now the oldest
    EXPECT_DOUBLE_EQ(scene.tapGlows()[0].birth, 0.5);
}

TEST_F(CaptainStarFixture, DarkBrownShowsUntilReady) {
    Surface s(100, 100, 1);
    // There is no appear call, so rendering at time 0 shows only the background.
    scene.render(s, 0);
    const PremulColor p = s.pixel(50, 50);
    EXPECT_NEAR(p.r, 0.12f, 1e-3f);
    EXPECT_NEAR(p.g, 0.09f, 1e-3f);
    EXPECT_NEAR(p.b, 0.06f, 1e-3f);
}

}  // namespace
}  // namespace quelm
