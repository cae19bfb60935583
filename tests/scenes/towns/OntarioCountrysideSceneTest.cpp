/*
 * Checks the seeded Ontario countryside scene through the shared scene fixture: the records it
 * builds on appearing, how taps add wind gusts and how long they are kept, the stalk-lean formula
 * a gust adds to, and that rendering differs from an untouched frame only while a gust lives. Tap
 * times are set on the fixture's clock, so gust ages in every case follow directly from those
 * times.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/towns/OntarioCountrysideScene.h"

namespace quelm {
namespace {

// Empty subclass so TEST_F has a named fixture; scene, clock, interaction, the tap helpers and
// untouchedFrame all come from SceneFixture.
struct OntarioCountryside : testing::SceneFixture<OntarioCountrysideScene> {};

TEST_F(OntarioCountryside, SeededCountryside) {
    // The expected numbers pin the seeded generator output exactly, so any change in the count or
    // order of draws shifts them.
    ASSERT_EQ(scene.stars().size(), 120u);
    EXPECT_DOUBLE_EQ(scene.stars()[0].x, 0.24675331545391066);
    EXPECT_DOUBLE_EQ(scene.stars()[119].twinklePhase, 1.1428916485051623);
    ASSERT_EQ(scene.clouds().size(), 6u);
    EXPECT_DOUBLE_EQ(scene.clouds()[0].x, 0.8515089269735535);
    EXPECT_DOUBLE_EQ(scene.clouds()[5].opacity, 0.2988537468738867);
    ASSERT_EQ(scene.powerPoles().size(), 5u);
    EXPECT_DOUBLE_EQ(scene.powerPoles()[0].x, 0.5231732217996247);
    EXPECT_DOUBLE_EQ(scene.powerPoles()[4].height, 0.13171970364166566);

    // Sorted by cy: the bale drawn seventh of eight came first, the third drawn comes last.
    ASSERT_EQ(scene.hayBales().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.hayBales()[0].cx, 0.35017929449035856);
    EXPECT_DOUBLE_EQ(scene.hayBales()[0].cy, 0.5381231456456101);
    EXPECT_DOUBLE_EQ(scene.hayBales()[7].cy, 0.6709987912422863);
    EXPECT_DOUBLE_EQ(scene.hayBales()[7].depth, 0.6805248874895345);
    // Checks every neighbouring pair, not just the ends, so a partial sort would fail here.
    for (std::size_t i = 1; i < 8; ++i) EXPECT_LE(scene.hayBales()[i - 1].cy, scene.hayBales()[i].cy);

    ASSERT_EQ(scene.fireflies().size(), 40u);
    EXPECT_DOUBLE_EQ(scene.fireflies()[0].baseY, 0.6420699752713732);
    EXPECT_DOUBLE_EQ(scene.fireflies()[39].brightness, 0.7811406834705009);
    ASSERT_EQ(scene.wildflowers().size(), 50u);
    EXPECT_EQ(scene.wildflowers()[0].petalCount, 7);
    EXPECT_DOUBLE_EQ(scene.wildflowers()[0].hue, 0.0);
    EXPECT_DOUBLE_EQ(scene.wildflowers()[0].size, 2.668557871408026);
    EXPECT_EQ(scene.wildflowers()[49].petalCount, 6);
    EXPECT_DOUBLE_EQ(scene.wildflowers()[49].hue, 0.75);
    EXPECT_DOUBLE_EQ(scene.wildflowers()[49].swayPhase, 4.85340690355658);
    ASSERT_EQ(scene.fencePosts().size(), 12u);
    EXPECT_DOUBLE_EQ(scene.fencePosts()[0].height, 0.03329400217551936);
    EXPECT_DOUBLE_EQ(scene.fencePosts()[11].height, 0.026905624527262004);
    // Posts are evenly spaced rather than drawn: post 11 sits at 11 × 0.05 + 0.42 = 0.97.
    EXPECT_DOUBLE_EQ(scene.fencePosts()[11].x, 11 * 0.05 + 0.42);

    // Appearing again regenerates the same records in place and leaves the gusts alone.
    tapAt(1, {10, 10});
    // The tap adds a gust before the second appear, so a gust count of 1 shows appear rebuilds
    // only the seeded records.
    scene.appear();
    EXPECT_EQ(scene.stars().size(), 120u);
    EXPECT_DOUBLE_EQ(scene.hayBales()[0].cx, 0.35017929449035856);
    EXPECT_EQ(scene.windGusts().size(), 1u);
}

TEST_F(OntarioCountryside, GustsAreKeptForFourSecondsWithoutCap) {
    for (int k = 0; k < 11; ++k) {
        // Taps 0.3 s apart from t = 10 to t = 13; odd ones carry no location and even ones a
        // corner, and both kinds must add a gust.
        clock.set(10 + 0.3 * k);
        if (k % 2)
            tapWithoutLocation();  // the location is not read
        else
            interaction.registerTap({1, 1});
    }
    ASSERT_EQ(scene.windGusts().size(), 11u);
    for (const auto& g : scene.windGusts()) {
        // Each origin falls in the middle 0.2–0.8 of the width whatever the tap position was.
        EXPECT_GE(g.originX, 0.2);
        EXPECT_LE(g.originX, 0.8);
        EXPECT_EQ(g.strength, 1.0);
    }
    tapAt(14, {1, 1});  // exactly four seconds after the first: kept
    EXPECT_EQ(scene.windGusts().size(), 12u);
    tapAt(18.1, {1, 1});  // more than four seconds after all the others
    // At 18.1 the newest earlier gust (t = 14) is 4.1 s old, so all twelve go and only the new one
    // remains: there is no cap, only the four-second age limit.
    ASSERT_EQ(scene.windGusts().size(), 1u);
    EXPECT_DOUBLE_EQ(scene.windGusts()[0].startTime, 18.1);
}

TEST_F(OntarioCountryside, AGustIsAWaveThatDiesWithinThreeSeconds) {
    tapAt(5, {0, 0});
    const double o = scene.windGusts()[0].originX;
    const double B = 0.6;
    // Baseline lean with no gust for stalk position H, argument B and time t.
    auto calm = [&](double H, double t) { return 2 * std::sin(0.8 * t + 12 * H + 5 * B); };
    struct Case {
        double dx, t, gust;
    };
    // Gust term for age d and offset dx is 12 · (1 − d/3) · sin(4d − 8|dx|) · max(0, 1 − 3|dx|);
    // e.g. dx = 0.1, t = 6.5 gives d = 1.5 and 12 · 0.5 · sin(5.2) · 0.7, while dx = 0.34 makes
    // the last factor negative, so it clamps to 0.
    const Case cases[] = {
        {0, 5, 0},                                              // d = 0: not yet
        {0, 6, 12 * (2.0 / 3) * std::sin(4.0)},                 // d = 1 at the origin
        {0.1, 6.5, 12 * 0.5 * std::sin(4 * 1.5 - 0.8) * 0.7},   // spreading sideways
        {-0.1, 6.5, 12 * 0.5 * std::sin(4 * 1.5 - 0.8) * 0.7},  // both ways alike
        {0.34, 6, 0},                                           // a third of the width away
        {0, 8, 0},                                              // d = 3: over
    };
    for (const Case& c : cases) {
        const double H = o + c.dx;
        // The 1e-9 tolerance absorbs rounding between the scene's formula and this one; dx and t
        // are printed on failure.
        EXPECT_NEAR(scene.stalkLean(H, B, c.t), calm(H, c.t) + c.gust, 1e-9) << c.dx << " " << c.t;
    }
    // Two live gusts add up.
    tapAt(5.5, {0, 0});
    const double o2 = scene.windGusts()[1].originX;
    // At t = 6 the second gust is 0.5 s old, and the stalk at o lies |o − o2| from its origin, so
    // its term uses d = 0.5 and that distance.
    const double expected =
        calm(o, 6) + 12 * (2.0 / 3) * std::sin(4.0) +
        12 * (1 - 0.5 / 3) * std::sin(4 * 0.5 - 8 * std::abs(o - o2)) * std::max(0.0, 1 - 3 * std::abs(o - o2));
    EXPECT_NEAR(scene.stalkLean(o, B, 6), expected, 1e-9);
}

TEST_F(OntarioCountryside, GustsBendTheWheatOnlyWhileAlive) {
    tapAt(10, {0, 0});
    auto frame = [&](double t) {
        // A fresh surface and view size on each call, so frames differ only by time and gust
        // state.
        Surface s(400, 300);
        scene.setViewSize({400, 300});
        scene.render(s, t);
        return s;
    };
    // At t = 11 the gust is 1 s old and bends the wheat; at t = 13 it is 3 s old, its factor 1 −
    // 3/3 is zero, so the frame matches an untouched scene.
    EXPECT_FALSE(testing::sameImage(frame(11), untouchedFrame(400, 300, 11)));
    EXPECT_TRUE(testing::sameImage(frame(13), untouchedFrame(400, 300, 13)));
    // No colour of its own behind the canvas: a canvas too small to draw stays clear.
    Surface tiny(40, 40);
    scene.render(tiny, 1);
    // The fourth float of the first pixel stays zero, so nothing, not even a background fill, was
    // written.
    EXPECT_EQ(tiny.pixels()[3], 0.0f);
}

}  // namespace
}  // namespace quelm
