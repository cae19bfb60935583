/*
 * Checks the paper-lantern scene: its fireflies and mountain ridge are generated once, and each
 * click adds a lantern whose fields come from a stream seeded by its birth through lanternSeed. A
 * click's x is stored as a fraction of the reported view width, which is taken as 1200 before any
 * report, and the list keeps only the twenty newest lanterns. The static pose helper gives a
 * lantern's position and visibility at a given time. The render tests compare frames against an
 * untouched frame to show exactly when a lantern draws.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/nature/PaperLanternFestivalScene.h"

namespace quelm {
namespace {

using Lanterns = testing::SceneFixture<PaperLanternFestivalScene>;
using testing::brightnessAt;
using testing::sameImage;

TEST_F(Lanterns, SeededFirefliesAndRidgeAreGeneratedOnceForTheView) {
    ASSERT_EQ(scene.fireflies().size(), 12u);
    ASSERT_EQ(scene.mountains().size(), 25u);
    const auto& f0 = scene.fireflies()[0];
    EXPECT_DOUBLE_EQ(f0.baseX, 0.35483001398904834);
    EXPECT_DOUBLE_EQ(f0.baseY, 0.3664590341662233);
    EXPECT_DOUBLE_EQ(f0.orbitR, 0.004396200864534974);
    EXPECT_DOUBLE_EQ(f0.speed, 0.5148990490853069);
    EXPECT_DOUBLE_EQ(f0.phase, 3.294997937752986);
    EXPECT_DOUBLE_EQ(f0.brightness, 0.5335321388767904);
    EXPECT_DOUBLE_EQ(scene.fireflies()[11].phase, 3.375093997631282);
    // The ridge's 25 points run from x 0 to x 1, spanning the full width.
    EXPECT_DOUBLE_EQ(scene.mountains()[0].x, 0);
    EXPECT_DOUBLE_EQ(scene.mountains()[0].y, 0.06198185007447846);
    EXPECT_DOUBLE_EQ(scene.mountains()[12].y, 0.055072101449647914);
    EXPECT_DOUBLE_EQ(scene.mountains()[24].x, 1);
    EXPECT_DOUBLE_EQ(scene.mountains()[24].y, 0.09137132607281803);

    scene.appear();  // a second appearance neither regenerates nor appends
    EXPECT_EQ(scene.fireflies().size(), 12u);
    EXPECT_EQ(scene.mountains().size(), 25u);
}

TEST_F(Lanterns, EachClickDrawsItsLanternFromAStreamSeededByItsBirth) {
    struct Case {
        double birth;
        std::string_view message;
        double driftPhase, driftAmp, riseSpeed, warmth, flickerRate, flickerPhase;
    };
    // Births 1 and 2.5 give seeds 10000 and 25000 through lanternSeed; the message and every shape
    // field come from that seed's stream.
    const Case cases[] = {
        {1, "you matter", 1.5063715749514435, 0.011663309835032946, 0.01248174827571438, 0.11114800763939758,
         3.1546979617449766, 5.150517399441968},
        {2.5, "you're loved", 5.104904032458789, 0.006943274654279663, 0.011464201147154256, 0.18821834737100707,
         3.411905763244704, 1.4710934893114256},
        {10, "one step", 0.9939461615658501, 0.007988116491118932, 0.0134792257645222, 0.6133441039488547,
         1.7973556043779724, 4.385648888017119},
    };
    for (const Case& c : cases) {
        tapAt(c.birth, {600, 10});
        const auto& l = scene.lanterns().back();
        SCOPED_TRACE(c.birth);
        EXPECT_DOUBLE_EQ(l.birth, c.birth);
        EXPECT_DOUBLE_EQ(l.x, 0.5);  // 600 of the 1200 points assumed before any size report
        EXPECT_EQ(l.message, c.message);
        EXPECT_DOUBLE_EQ(l.driftPhase, c.driftPhase);
        EXPECT_DOUBLE_EQ(l.driftAmp, c.driftAmp);
        EXPECT_DOUBLE_EQ(l.riseSpeed, c.riseSpeed);
        EXPECT_DOUBLE_EQ(l.warmth, c.warmth);
        EXPECT_DOUBLE_EQ(l.flickerRate, c.flickerRate);
        EXPECT_DOUBLE_EQ(l.flickerPhase, c.flickerPhase);
    }
    // Same birth, same stream: only the position differs.
    tapAt(10, {100, 10});
    // Lanterns 2 and 3 share birth 10, so they draw the same message and rise speed; only their x
    // and id differ.
    const auto& a = scene.lanterns()[2];
    const auto& b = scene.lanterns()[3];
    EXPECT_EQ(a.message, b.message);
    EXPECT_DOUBLE_EQ(a.riseSpeed, b.riseSpeed);
    EXPECT_NE(a.id, b.id);
    // The fraction is taken over 1200 because this test never reports a view size.
    EXPECT_DOUBLE_EQ(b.x, 100.0 / 1200);
}

TEST_F(Lanterns, ClickPositionFollowsTheReportedWidthAndAMissingPointAddsNothing) {
    // A click with no location adds no lantern.
    tapWithoutLocation();
    EXPECT_TRUE(scene.lanterns().empty());
    scene.setViewSize({800, 600});
    tapAt(1, {200, 590});
    // Once the view reports a width of 800, the click at 200 is stored as 200 / 800 = 0.25.
    EXPECT_DOUBLE_EQ(scene.lanterns().back().x, 0.25);
    scene.setViewSize({1, 1});  // a warming copy: the fraction is the coordinate itself
    tapAt(1, {37, 5});
    EXPECT_DOUBLE_EQ(scene.lanterns().back().x, 37);
    scene.setViewSize({0, 0});
    tapAt(1, {37, 5});
    EXPECT_DOUBLE_EQ(scene.lanterns().back().x, 37);  // a zero width divides by 1
}

TEST_F(Lanterns, TheTwentyFirstClickDropsTheOldestLanternVisibleOrNot) {
    // These are births 1 through 21 against a cap of 20, so birth 1 is dropped whatever its age.
    for (int i = 0; i < 21; ++i) tapAt(1 + i, {double(i), 0});
    ASSERT_EQ(scene.lanterns().size(), 20u);
    EXPECT_DOUBLE_EQ(scene.lanterns().front().birth, 2);
    EXPECT_DOUBLE_EQ(scene.lanterns().back().birth, 21);
}

TEST(LanternSeed, BirthTimesTenThousandTruncatedAndZeroWhenTheClockRanBack) {
    // lanternSeed truncates birth × 10000: 1 gives 10000, 2.5 gives 25000, and 0.00009 gives 0.9,
    // which truncates to 0.
    EXPECT_EQ(PaperLanternFestivalScene::lanternSeed(1), 10000u);
    EXPECT_EQ(PaperLanternFestivalScene::lanternSeed(2.5), 25000u);
    EXPECT_EQ(PaperLanternFestivalScene::lanternSeed(0.00009), 0u);
    // Negative and NaN births both fall to seed 0.
    EXPECT_EQ(PaperLanternFestivalScene::lanternSeed(-3), 0u);
    EXPECT_EQ(PaperLanternFestivalScene::lanternSeed(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST_F(Lanterns, ANegativeBirthTakesTheZeroSeed) {
    clock.set(-2);  // the clock set back after the view was made
    // Tapping directly uses the clock's current time, which is now before the start.
    interaction.registerTap({10, 10});
    ASSERT_EQ(scene.lanterns().size(), 1u);
    EXPECT_EQ(scene.lanterns()[0].message, "you're here");  // index 25, the first draw of stream 0
}

TEST_F(Lanterns, LanternFadesInRisesAndFadesOutAtTheTop) {
    tapAt(1, {600, 10});
    const auto& l = scene.lanterns()[0];
    const Size size{1200, 800};
    struct Case {
        double age, X, Y, a;
    };
    // In the first two cases visibility is 0.4 × age (1.25 gives 0.5, 0.02 gives 0.008). Y falls
    // 12.28 points over those 1.23 s, about riseSpeed 0.01248 × 800 ≈ 9.99 points a second. By 44
    // s the lantern is near the top (Y ≈ 8.6) and fading.
    const Case cases[] = {
        {1.25, 613.0332012405063, 435.5182517242857, 0.5},
        {0.02, 613.972901569616, 447.80029202758857, 0.008},
        {44.0, 586.9632961042887, 8.64246069485386, 0.20775145901091008},
    };
    for (const Case& c : cases) {
        // pose takes an absolute time, so the age is added to the birth of 1.
        const auto p = PaperLanternFestivalScene::pose(l, size, 1 + c.age);
        EXPECT_NEAR(p.X, c.X, 1e-9) << c.age;
        EXPECT_NEAR(p.Y, c.Y, 1e-9) << c.age;
        EXPECT_NEAR(p.visibility, c.a, 1e-12) << c.age;
    }
}

TEST_F(Lanterns, OnlyALanternThatIsVisibleChangesTheFrame) {
    scene.setViewSize({400, 300});
    tapAt(1, {200, 10});
    const auto frameAt = [&](double t) {
        Surface s(400, 300, 1);
        scene.render(s, t);
        return s;
    };
    // 0.02 s old: below the visibility threshold of both layers.
    EXPECT_TRUE(sameImage(frameAt(1.02), untouchedFrame(400, 300, 1.02)));
    // Its center has passed the top edge (riseSpeed ≈ 0.0125 h/s leaves by about 45 s).
    EXPECT_TRUE(sameImage(frameAt(48), untouchedFrame(400, 300, 48)));
    // Fully visible at 5 s: the body glows at the lantern's center (0.56 − 5 × 0.01248) × 300 ≈ 149.
    const Surface lit = frameAt(6);
    const Surface dark = untouchedFrame(400, 300, 6);
    // Pixel (205, 156) lies just off the computed center near (200, 149), inside the glow. The 0.3
    // margin separates a lit frame from an unlit one.
    EXPECT_GT(brightnessAt(lit, 205, 156), brightnessAt(dark, 205, 156) + 0.3f);
}

}  // namespace
}  // namespace quelm
