/*
 * Pins the cosmic drift scene: 300 stars in three layers, 18 nebulae and 40 dust motes from one
 * seeded stream, plus ripples added by clicks. Ripples store the click's raw point and clock time,
 * and the list keeps the newest eight, expired ones included. Static helpers turn records into
 * drifting positions (starPosition and motePosition), into sparkles whose stream depends on which
 * sparkles are still alive (sparklesAt), and into periodic shooting stars per slot. The render
 * test ties these to what reaches the surface.
 */
#include "scenes/sky/CosmicDriftScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = CosmicDriftScene;

using CosmicDriftTest = testing::SceneFixture<Scene>;

// Expected records were worked out apart from this code, from the generator's published step.
TEST_F(CosmicDriftTest, LayoutMatchesTheSeededStream) {
    ASSERT_EQ(scene.stars().size(), 300u);
    ASSERT_EQ(scene.nebulae().size(), 18u);
    ASSERT_EQ(scene.dust().size(), 40u);

    const auto& s0 = scene.stars()[0];
    // Ids follow generation order: star 0 has id 0 and star 299 has id 299.
    EXPECT_EQ(s0.id, 0);
    EXPECT_EQ(s0.x, 0.291770760375095);
    EXPECT_EQ(s0.y, 0.5292271336727585);
    EXPECT_EQ(s0.brightness, 0.34054532397988757);
    EXPECT_EQ(s0.size, 0.7114413581915067);
    EXPECT_EQ(s0.speed, 0.00046361011543495585);
    EXPECT_EQ(s0.twinkleRate, 1.038054717551745);
    EXPECT_EQ(s0.twinkleOffset, 2.087020219779378);
    EXPECT_EQ(s0.layer, 0);
    EXPECT_EQ(s0.warmth, 0.27419225706087613);

    const auto& s100 = scene.stars()[100];
    // Star 100 is in layer 1 and star 299 in layer 2, consistent with the 100/120/80 split checked
    // below.
    EXPECT_EQ(s100.layer, 1);
    EXPECT_EQ(s100.size, 1.927004945325189);
    EXPECT_EQ(s100.speed, 0.0017543114159493038);

    const auto& s299 = scene.stars()[299];
    EXPECT_EQ(s299.id, 299);
    EXPECT_EQ(s299.layer, 2);
    EXPECT_EQ(s299.x, 0.7249480233901275);
    EXPECT_EQ(s299.size, 2.187929937671723);
    EXPECT_EQ(s299.warmth, 0.6087988012156474);

    const auto& n0 = scene.nebulae()[0];
    EXPECT_EQ(n0.cx, 0.9374327400638436);
    EXPECT_EQ(n0.cy, 0.75695158329694);
    EXPECT_EQ(n0.radius, 0.15387226352123032);
    EXPECT_EQ(n0.r, 0.8858349769093277);
    EXPECT_EQ(n0.g, 0.39157664727022073);
    EXPECT_EQ(n0.b, 0.08026132226824964);
    EXPECT_EQ(n0.driftX, -0.00027054323559962774);
    EXPECT_EQ(n0.driftY, -0.0014411734524686257);
    EXPECT_EQ(n0.phase, 1.5167240842235579);
    const auto& n17 = scene.nebulae()[17];
    EXPECT_EQ(n17.cx, 1.1544995376991902);
    EXPECT_EQ(n17.r, 0.7443211205391207);  // palette entry 7
    EXPECT_EQ(n17.phase, 2.492688519035688);

    const auto& d0 = scene.dust()[0];
    EXPECT_EQ(d0.x, 0.4106474551343141);
    EXPECT_EQ(d0.size, 1.7457772045935305);
    EXPECT_EQ(d0.phase, 1.4702927170157858);
    const auto& d39 = scene.dust()[39];
    EXPECT_EQ(d39.y, 0.8455681998388411);
    EXPECT_EQ(d39.driftSpeed, 0.0009974955470420088);
}

TEST_F(CosmicDriftTest, StarLayersAndRanges) {
    // Each layer has its own size range, and speeds stay within ±30 % of the layer's base speed.
    const double sizeRange[3][2] = {{0.3, 1}, {0.8, 2}, {1.5, 3.5}};
    const double baseSpeed[3] = {0.0005, 0.0015, 0.004};
    int perLayer[3] = {0, 0, 0};
    for (const auto& s : scene.stars()) {
        ASSERT_GE(s.layer, 0);
        ASSERT_LE(s.layer, 2);
        ++perLayer[s.layer];
        EXPECT_GE(s.brightness, 0.15);
        EXPECT_LE(s.brightness, 1);
        EXPECT_GE(s.size, sizeRange[s.layer][0]);
        EXPECT_LE(s.size, sizeRange[s.layer][1]);
        EXPECT_GE(s.speed, baseSpeed[s.layer] * 0.7);
        EXPECT_LE(s.speed, baseSpeed[s.layer] * 1.3);
    }
    // The layers hold 100, 120 and 80 stars, 300 in all.
    EXPECT_EQ(perLayer[0], 100);
    EXPECT_EQ(perLayer[1], 120);
    EXPECT_EQ(perLayer[2], 80);
}

TEST_F(CosmicDriftTest, AppearingAgainRegeneratesTheSameLayoutAndKeepsTaps) {
    tapAt(1, {10, 10});
    // A copy of the stars is kept so the values after appear can be compared with those from
    // before.
    const auto stars = scene.stars();
    scene.appear();
    ASSERT_EQ(scene.stars().size(), stars.size());
    EXPECT_EQ(scene.stars()[123].x, stars[123].x);
    EXPECT_EQ(scene.stars()[299].warmth, stars[299].warmth);
    // The ripple tapped before the second appearance survives it.
    EXPECT_EQ(scene.ripples().size(), 1u);
}

TEST(CosmicDriftPositions, StarsAndMotesWrapAtTheRightEdge) {
    Scene::StarData star{};
    star.x = 0.99;
    star.speed = 0.004;
    star.y = 0.4;
    // 0.99 + 0.004 × 10 = 1.03 wraps to 0.03, and y is untouched.
    EXPECT_NEAR(Scene::starPosition(star, 10).x, 0.03, 1e-12);
    EXPECT_EQ(Scene::starPosition(star, 10).y, 0.4);

    Scene::DustMote mote{};
    mote.x = 0.9;
    mote.y = 0.95;
    mote.driftSpeed = 0.001;
    const Point p = Scene::motePosition(mote, 200);  // moved 0.2 across and 0.06 down
    // x is 0.9 + 0.2 = 1.1, which wraps to 0.1; y is 0.95 + 0.06 = 1.01, which wraps to 0.01.
    EXPECT_NEAR(p.x, 0.1, 1e-12);
    EXPECT_NEAR(p.y, 0.01, 1e-12);
}

TEST_F(CosmicDriftTest, TapAppendsARippleWithItsBirth) {
    tapAt(2.5, {120, 80});
    ASSERT_EQ(scene.ripples().size(), 1u);
    // The ripple keeps the click point as given, 120 and 80, not as a fraction of the view.
    EXPECT_EQ(scene.ripples()[0].x, 120);
    EXPECT_EQ(scene.ripples()[0].y, 80);
    EXPECT_EQ(scene.ripples()[0].birthTime, 2.5);
}

TEST_F(CosmicDriftTest, ClickWithoutLocationAddsNothing) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.ripples().empty());
}

TEST_F(CosmicDriftTest, DoubleClickAddsTwoRipples) {
    clock.set(3);
    interaction.setTapLocation(Point{50, 60});
    // Two count increments with one stored location count as two clicks, and each adds a ripple.
    interaction.setTapCount(interaction.tapCount() + 1);
    interaction.setTapCount(interaction.tapCount() + 1);
    EXPECT_EQ(scene.ripples().size(), 2u);
}

TEST_F(CosmicDriftTest, NinthTapPushesOutTheOldestEvenWhileVisible) {
    // Births run from 1.0 to 1.8 and x from 0 to 8; the ninth tap pushes out x 0.
    for (int i = 0; i < 9; ++i) tapAt(1 + 0.1 * i, {double(i), 0});
    ASSERT_EQ(scene.ripples().size(), 8u);
    EXPECT_EQ(scene.ripples().front().x, 1);
    EXPECT_EQ(scene.ripples().back().x, 8);
    // Expired ripples stay until pushed out.
    tapAt(100, {99, 0});
    // The late tap still removes only the oldest ripple, leaving x 2 at the front and the count at
    // eight.
    EXPECT_EQ(scene.ripples().size(), 8u);
    EXPECT_EQ(scene.ripples().front().x, 2);
}

TEST(CosmicDriftSparkles, FirstValuesFollowTheTapSeed) {
    const Scene::RippleData ripple{0, 300, 200, 1.234};  // tap seed 1234
    // At 1.734 the ripple is 0.5 s old and every sparkle is alive.
    const Scene::Sparkles s = Scene::sparklesAt(ripple, 1.734);
    for (const auto& sparkle : s) ASSERT_TRUE(sparkle.has_value());
    EXPECT_NEAR(s[0]->center.x, 310.9267584281202, 1e-9);
    EXPECT_NEAR(s[0]->center.y, 204.2280332072162, 1e-9);
    EXPECT_NEAR(s[0]->radius, 1.8524915959608215, 1e-12);
    EXPECT_NEAR(s[0]->opacity, 0.48640574386823043, 1e-12);
    EXPECT_TRUE(s[0]->primary);
    EXPECT_NEAR(s[15]->center.x, 310.55775687157904, 1e-9);
    EXPECT_NEAR(s[15]->center.y, 197.71259206753194, 1e-9);
    EXPECT_FALSE(s[15]->primary);
}

TEST(CosmicDriftSparkles, ADeadSparkleShiftsTheStreamOfTheLaterOnes) {
    const Scene::RippleData ripple{0, 300, 200, 1.234};
    // Sparkle 11 has the shortest life, 3.6594199474925118 s.
    const Scene::Sparkles before = Scene::sparklesAt(ripple, 1.234 + 3.6494199474925118);
    // 0.01 s before sparkle 11's life ends it is still present, and sparkle 12 has its earlier
    // position.
    ASSERT_TRUE(before[11].has_value());
    EXPECT_NEAR(before[12]->center.x, 368.39680900605475, 1e-9);
    EXPECT_NEAR(before[12]->center.y, 166.08389188524077, 1e-9);

    // 0.01 s after, sparkle 11 is gone and sparkle 12 reads a different part of the stream, so its
    // position jumps.
    const Scene::Sparkles after = Scene::sparklesAt(ripple, 1.234 + 3.6694199474925115);
    EXPECT_FALSE(after[11].has_value());
    ASSERT_TRUE(after[12].has_value());
    EXPECT_NEAR(after[12]->center.x, 312.5152319006682, 1e-9);
    EXPECT_NEAR(after[12]->center.y, 250.86354725805222, 1e-9);
    EXPECT_NEAR(after[12]->radius, 0.4646173376032143, 1e-12);

    // At age 6.5 no sparkle is alive.
    for (const auto& s : Scene::sparklesAt(ripple, 1.234 + 6.5)) EXPECT_FALSE(s.has_value());
}

TEST(CosmicDriftShootingStars, EachSlotShowsForOnePointEightSecondsOfItsPeriod) {
    const Size size{1000, 800};
    struct Case {
        int slot;
        double period;
        double firstShow;
    };
    // Slots 0, 1 and 2 repeat every 12, 19 and 26 s, first showing at 0, 14.8 and 17.6.
    for (const Case c : {Case{0, 12, 0}, Case{1, 19, 14.8}, Case{2, 26, 17.6}}) {
        int visibleSteps = 0;
        for (int k = 0; k < 1000; ++k) {  // one period in steps of period / 1000
            if (Scene::shootingStar(c.slot, size, c.firstShow + c.period * (k + 0.5) / 1000)) ++visibleSteps;
        }
        // Each slot is visible for 1.8 s per period. For slot 0 that is 1000 × 1.8 / 12 = 150 of
        // the 1000 steps, allowed to be off by one step.
        EXPECT_NEAR(visibleSteps, 1000 * 1.8 / c.period, 1.0) << "slot " << c.slot;
        EXPECT_TRUE(Scene::shootingStar(c.slot, size, c.firstShow + 0.9).has_value());
        // A star shows at 0.9 s into its window and is gone by 1.85 s, just past 1.8.
        EXPECT_FALSE(Scene::shootingStar(c.slot, size, c.firstShow + 1.85).has_value());
    }
    // Two slots pass together at t = 72.5.
    EXPECT_TRUE(Scene::shootingStar(0, size, 72.5).has_value());
    EXPECT_TRUE(Scene::shootingStar(1, size, 72.5).has_value());
}

TEST(CosmicDriftShootingStars, PathFollowsTheCycleNumber) {
    // Slot 0 at t = 0.9: cycle n = 0, so it starts at (0.2, 0.27) and tilts by 0.3 rad; halfway, e = 0.5.
    const auto star = Scene::shootingStar(0, {1000, 800}, 0.9);
    ASSERT_TRUE(star);
    // The star is 0.9 / 1.8 = 0.5 of the way through its show, and alpha is 1 at this point.
    EXPECT_DOUBLE_EQ(star->alpha, 1);
    EXPECT_NEAR(star->head.x, (0.2 + std::cos(0.3) * 0.3 * 0.5) * 1000, 1e-9);
    EXPECT_NEAR(star->head.y, (0.27 + std::sin(0.3) * 0.25 * 0.5) * 800, 1e-9);
    // The tail runs 60 points back along the tilt, with its vertical part scaled by 0.8.
    EXPECT_NEAR(star->tailEnd.x, star->head.x - 60 * std::cos(0.3), 1e-9);
    EXPECT_NEAR(star->tailEnd.y, star->head.y - 60 * std::sin(0.3) * 0.8, 1e-9);
}

TEST_F(CosmicDriftTest, RendersLayersAndTapEffects) {
    // Quarter-size canvas keeps the sanitizer build quick.
    Surface plain(256, 192), tapped(256, 192);
    scene.render(plain, 20);
    // Tapping at 19.5 makes the ripple 0.5 s old at frame 20.
    tapAt(19.5, {128, 96});
    scene.render(tapped, 20);
    const auto luminance = testing::brightnessAt;
    EXPECT_GT(luminance(plain, 10, 10), 0.0f);                                 // the background gradient is never black
    EXPECT_GT(luminance(tapped, 128, 96), luminance(plain, 128, 96) + 0.05f);  // the flash

    // Past its lifetime the ripple is still stored but nothing of it is drawn.
    Surface expired(256, 192);
    // 26.6 is 7.1 s after the tap.
    scene.render(expired, 26.6);
    EXPECT_EQ(scene.ripples().size(), 1u);
    EXPECT_TRUE(testing::sameImage(expired, untouchedFrame(256, 192, 26.6)));
}

}  // namespace
}  // namespace quelm
