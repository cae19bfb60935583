/*
 * Checks a small-town scene whose seeded layout gives 200 stars, seven buildings, twelve trees
 * ordered by depth and 25 fireflies, and where each located click adds a rising firefly, with at
 * most twelve kept. The tests pin the layout, the cap, the brightness curve over a click firefly's
 * age, its drawn path and its end at 8 s, and a copy that draws nothing yet still records clicks.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/towns/MinnesotaSmallTownScene.h"

namespace quelm {
namespace {

using testing::brightnessAt;
using Town = MinnesotaSmallTownScene;

struct MinnesotaSmallTown : testing::SceneFixture<MinnesotaSmallTownScene> {};

TEST_F(MinnesotaSmallTown, SeededMainStreet) {
    ASSERT_EQ(scene.stars().size(), 200u);
    EXPECT_DOUBLE_EQ(scene.stars()[0].x, 0.1508598638035502);
    EXPECT_DOUBLE_EQ(scene.stars()[0].size, 1.2979495935392493);
    EXPECT_DOUBLE_EQ(scene.stars()[199].phase, 5.383744946673924);

    struct Expected {
        double x, width, roofPeak;
        bool lit;
        std::int64_t rows, cols;
    };
    const Expected expected[] = {
        {0.12, 0.06945575210971454, 0, false, 3, 3},
        {0.21715151448960893, 0.07179621713937356, 0.02355461785551623, true, 1, 4},
        {0.3180364868572927, 0.085461581844108, 0, true, 3, 2},
        {0.4159433180248069, 0.0896491060880173, 0, false, 3, 3},
        {0.5195011757605645, 0.07096230982974248, 0.03686302511831091, true, 3, 2},
        {0.6037951281147559, 0.08381918973576465, 0.03824040036544685, true, 2, 3},
        {0.7167029412467291, 0.086318615834532, 0.028601410371463593, true, 3, 2},
    };
    ASSERT_EQ(scene.buildings().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const auto& b = scene.buildings()[i];
        EXPECT_DOUBLE_EQ(b.x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(b.width, expected[i].width) << i;
        EXPECT_DOUBLE_EQ(b.roofPeak, expected[i].roofPeak) << i;
        EXPECT_EQ(b.hasLitWindow, expected[i].lit) << i;
        EXPECT_EQ(b.windowRows, expected[i].rows) << i;
        EXPECT_EQ(b.windowCols, expected[i].cols) << i;
    }
    EXPECT_DOUBLE_EQ(scene.buildings()[0].height, 0.09729811216765537);
    EXPECT_DOUBLE_EQ(scene.buildings()[6].hue, 0.04598840214137944);

    ASSERT_EQ(scene.trees().size(), 12u);
    EXPECT_DOUBLE_EQ(scene.trees()[0].x, 0.07860963912016761);
    EXPECT_DOUBLE_EQ(scene.trees()[0].depth, 0.12907080289072315);
    EXPECT_DOUBLE_EQ(scene.trees()[11].x, 0.9880554378938068);
    // Trees are stored in non-decreasing depth.
    for (std::size_t i = 1; i < 12; ++i) EXPECT_LE(scene.trees()[i - 1].depth, scene.trees()[i].depth);
    ASSERT_EQ(scene.fireflies().size(), 25u);
    EXPECT_DOUBLE_EQ(scene.fireflies()[0].baseX, 0.6987664320977047);
    EXPECT_DOUBLE_EQ(scene.fireflies()[0].baseY, 0.5920017854312181);
    EXPECT_DOUBLE_EQ(scene.fireflies()[24].driftPY, 1.2848837525551835);

    // Appearing again rebuilds the same layout and keeps the click fireflies.
    tapAt(2, {50, 60});
    scene.appear();
    EXPECT_EQ(scene.stars().size(), 200u);
    EXPECT_DOUBLE_EQ(scene.trees()[11].x, 0.9880554378938068);
    ASSERT_EQ(scene.extraFireflies().size(), 1u);
    EXPECT_DOUBLE_EQ(scene.extraFireflies()[0].originY, 60);
}

TEST_F(MinnesotaSmallTown, ClicksReleaseAtMostTwelveFireflies) {
    // A tap without a location adds no firefly.
    tapWithoutLocation();
    EXPECT_TRUE(scene.extraFireflies().empty());
    // Thirteen taps at 1.0…2.2 s with x 0…120; the cap of twelve drops the first, so the front
    // comes from the second tap (x 10, born 1.1).
    for (int k = 0; k < 13; ++k) tapAt(1 + 0.1 * k, {10.0 * k, 200});
    ASSERT_EQ(scene.extraFireflies().size(), 12u);
    EXPECT_DOUBLE_EQ(scene.extraFireflies().front().originX, 10);  // the first click's was pushed out
    EXPECT_DOUBLE_EQ(scene.extraFireflies().front().birth, 1.1);
    EXPECT_DOUBLE_EQ(scene.extraFireflies().back().originX, 120);
}

TEST_F(MinnesotaSmallTown, ClickFireflyBrightness) {
    // Brightness by age: 3.0 at 0.5 s and 1.0 at 5.5 s, then it falls 0.4 each second to 0 at 8 s
    // (6 → 0.8, 7 → 0.4, 7.99 → 0.004); a negative age gives 0.
    const double cases[][2] = {{0, 0},   {0.25, 1.55},  {0.5, 3.0}, {5.5, 1.0}, {6, 0.8},
                               {7, 0.4}, {7.99, 0.004}, {8, 0},     {-0.1, 0}};
    for (const auto& [age, k] : cases) EXPECT_NEAR(Town::extraFireflyBrightness(age), k, 1e-9) << age;
}

TEST_F(MinnesotaSmallTown, AClickFireflyRisesFromTheClickAndIsGoneAtEightSeconds) {
    scene.setViewSize({1024, 768});
    tapAt(18, {300, 500});
    Surface frame(1024, 768);
    scene.render(frame, 20);  // age 2: sways to 300 + 20 sin 1.2 = 318.6 and rises 16 points
    const Surface calm = untouchedFrame(1024, 768, 20);
    // The tap was at y 500, so 16 points up is 484, where this frame is brighter than one drawn
    // without the click.
    EXPECT_GT(brightnessAt(frame, 318, 484), brightnessAt(calm, 318, 484) + 1.0f);
    scene.render(frame, 26);
    // At 26 the firefly is 8 s old, so the frame matches the untouched one exactly.
    EXPECT_TRUE(testing::sameImage(frame, untouchedFrame(1024, 768, 26)));

    // A warming copy draws nothing yet records clicks.
    ManualClock otherClock(0);
    InteractionState otherInteraction;
    Town warming(otherInteraction, otherClock);
    warming.appear();
    Surface tiny(1, 1);
    warming.render(tiny, 1);
    // No view size was set: the fourth float of the 1×1 surface stays 0, so nothing was drawn.
    EXPECT_EQ(tiny.pixels()[3], 0.0f);
    otherInteraction.registerTap({0, 0});
    EXPECT_EQ(warming.extraFireflies().size(), 1u);
}

}  // namespace
}  // namespace quelm
