#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/towns/JeonjuNightScene.h"

namespace quelm {
namespace {

using testing::brightnessAt;

struct JeonjuNight : testing::SceneFixture<JeonjuNightScene> {
    long litCount() const { return std::count(scene.windowStates().begin(), scene.windowStates().end(), true); }
};

TEST_F(JeonjuNight, SeededStreet) {
    const auto& houses = scene.houses();
    ASSERT_EQ(houses.size(), 6u);
    const double lefts[] = {
        0.02, 0.17959351627361173, 0.32159564362114945, 0.4550618721627521, 0.6452354582725685, 0.8084212195243631};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(houses[i].x, lefts[i]) << i;
    EXPECT_DOUBLE_EQ(houses[0].w, 0.13855533727752256);
    EXPECT_DOUBLE_EQ(houses[0].h, 0.1304816523665761);
    EXPECT_DOUBLE_EQ(houses[0].windowY, 0.5608420465156445);
    EXPECT_DOUBLE_EQ(houses[0].wallG, 0.8486618385309437);
    EXPECT_EQ(houses[0].windowCount, 3);
    // Only the last house is grey: a narrow overhang and the grey colour ranges.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(houses[i].roofOverhang, 0.025);
    EXPECT_DOUBLE_EQ(houses[5].roofOverhang, 0.008);
    EXPECT_DOUBLE_EQ(houses[5].roofR, 0.4256868448515079);
    EXPECT_DOUBLE_EQ(houses[5].windowY, 0.5980347499667684);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(houses[i].hasAntenna, i == 2 || i == 3 || i == 5) << i;
        EXPECT_EQ(houses[i].hasCat, i == 4) << i;
    }

    ASSERT_EQ(scene.windows().size(), 15u);
    EXPECT_EQ(litCount(), 10);
    const auto& w4 = scene.windows()[4];
    EXPECT_EQ(w4.houseIdx, 1);
    EXPECT_DOUBLE_EQ(w4.nx, 0.15 + 0.7 * 1.5 / 3);
    EXPECT_DOUBLE_EQ(w4.ny, houses[1].windowY);
    EXPECT_DOUBLE_EQ(w4.flickerPhase, 2.7658727972374204);
    EXPECT_DOUBLE_EQ(w4.warmth, 0.656796862676041);
    EXPECT_EQ(scene.windows()[14].houseIdx, 5);
    EXPECT_DOUBLE_EQ(scene.windows()[14].warmth, 0.9047201398481646);
    const bool lit[] = {1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(scene.windowStates()[i], lit[i]) << i;

    ASSERT_EQ(scene.wires().size(), 3u);
    EXPECT_DOUBLE_EQ(scene.wires()[0].sagY, 0.015705250819274336);
    EXPECT_DOUBLE_EQ(scene.wires()[2].sagY, 0.0201411928790838);
    EXPECT_DOUBLE_EQ(scene.wires()[2].baseY, 0.416);
    ASSERT_EQ(scene.stars().size(), 80u);
    EXPECT_DOUBLE_EQ(scene.stars()[0].x, 0.5436078668952101);
    EXPECT_DOUBLE_EQ(scene.stars()[0].y, 0.114914846200531);
    EXPECT_DOUBLE_EQ(scene.stars()[79].twinkleRate, 0.6061439412960763);
    ASSERT_EQ(scene.moths().size(), 5u);
    EXPECT_DOUBLE_EQ(scene.moths()[0].orbitR, 0.010632904893813806);
    EXPECT_DOUBLE_EQ(scene.moths()[4].size, 3.1643861702626133);
    EXPECT_DOUBLE_EQ(scene.moths()[4].baseX, 0.78);
}

TEST_F(JeonjuNight, ClicksKeepTheStreetNearHalfLitAndKeepEightFlickers) {
    const long expected[] = {9, 8, 7, 8, 7, 8, 7, 8, 7};
    for (int k = 0; k < 9; ++k) {
        if (k % 2)
            tapAt(1 + k, {100, 100});
        else {
            clock.set(1 + k);
            tapWithoutLocation();  // the click point is not needed
        }
        EXPECT_EQ(litCount(), expected[k]) << "click " << k + 1;
    }
    const auto& events = scene.flickerEvents();
    ASSERT_EQ(events.size(), 8u);  // the ninth pushed out the first
    EXPECT_DOUBLE_EQ(events.front().birth, 2);
    EXPECT_DOUBLE_EQ(events.back().birth, 9);
    EXPECT_NE(events.front().id, events.back().id);
    // The ninth click (8 lit against 7 dark) put out the window its event names.
    EXPECT_FALSE(scene.windowStates()[events.back().windowIdx]);

    // A later appearance keeps the street as the clicks left it.
    const std::vector<bool> before = scene.windowStates();
    scene.appear();
    EXPECT_EQ(scene.windowStates(), before);
    EXPECT_EQ(scene.houses().size(), 6u);
    EXPECT_EQ(scene.windows().size(), 15u);
    EXPECT_EQ(scene.stars().size(), 80u);
    EXPECT_EQ(scene.moths().size(), 5u);
}

TEST_F(JeonjuNight, AWindowTurnedOnFlickersForHalfASecond) {
    // 10 lit, 5 dark: the first click turns one off; the second (9 against 6) another; clicks then alternate.
    tapAt(1, {0, 0});
    tapAt(2, {0, 0});
    tapAt(3, {0, 0});
    tapAt(4, {0, 0});  // 7 lit, 8 dark: a dark window comes on
    const auto& e = scene.flickerEvents().back();
    ASSERT_TRUE(scene.windowStates()[e.windowIdx]);
    EXPECT_NEAR(scene.flickerFactor(e.windowIdx, 4.1), 0.5 + 0.5 * std::sin(3.0), 1e-12);
    EXPECT_NEAR(scene.flickerFactor(e.windowIdx, 4.49), 0.5 + 0.5 * std::sin(30 * 0.49), 1e-12);
    EXPECT_DOUBLE_EQ(scene.flickerFactor(e.windowIdx, 4.5), 1);
    for (std::size_t i = 0; i < 15; ++i) {
        const bool clicked = std::any_of(scene.flickerEvents().begin(), scene.flickerEvents().end(),
                                         [&](const auto& f) { return static_cast<std::size_t>(f.windowIdx) == i; });
        if (!clicked) {
            EXPECT_DOUBLE_EQ(scene.flickerFactor(i, 4.1), 1) << i;
        }
    }
}

TEST_F(JeonjuNight, DrawsLitAndDarkWindowsOnTheGrid) {
    const Surface frame = untouchedFrame(1024, 768, 10);
    // House 0, window 0 (lit) has its pane at (44, 376, 20, 16); window 1 (dark) at (80, 376, 20, 16).
    EXPECT_GT(brightnessAt(frame, 46, 378), brightnessAt(frame, 82, 378) + 0.5f);
    // The pane's upright bar at x 52..56 is dark over the lit pane.
    EXPECT_LT(brightnessAt(frame, 53, 378), brightnessAt(frame, 46, 378) - 0.5f);
    // The street below the ground line (420) is darker than the paved strip from 428.
    EXPECT_LT(brightnessAt(frame, 300, 424), brightnessAt(frame, 300, 432));
    // The moon's lit rim at its left edge: centre (836, 92), radius 24.
    EXPECT_GT(brightnessAt(frame, 816, 92), 2.0f);
}

TEST_F(JeonjuNight, WarmingCopyDrawsNothingButStillSwitchesWindows) {
    ManualClock otherClock(0);
    InteractionState otherInteraction;
    JeonjuNightScene warming(otherInteraction, otherClock);
    warming.setViewSize({1, 1});
    warming.appear();
    Surface tiny(1, 1);
    warming.render(tiny, 5);
    const Color bg = Color::rgb(0.06, 0.04, 0.12);
    Surface reference(1, 1);
    reference.clear(bg);
    EXPECT_TRUE(testing::sameImage(tiny, reference));
    otherInteraction.registerTap({0, 0});
    EXPECT_EQ(std::count(warming.windowStates().begin(), warming.windowStates().end(), true), 9);
}

}  // namespace
}  // namespace quelm
