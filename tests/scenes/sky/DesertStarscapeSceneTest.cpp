/*
 * Pins DesertStarscapeScene to exact values from its seeded random stream. The values cover the
 * stars, the ripples that taps create, the sparks each ripple throws, the shooting-star slots, the
 * dune ridges, the drifting sand and the rendered glow of a tap. Fixture tests drive the scene
 * through tapAt, tapWithoutLocation and render. The static helpers sparksAt, shootingStar,
 * duneRidge and sandAt are called directly, so their results rest only on their arguments. Exact
 * equality checks values taken straight from the stream, and near comparisons allow for
 * trigonometry.
 */
#include "scenes/sky/DesertStarscapeScene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = DesertStarscapeScene;
using DesertStarscapeTest = testing::SceneFixture<Scene>;

TEST_F(DesertStarscapeTest, StarsMatchTheSeededStream) {
    // Pinning the first and last star fixes the number and order of draws per star, because any
    // extra draw would shift every later star.
    ASSERT_EQ(scene.stars().size(), 380u);
    const auto& s0 = scene.stars()[0];
    EXPECT_EQ(s0.x, 0.960417238750622);
    EXPECT_EQ(s0.y, 0.37724778154830263);
    EXPECT_EQ(s0.brightness, 0.2500480272767946);
    EXPECT_EQ(s0.size, 1.5128583846703887);
    EXPECT_EQ(s0.rate, 1.0617442756041207);
    EXPECT_EQ(s0.offset, 4.662431670319657);
    EXPECT_EQ(s0.warmth, 0.13842275343557808);
    const auto& s379 = scene.stars()[379];
    EXPECT_EQ(s379.x, 0.6954718408787312);
    EXPECT_EQ(s379.size, 2.9324906739844554);
    EXPECT_EQ(s379.warmth, 0.36918572882275946);
    // The range checks cover every one of the 380 stars, not only the two that are pinned.
    for (const auto& s : scene.stars()) {
        EXPECT_GE(s.y, 0);
        EXPECT_LE(s.y, 0.68);
        EXPECT_GE(s.brightness, 0.05);
        EXPECT_LE(s.size, 3);
    }
    scene.appear();  // a second appearance regenerates the same sky
    EXPECT_EQ(scene.stars()[379].x, 0.6954718408787312);
}

TEST_F(DesertStarscapeTest, TapStoresItsSeedAndTheCapKeepsEight) {
    tapAt(2.5, {400, 500});
    ASSERT_EQ(scene.ripples().size(), 1u);
    EXPECT_EQ(scene.ripples()[0].birth, 2.5);
    // The seed is the birth time in whole milliseconds, so 2.5 s gives 2500.
    EXPECT_EQ(scene.ripples()[0].seed, 2500u);
    EXPECT_EQ(scene.ripples()[0].x, 400);

    tapAt(20000.1234, {1, 1});  // the seed keeps the low 24 bits of the milliseconds
    // 20000.1234 s truncates to 20000123 ms, which is above 2^24 = 16777216, so the mask leaves
    // 20000123 − 16777216 = 3222907.
    EXPECT_EQ(scene.ripples()[1].seed, 20000123u & 0xFFFFFFu);

    // These eight taps bring the list to ten, above the cap. The two oldest are dropped, which
    // leaves the tap born at 30 at the front.
    for (int i = 0; i < 8; ++i) tapAt(30 + i, {double(i), 0});
    ASSERT_EQ(scene.ripples().size(), 8u);
    EXPECT_EQ(scene.ripples().front().birth, 30);
}

TEST_F(DesertStarscapeTest, ClickWithoutLocationAddsNothing) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.ripples().empty());
}

TEST(DesertStarscapeSparks, FirstValuesAndTheShiftWhenOneDies) {
    // The position, birth and seed are those the tap at (400, 500) produced. sparksAt is static
    // and needs no scene.
    const Scene::SandRipple ripple{0, 400, 500, 2.5, 2500};
    const Scene::Sparks early = Scene::sparksAt(ripple, 3.5);
    // One second after birth, every spark slot is still alive.
    for (const auto& s : early) ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(early[0]->center.x, 398.3252371816959, 1e-9);
    EXPECT_NEAR(early[0]->center.y, 470.44345442220606, 1e-9);
    EXPECT_NEAR(early[0]->radius, 0.8941942434743015, 1e-12);
    EXPECT_NEAR(early[0]->opacity, 0.2393817476478481, 1e-12);
    EXPECT_TRUE(early[0]->primary);
    EXPECT_NEAR(early[17]->center.y, 475.6387262131136, 1e-9);
    EXPECT_FALSE(early[17]->primary);

    // Spark 6 lives 3.5062970061401604 s; after it the seventh spark draws from a shifted stream.
    const Scene::Sparks before = Scene::sparksAt(ripple, 2.5 + 3.4962970061401604);
    // This is 10 ms before spark 6 dies, so spark 7 still has its own draws. Ten milliseconds
    // after, it sits near x 355 instead of 420.
    EXPECT_NEAR(before[7]->center.x, 420.05799124062565, 1e-9);
    const Scene::Sparks after = Scene::sparksAt(ripple, 2.5 + 3.5162970061401604);
    EXPECT_FALSE(after[6].has_value());
    ASSERT_TRUE(after[7].has_value());
    EXPECT_NEAR(after[7]->center.x, 354.85760086187884, 1e-9);
    EXPECT_NEAR(after[7]->center.y, 432.5057351290178, 1e-9);
    EXPECT_FALSE(after[7]->primary);

    // By 6.5 s after birth, every slot is empty.
    for (const auto& s : Scene::sparksAt(ripple, 2.5 + 6.5)) EXPECT_FALSE(s.has_value());
}

TEST_F(DesertStarscapeTest, TapsInTheSameMillisecondShareTheirSparks) {
    tapAt(4.0001, {100, 100});
    tapAt(4.0004, {300, 100});
    ASSERT_EQ(scene.ripples().size(), 2u);
    // Both birth times truncate to 4000 ms, so the two ripples share one seed. Their sparks then
    // differ only by the 200-point gap between the taps.
    EXPECT_EQ(scene.ripples()[0].seed, 4000u);
    EXPECT_EQ(scene.ripples()[1].seed, 4000u);
    const auto a = Scene::sparksAt(scene.ripples()[0], 5), b = Scene::sparksAt(scene.ripples()[1], 5);
    ASSERT_TRUE(a[3] && b[3]);
    EXPECT_NEAR(b[3]->center.x - a[3]->center.x, 200, 0.1);  // the same spark, 200 points along
}

TEST(DesertStarscapeShootingStars, SlotZeroStartsAtOnceAndShowsOnePointFiveSeconds) {
    const Size size{1000, 800};
    EXPECT_TRUE(Scene::shootingStar(0, size, 0).has_value());
    EXPECT_TRUE(Scene::shootingStar(0, size, 1.49).has_value());
    EXPECT_FALSE(Scene::shootingStar(0, size, 1.51).has_value());
    // At 10.2 s the shooting star is visible again, in a later cycle of slot 0.
    EXPECT_TRUE(Scene::shootingStar(0, size, 10.2).has_value());
    EXPECT_FALSE(Scene::shootingStar(1, size, 0.5).has_value());  // slot 1 first shows at 14.5
    EXPECT_TRUE(Scene::shootingStar(1, size, 14.6).has_value());
    // Halfway through a pass of slot 0's cycle 0: start (0.2, 0.22), tilt 0.35 rad.
    const auto star = Scene::shootingStar(0, size, 0.75);
    ASSERT_TRUE(star);
    // At 0.75 s the pass is half done. The head is the start plus the tilt's direction times the
    // pass length times 0.5, scaled by the 1000×800 size.
    EXPECT_NEAR(star->head.x, (0.2 + std::cos(0.35) * 0.35 * 0.5) * 1000, 1e-9);
    EXPECT_NEAR(star->head.y, (0.22 + std::sin(0.35) * 0.2 * 0.5) * 800, 1e-9);
    // The tail end lies 0.6·70·sin(0.35) points above the head, along the same tilt.
    EXPECT_NEAR(star->tailEnd.y, star->head.y - 0.6 * 70 * std::sin(0.35), 1e-9);
}

TEST(DesertStarscapeDunes, RidgeEndsAtTheLastEvenPointNotAboveTheWidth) {
    // Points are spaced 2 apart from x 0 and never pass the width. For each of these widths that
    // gives 0, 2, …, 1000, which is 501 points.
    for (const double width : {1000.0, 1001.0, 1001.5}) {
        const auto ridge = Scene::duneRidge(0, {width, 800}, 5);
        ASSERT_EQ(ridge.size(), 501u) << width;
        EXPECT_EQ(ridge.back().x, 1000);
    }
    // Index 0 is the far ridge and index 2 the near one, both taken at time 5.
    const auto far = Scene::duneRidge(0, {1000, 800}, 5);
    EXPECT_NEAR(far[50].y, 597.6101712463732, 1e-9);
    const auto near = Scene::duneRidge(2, {1000, 800}, 5);
    EXPECT_NEAR(near.back().y, 662.6524396074949, 1e-9);
}

TEST(DesertStarscapeSand, GrainsFollowFrameSeedAndWrap) {
    const Size size{1000, 800};
    // sandAt rests only on size and time, so grain 0 at t = 10 is fixed.
    const auto grains = Scene::sandAt(size, 10);
    EXPECT_NEAR(grains[0].corner.x, 690.110397995029, 1e-9);
    EXPECT_NEAR(grains[0].corner.y, 731.0763809407289, 1e-9);
    EXPECT_NEAR(grains[0].size, 1.2069007324011887, 1e-12);
    EXPECT_NEAR(grains[0].opacity, 0.2965857216937714, 1e-12);
    // At each of these times every grain's x lies in [0, width), so the drift wraps around the
    // width.
    for (const double t : {0.0, 500.0, 12345.6}) {
        for (const auto& g : Scene::sandAt(size, t)) {
            EXPECT_GE(g.corner.x, 0);
            EXPECT_LT(g.corner.x, size.width);
        }
    }
}

TEST_F(DesertStarscapeTest, RendersTheGlowOfATap) {
    Surface plain(256, 192), tapped(256, 192);
    scene.render(plain, 20);
    // At render time the tap is 0.5 s old.
    tapAt(19.5, {128, 150});
    scene.render(tapped, 20);
    EXPECT_GT(testing::brightnessAt(tapped, 128, 150), testing::brightnessAt(plain, 128, 150) + 0.02f);
    EXPECT_GT(testing::brightnessAt(plain, 5, 185), 0.0f);  // the near dune
    Surface expired(256, 192);
    // At 26.6 s the tap is 7.1 s old and leaves no trace, so the frame matches one rendered at the
    // same time without taps.
    scene.render(expired, 26.6);
    EXPECT_TRUE(testing::sameImage(expired, untouchedFrame(256, 192, 26.6)));
}

}  // namespace
}  // namespace quelm
