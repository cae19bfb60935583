/*
 * Covers the aurora scene: 200 stars, 60 pines and 30 ice crystals generated once from a seeded
 * stream, plus solar flares added by clicks. A flare keeps its x as a fraction of the view width.
 * That width is 1200 before a size report, and a zero width leaves the raw coordinate. At most
 * eight flares are kept. Static helpers particlesAt, crystalCenter and ridgePoints are tested on
 * hand-built records, and a render test checks that a flare brightens the sky above its click and
 * later stops drawing.
 */
#include "scenes/sky/AuroraBorealisScene.h"

#include <gtest/gtest.h>

#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = AuroraBorealisScene;
using AuroraBorealisTest = testing::SceneFixture<Scene>;

TEST_F(AuroraBorealisTest, LayoutMatchesTheSeededStream) {
    ASSERT_EQ(scene.stars().size(), 200u);
    ASSERT_EQ(scene.trees().size(), 60u);
    ASSERT_EQ(scene.crystals().size(), 30u);

    const auto& s0 = scene.stars()[0];
    EXPECT_EQ(s0.x, 0.2410692558267039);
    EXPECT_EQ(s0.y, 0.10539149782194729);
    EXPECT_EQ(s0.brightness, 0.5384210401383318);
    EXPECT_EQ(s0.size, 1.863099605636811);
    EXPECT_EQ(s0.twinkleRate, 0.819474491329929);
    EXPECT_EQ(s0.twinklePhase, 4.046445114362632);

    // A pine draws its depth first, and its height and width scale with it.
    const auto& p0 = scene.trees()[0];
    EXPECT_EQ(p0.x, 0.5301167041751067);
    EXPECT_EQ(p0.height, 0.03780055691744133);
    EXPECT_EQ(p0.width, 0.006953618143510258);
    EXPECT_EQ(p0.depth, 0.03941341011539101);
    const auto& p59 = scene.trees()[59];
    EXPECT_EQ(p59.x, 0.8467979804231747);
    EXPECT_EQ(p59.depth, 0.01793669520958574);

    const auto& c0 = scene.crystals()[0];
    EXPECT_EQ(c0.x, 0.6609983188835222);
    EXPECT_EQ(c0.y, 0.5573251667392397);
    EXPECT_EQ(c0.size, 2.8853600430240762);
    EXPECT_EQ(c0.rotation, 1.5810713376603889);
    EXPECT_EQ(c0.driftX, -0.004189060642391498);
    EXPECT_EQ(c0.driftY, -0.002694682984592626);
    EXPECT_EQ(c0.sparklePhase, 1.6875810909690547);
    EXPECT_EQ(c0.arms, 4);
    EXPECT_EQ(scene.crystals()[1].arms, 6);
    EXPECT_EQ(scene.crystals()[29].size, 6.075526486515188);
    // Every star lies in the upper half of the view.
    for (const auto& s : scene.stars()) EXPECT_LT(s.y, 0.5);
}

TEST_F(AuroraBorealisTest, SecondAppearanceAddsNothing) {
    // A second appear keeps all three counts unchanged.
    scene.appear();
    EXPECT_EQ(scene.stars().size(), 200u);
    EXPECT_EQ(scene.trees().size(), 60u);
    EXPECT_EQ(scene.crystals().size(), 30u);
}

TEST_F(AuroraBorealisTest, FlareKeepsTheFractionOfTheViewWidth) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.flares().empty());

    tapAt(1, {600, 300});  // the view has not reported its size yet: 1200 wide
    ASSERT_EQ(scene.flares().size(), 1u);
    // 600 / 1200 = 0.5.
    EXPECT_EQ(scene.flares()[0].x, 0.5);
    EXPECT_EQ(scene.flares()[0].birth, 1);

    scene.setViewSize({800, 600});
    tapAt(2, {200, 10});
    // 200 / 800 = 0.25.
    EXPECT_EQ(scene.flares()[1].x, 0.25);

    scene.setViewSize({0, 0});  // never divides by zero
    tapAt(3, {5, 10});
    EXPECT_EQ(scene.flares()[2].x, 5);
}

TEST_F(AuroraBorealisTest, NinthFlarePushesOutTheOldest) {
    // Nine taps at times 1 to 9 against a cap of eight, so birth 1 is dropped.
    for (int i = 0; i < 9; ++i) tapAt(1 + i, {double(i) * 100, 0});
    ASSERT_EQ(scene.flares().size(), 8u);
    EXPECT_EQ(scene.flares().front().birth, 2);
}

TEST(AuroraBorealisParticles, StartsAndEndsShiftTheStream) {
    const Scene::SolarFlare flare{0, 0.5, 4.0};  // tap seed 4000
    const Size size{1000, 800};

    // At age 0.2 only particle 4 has started, from the stream as shifted by the waiting ones.
    const auto young = Scene::particlesAt(flare, size, 4.2);
    for (std::size_t i = 0; i < young.size(); ++i) EXPECT_EQ(young[i].has_value(), i == 4) << i;
    EXPECT_NEAR(young[4]->center.x, 499.1943701032277, 1e-9);
    EXPECT_NEAR(young[4]->center.y, 205.71085297111512, 1e-9);
    EXPECT_NEAR(young[4]->radius, 0.5669324884728132, 1e-12);
    EXPECT_FALSE(young[4]->primary);

    const auto later = Scene::particlesAt(flare, size, 5.0);
    // At age 1.0 these four particles have no value.
    for (const std::size_t waiting : {0u, 4u, 6u, 11u}) EXPECT_FALSE(later[waiting].has_value()) << waiting;
    EXPECT_NEAR(later[1]->center.x, 486.6307260082111, 1e-9);
    EXPECT_NEAR(later[1]->opacity, 0.109745195646475, 1e-12);

    // By age 2.0 every particle is present, and particle 0 is the primary one.
    const auto all = Scene::particlesAt(flare, size, 6.0);
    for (const auto& p : all) EXPECT_TRUE(p.has_value());
    EXPECT_NEAR(all[0]->center.x, 631.9629877381689, 1e-9);
    EXPECT_NEAR(all[0]->center.y, 234.289627688947, 1e-9);
    EXPECT_TRUE(all[0]->primary);
}

TEST(AuroraBorealisCrystals, WrapAtEveryEdgeHoweverLongItRuns) {
    Scene::IceCrystal crystal{};
    crystal.x = 0.01;
    crystal.y = 0.02;
    crystal.driftX = -0.005;
    crystal.driftY = -0.007;
    const Size size{1000, 800};
    // x is 0.01 − 0.005 × 4 = −0.01, which wraps to 0.99; y is 0.02 − 0.007 × 4 = −0.008, which
    // wraps to 0.992.
    const Point soon = Scene::crystalCenter(crystal, size, 4);  // left through the left and top edges
    EXPECT_NEAR(soon.x, 0.99 * 1000, 1e-9);
    EXPECT_NEAR(soon.y, 0.992 * 800, 1e-9);
    // Very long runs stay within [0, size) on both axes, so the wrapping holds far beyond a single
    // pass.
    for (const double t : {1e3, 1e5, 1e7}) {
        const Point p = Scene::crystalCenter(crystal, size, t);
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, size.width);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, size.height);
    }
}

TEST(AuroraBorealisMountains, RidgesComeFromTheirFrameSeeds) {
    const Size size{1000, 800};
    // There are 41 points spaced 25 apart across the 1000 width, so point 1 sits at x 25 and point
    // 40 at x 1000.
    const auto back = Scene::ridgePoints(0, size);
    EXPECT_NEAR(back[0].y, 377.7964075468535, 1e-9);
    EXPECT_NEAR(back[1].x, 25, 1e-12);
    EXPECT_NEAR(back[1].y, 390.6172612455677, 1e-9);
    EXPECT_NEAR(back[40].x, 1000, 1e-12);
    EXPECT_NEAR(back[40].y, 369.9103808483058, 1e-9);
    // Ridge 1 lies lower in the view than ridge 0 at both ends, since its y values are larger.
    const auto front = Scene::ridgePoints(1, size);
    EXPECT_NEAR(front[0].y, 404.1065137045855, 1e-9);
    EXPECT_NEAR(front[40].y, 415.8823992345933, 1e-9);
}

TEST_F(AuroraBorealisTest, RendersAFlareInTheSkyAboveTheClick) {
    Surface plain(256, 192), flared(256, 192);
    scene.setViewSize({256, 192});
    scene.render(plain, 20);
    tapAt(19.6, {64, 180});  // low on the lake: the flare still shows in the sky
    scene.render(flared, 20);
    // (64, 38) is well above the click at y 180, in the sky.
    EXPECT_GT(testing::brightnessAt(flared, 64, 38), testing::brightnessAt(plain, 64, 38) + 0.05f);
    Surface expired(256, 192);
    // At 26.7 the flare born at 19.6 is 7.1 s old, and the frame matches one without it.
    scene.render(expired, 26.7);
    EXPECT_TRUE(testing::sameImage(expired, untouchedFrame(256, 192, 26.7)));
}

}  // namespace
}  // namespace quelm
