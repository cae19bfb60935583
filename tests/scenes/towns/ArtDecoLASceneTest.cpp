#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/towns/ArtDecoLAScene.h"

namespace quelm {
namespace {

using testing::brightnessAt;
using Deco = ArtDecoLAScene;

struct ArtDecoLA : testing::SceneFixture<ArtDecoLAScene> {};

TEST_F(ArtDecoLA, SeededBoulevard) {
    ASSERT_EQ(scene.stars().size(), 160u);
    EXPECT_DOUBLE_EQ(scene.stars()[0].x, 0.5207341369847325);
    EXPECT_DOUBLE_EQ(scene.stars()[0].size, 0.5093313394118246);
    EXPECT_DOUBLE_EQ(scene.stars()[159].twinklePhase, 0.9977723289910694);

    ASSERT_EQ(scene.palms().size(), 7u);
    EXPECT_DOUBLE_EQ(scene.palms()[0].x, 0.07613340166625793);
    EXPECT_DOUBLE_EQ(scene.palms()[0].trunkHeight, 89.49043136064529);
    EXPECT_EQ(scene.palms()[0].frondCount, 9);
    EXPECT_EQ(scene.palms()[0].frondSeed, 2293729054u);
    EXPECT_DOUBLE_EQ(scene.palms()[6].lean, 0.0693709716481956);

    // Style 2 takes one draw more (the spire), so every later value depends on the styles before it.
    struct Expected {
        int style;
        double x, width, height;
        bool porthole, spire;
        std::uint64_t windowSeed;
    };
    const Expected expected[] = {
        {0, 0.014512410128828056, 64.2348611725994, 94.14580297495752, false, false, 557415714},
        {2, 0.09405853164881185, 51.014883958232765, 148.49667851606506, true, false, 798248412},
        {2, 0.2501434328815812, 69.0497094455894, 202.69690042171842, false, true, 2897557112},
        {1, 0.5061750386738234, 57.31633145052657, 152.53103115247387, true, false, 1479656658},
        {0, 0.9177352088967078, 41.34238665378268, 124.83700209486136, false, false, 2269445539},
    };
    const int index[] = {0, 1, 3, 6, 11};
    ASSERT_EQ(scene.buildings().size(), 12u);
    for (int k = 0; k < 5; ++k) {
        const auto& b = scene.buildings()[index[k]];
        EXPECT_EQ(b.style, expected[k].style) << index[k];
        EXPECT_DOUBLE_EQ(b.x, expected[k].x) << index[k];
        EXPECT_DOUBLE_EQ(b.width, expected[k].width) << index[k];
        EXPECT_DOUBLE_EQ(b.height, expected[k].height) << index[k];
        EXPECT_EQ(b.hasPorthole, expected[k].porthole) << index[k];
        EXPECT_EQ(b.hasSpire, expected[k].spire) << index[k];
        EXPECT_EQ(b.windowSeed, expected[k].windowSeed) << index[k];
    }
    EXPECT_DOUBLE_EQ(scene.buildings()[11].warmth, 0.9538381289493476);

    ASSERT_EQ(scene.neonSigns().size(), 4u);
    const char* words[] = {"PALMS", "LOUNGE", "PALMS", "HOTEL"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(scene.neonSigns()[k].text, words[k]) << k;
    EXPECT_DOUBLE_EQ(scene.neonSigns()[0].x, 0.13089607887444782);
    EXPECT_DOUBLE_EQ(scene.neonSigns()[3].hue, 0.988345754981827);
    EXPECT_DOUBLE_EQ(scene.neonSigns()[3].flickerPhase, 4.167713199626243);

    scene.appear();  // a second appearance neither regenerates nor duplicates
    EXPECT_EQ(scene.stars().size(), 160u);
    EXPECT_EQ(scene.buildings().size(), 12u);
    EXPECT_EQ(scene.neonSigns().size(), 4u);
}

TEST_F(ArtDecoLA, ClicksSendUpAtMostFourSearchlights) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.searchlights().empty());
    for (int k = 0; k < 5; ++k) tapAt(2 + k, {600.0 + 120 * k, 300});
    ASSERT_EQ(scene.searchlights().size(), 4u);
    // The foot is placed on a 1200-point reference whatever the canvas: 600 points is the middle.
    EXPECT_DOUBLE_EQ(scene.searchlights()[0].x, 0.6);  // the first click (x 0.5) was pushed out
    EXPECT_DOUBLE_EQ(scene.searchlights()[0].birth, 3);
    EXPECT_DOUBLE_EQ(scene.searchlights()[3].x, 0.9);
    for (const auto& s : scene.searchlights()) {
        EXPECT_GE(s.angle0, -0.3);
        EXPECT_LE(s.angle0, 0.3);
    }
    // A click without a location after the location is known still adds at the last known place.
    tapWithoutLocation();
    ASSERT_EQ(scene.searchlights().size(), 4u);
    EXPECT_DOUBLE_EQ(scene.searchlights().back().x, 0.9);
}

TEST_F(ArtDecoLA, Clocks) {
    EXPECT_DOUBLE_EQ(Deco::dusk(0), 0.5);
    EXPECT_NEAR(Deco::dusk(std::numbers::pi / 2 / 0.015), 1, 1e-12);
    EXPECT_NEAR(Deco::starVisibility(0.5), 0.28, 1e-12);
    EXPECT_NEAR(Deco::starVisibility(1), 0.98, 1e-12);
    EXPECT_EQ(Deco::starVisibility(0.29), 0);
    EXPECT_EQ(Deco::starVisibility(0.305), 0);  // v = 0.007, too faint to draw
    const double beam[][2] = {{0.5, 0.5}, {1, 1}, {3, 1}, {6, 1}, {7, 0.5}, {7.999, 0.0005}, {8, 0}, {20, 0}, {-1, 0}};
    for (const auto& [age, k] : beam) EXPECT_NEAR(Deco::beamStrength(age), k, 1e-9) << age;
    EXPECT_DOUBLE_EQ(Deco::carProgress(0), 0);
    EXPECT_DOUBLE_EQ(Deco::carProgress(22.5), 0.5);
    EXPECT_DOUBLE_EQ(Deco::carProgress(45), 0);
}

TEST_F(ArtDecoLA, DrawsLitWindowsAndStarsOnlyAtTheDarkEndOfTheCycle) {
    const double violet = std::numbers::pi / 2 / 0.015;      // d = 1
    const double golden = 3 * std::numbers::pi / 2 / 0.015;  // d = 0
    const Surface dark = untouchedFrame(1024, 768, violet);
    const Surface light = untouchedFrame(1024, 768, golden);
    // Building 0 stands at left 14, top 428, 64 wide; its windows (20, 438) is lit, the facade at 25 is not.
    EXPECT_GT(brightnessAt(dark, 21, 439), brightnessAt(dark, 26, 439) + 0.1f);
    // The same window pattern on a larger canvas: building 0 then stands at left 26, top 640.
    const Surface large = untouchedFrame(1920, 1080, violet);
    EXPECT_GT(brightnessAt(large, 33, 651), brightnessAt(large, 38, 651) + 0.1f);
    // Star 0 at (532, 4): out at d = 1, absent at d = 0 (where the sky is darker at the top).
    EXPECT_GT(brightnessAt(dark, 533, 5), brightnessAt(dark, 540, 5) + 0.2f);
    EXPECT_FLOAT_EQ(brightnessAt(light, 533, 5), brightnessAt(light, 540, 5));
    // The golden horizon is brighter than the violet one.
    EXPECT_GT(brightnessAt(light, 5, 250), brightnessAt(dark, 5, 250));
}

}  // namespace
}  // namespace quelm
