/*
 * Checks QuietMealScene: the condensation dots and background rain seeded once on appearance, the
 * raindrop each click adds to the glass, the window rectangle and the three-point grid positions
 * snap to, and that a tiny canvas still takes clicks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/QuietMealScene.h"

namespace quelm {
namespace {

struct QuietMealFixture : testing::SceneFixture<QuietMealScene> {};

// There are 120 dots around the window's bands, 25 of them with radius under 1.5, and 60
// background drops, all exact seeded values.
TEST_F(QuietMealFixture, SeededGlassAndRainAreTheSameOnEveryLaunch) {
    const auto& dots = scene.condensation();
    ASSERT_EQ(dots.size(), 120u);
    EXPECT_DOUBLE_EQ(dots[0].x, 0.12777855267901542);  // on the left band
    EXPECT_DOUBLE_EQ(dots[0].y, 0.3269178824461524);
    EXPECT_DOUBLE_EQ(dots[0].r, 1.3485601921673376);
    EXPECT_DOUBLE_EQ(dots[0].opacity, 0.07983467601322236);
    EXPECT_DOUBLE_EQ(dots[119].x, 0.1316614623848197);  // on the bottom band
    EXPECT_DOUBLE_EQ(dots[119].y, 0.8496931498254107);
    EXPECT_EQ(std::count_if(dots.begin(), dots.end(), [](const auto& d) { return d.r < 1.5; }), 25);
    ASSERT_EQ(scene.bgRaindrops().size(), 60u);
    EXPECT_DOUBLE_EQ(scene.bgRaindrops()[0].x, 0.14032526492001562);
    EXPECT_DOUBLE_EQ(scene.bgRaindrops()[0].speed, 0.7048504538855589);
    EXPECT_DOUBLE_EQ(scene.bgRaindrops()[59].phase, 0.4037609513505003);
    scene.appear();  // a second appearance keeps what the first made
    EXPECT_EQ(scene.condensation().size(), 120u);
    EXPECT_EQ(scene.bgRaindrops().size(), 60u);
    EXPECT_DOUBLE_EQ(scene.condensation()[0].x, 0.12777855267901542);
}

// Drops are seeded by click count, not position; thirteen clicks keep the newest twelve, so the
// drop from click 2 moves to the front.
TEST_F(QuietMealFixture, EachClickCountPutsItsOwnDropOnTheGlass) {
    tapWithoutLocation();  // the point plays no part: count 1
    ASSERT_EQ(scene.raindrops().size(), 1u);
    const auto& first = scene.raindrops()[0];
    EXPECT_DOUBLE_EQ(first.x, 0.6597251413025501);
    EXPECT_DOUBLE_EQ(first.y, 0.22255430841730686);
    EXPECT_DOUBLE_EQ(first.speed, 0.057308437028165196);
    EXPECT_DOUBLE_EQ(first.wobblePhase, 5.218602008840593);
    EXPECT_DOUBLE_EQ(first.birth, 0);
    tapAt(2, {5, 5});
    EXPECT_DOUBLE_EQ(scene.raindrops()[1].x, 0.8370668381251761);
    EXPECT_DOUBLE_EQ(scene.raindrops()[1].birth, 2);
    for (int n = 3; n <= 13; ++n) tapAt(n, {0, 0});
    ASSERT_EQ(scene.raindrops().size(), 12u);  // the thirteenth pushed out the first
    EXPECT_DOUBLE_EQ(scene.raindrops()[0].x, 0.8370668381251761);
    EXPECT_DOUBLE_EQ(scene.raindrops().back().x, 0.45098760052208964);
    EXPECT_DOUBLE_EQ(scene.raindrops().back().speed, 0.07317025776475675);
    EXPECT_NE(scene.raindrops()[0].id, scene.raindrops()[1].id);
}

TEST(QuietMealGrid, WindowAndDropsSitOnThePixelGrid) {
    EXPECT_EQ(QuietMealScene::windowRect({1024, 768}), (Rect{120, 60, 777, 597}));
    // snap rounds down to a multiple of 3: 8.99 gives 6 and −0.5 gives −3.
    EXPECT_DOUBLE_EQ(QuietMealScene::snap(8.99), 6);
    EXPECT_DOUBLE_EQ(QuietMealScene::snap(-0.5), -3);
    // This drop starts at y 0.3 and falls 0.08 of the height per second from birth 10, with no
    // position at the instant of its birth.
    const QuietMealScene::Raindrop drop{1, 0.5, 0.3, 0.08, 10, 0};
    const Size view{1024, 768};
    EXPECT_FALSE(QuietMealScene::dropPosition(drop, view, 10));  // not at the instant of its click
    const auto early = QuietMealScene::dropPosition(drop, view, 10.5);
    ASSERT_TRUE(early);
    EXPECT_DOUBLE_EQ(early->y, 261);  // 0.34 · 768 = 261.12, down to the grid
    // At 16.8 the drop is at 0.3 + 0.08 × 6.8 = 0.844 of the height; at 16.9 it reaches 0.852 and
    // has no position.
    EXPECT_TRUE(QuietMealScene::dropPosition(drop, view, 16.8));
    EXPECT_FALSE(QuietMealScene::dropPosition(drop, view, 16.9));  // slid into the bottom band
}

TEST_F(QuietMealFixture, TinyCanvasDrawsOnlyTheBackgroundYetClicksStillAddDrops) {
    // On a 50 × 100 canvas only the background is drawn, measured at its centre, and a click still
    // adds a drop.
    Surface thin(50, 100);
    scene.render(thin, 3);
    EXPECT_NEAR(testing::brightnessAt(thin, 25, 50), 0.1 + 0.12 + 0.2, 1e-3);  // the night-blue background
    tapAt(4, {1, 1});
    EXPECT_EQ(scene.raindrops().size(), 1u);
}

}  // namespace
}  // namespace quelm
