/*
 * Pins VoyagerNebulaScene's seeded layout of 18 gas clouds, 350 stars and 5 cores, and the depth
 * spread of the clouds. It checks that cloud drift never wraps, that tap ripples cap at six, and
 * how the threads of each ripple shift when one ends. It ends with the rendered flash of a tap.
 * Static helpers such as cloudCenter and threadsAt are called with hand-built data, while the
 * fixture drives taps and render.
 */
#include "scenes/sky/VoyagerNebulaScene.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = VoyagerNebulaScene;
using VoyagerNebulaTest = testing::SceneFixture<Scene>;

TEST_F(VoyagerNebulaTest, LayoutMatchesTheSeededStream) {
    // The counts come first, because every pinned index below assumes them.
    ASSERT_EQ(scene.gasClouds().size(), 18u);
    ASSERT_EQ(scene.stars().size(), 350u);
    ASSERT_EQ(scene.cores().size(), 5u);

    const auto& c0 = scene.gasClouds()[0];
    EXPECT_EQ(c0.cx, 0.08620937743045645);
    EXPECT_EQ(c0.cy, 1.1071627400060682);
    EXPECT_EQ(c0.radiusX, 0.27832742751557027);
    EXPECT_EQ(c0.radiusY, 0.19041955182593745);
    EXPECT_EQ(c0.r, 0.7892277041425265);
    EXPECT_EQ(c0.g, 0.47277921531245);
    EXPECT_EQ(c0.b, 0.15211222110689954);
    EXPECT_EQ(c0.driftX, -0.0007120212139984987);
    EXPECT_EQ(c0.driftY, 0.0002147120410021313);
    EXPECT_EQ(c0.phase, 0.9224091188877895);
    EXPECT_EQ(c0.opacity, 0.34701679225248777);
    // Cloud 0 has depth 0 and cloud 17 has depth 2.
    EXPECT_EQ(c0.depth, 0);
    const auto& c17 = scene.gasClouds()[17];
    EXPECT_EQ(c17.cx, 0.72504259724396);
    EXPECT_EQ(c17.opacity, 0.22441985391112018);
    EXPECT_EQ(c17.depth, 2);

    const auto& s0 = scene.stars()[0];
    EXPECT_EQ(s0.x, 0.9879961938782356);
    EXPECT_EQ(s0.brightness, 0.643024710410701);
    EXPECT_EQ(s0.warmth, 0.5336692305135645);

    // Core 0 picks palette entry 0: its colour is capped at (1.2, 1.0, 1.1) after adding 0.35.
    const auto& k0 = scene.cores()[0];
    EXPECT_EQ(k0.cx, 0.28409578706094296);
    EXPECT_EQ(k0.cy, 0.29918660221441484);
    EXPECT_DOUBLE_EQ(k0.r, 1.17);
    EXPECT_DOUBLE_EQ(k0.g, 0.77);
    EXPECT_DOUBLE_EQ(k0.b, 0.45);
    EXPECT_EQ(k0.pulseRate, 0.12196769569883159);
    EXPECT_EQ(k0.pulsePhase, 1.8911172114530042);
    EXPECT_EQ(k0.size, 0.008486604388123561);
    const auto& k4 = scene.cores()[4];  // palette entry 2
    EXPECT_EQ(k4.cx, 0.2886709346689337);
    EXPECT_DOUBLE_EQ(k4.b, 1.03);
    EXPECT_EQ(k4.size, 0.006510299033076342);
}

TEST_F(VoyagerNebulaTest, CloudDepthsAndCoreColourCaps) {
    // Depth is used as an index, so only 0, 1 and 2 may occur. The counts 6, 7 and 5 add up to the
    // 18 clouds.
    int perDepth[3] = {0, 0, 0};
    for (const auto& c : scene.gasClouds()) ++perDepth[c.depth];
    EXPECT_EQ(perDepth[0], 6);
    EXPECT_EQ(perDepth[1], 7);
    EXPECT_EQ(perDepth[2], 5);
    for (const auto& k : scene.cores()) {
        EXPECT_LE(k.r, 1.2);
        EXPECT_LE(k.g, 1.0);
        EXPECT_LE(k.b, 1.1);
    }
    scene.appear();  // generating again changes nothing
    EXPECT_EQ(scene.gasClouds()[0].cx, 0.08620937743045645);
    EXPECT_EQ(scene.cores().size(), 5u);
}

TEST(VoyagerNebulaClouds, DriftIsNeverWrapped) {
    // The cloud is value-initialised, so every field but cx and driftX is zero, including the
    // phase.
    Scene::GasCloudData cloud{};
    cloud.cx = 0.5;
    cloud.driftX = 0.0015;
    const Size size{1000, 800};
    // The drift is in widths per second: 0.0015 · 600 s · 1000 = 900 points.
    const double moved = Scene::cloudCenter(cloud, size, 600).x - Scene::cloudCenter(cloud, size, 0).x;
    EXPECT_NEAR(moved, 0.9 * 1000, 0.02 * 2 * 1000);  // the wobble adds at most ±0.02 W
    // After 6000 s the drift is 0.0015 · 6000 = 9 widths, and x is not brought back inside the
    // view.
    EXPECT_GT(Scene::cloudCenter(cloud, size, 6000).x, 9 * 1000);
}

TEST_F(VoyagerNebulaTest, TapReactionCapsAtSix) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.ripples().empty());
    // Seven taps at births 1 to 7 and x 0 to 6 go over the cap of six. The first is dropped, so
    // the front has x 1 and birth 2.
    for (int i = 0; i < 7; ++i) tapAt(1 + i, {double(i), 2});
    ASSERT_EQ(scene.ripples().size(), 6u);
    EXPECT_EQ(scene.ripples().front().x, 1);
    EXPECT_EQ(scene.ripples().front().birth, 2);
    EXPECT_EQ(scene.ripples().back().birth, 7);
}

TEST(VoyagerNebulaThreads, FirstValuesAndTheShiftWhenOneEnds) {
    const Scene::RippleData ripple{0, 500, 400, 3.0};  // tap seed 3000
    const Scene::Threads early = Scene::threadsAt(ripple, 4);
    for (const auto& th : early) ASSERT_TRUE(th.has_value());
    // Every thread starts at the ripple's centre.
    EXPECT_EQ(early[0]->points[0].x, 500);
    EXPECT_NEAR(early[0]->points[8].x, 480.0365754294571, 1e-9);
    EXPECT_NEAR(early[0]->points[8].y, 401.0793981541498, 1e-9);
    EXPECT_NEAR(early[0]->envelope, 0.9545902412937578, 1e-12);
    EXPECT_TRUE(early[0]->blue);
    EXPECT_NEAR(early[9]->points[8].x, 490.99500278798007, 1e-9);
    EXPECT_FALSE(early[9]->blue);

    // Thread 8 ends at 4.354838011729783 s; thread 9 then takes its draws one value later.
    const Scene::Threads before = Scene::threadsAt(ripple, 3 + 4.344838011729783);
    // This is 10 ms before thread 8 ends, so thread 9 still uses its own draws.
    EXPECT_NEAR(before[9]->points[8].x, 460.874745817695, 1e-9);
    EXPECT_FALSE(before[9]->blue);
    const Scene::Threads after = Scene::threadsAt(ripple, 3 + 4.364838011729783);
    // After the end, slot 8 is empty. Thread 9's position and its blue flag both move, because
    // both come from the shifted draws.
    EXPECT_FALSE(after[8].has_value());
    ASSERT_TRUE(after[9].has_value());
    EXPECT_NEAR(after[9]->points[8].x, 450.5580539578729, 1e-9);
    EXPECT_NEAR(after[9]->points[8].y, 308.28802941522747, 1e-9);
    EXPECT_TRUE(after[9]->blue);
}

TEST_F(VoyagerNebulaTest, RendersTheFlashOfATap) {
    Surface plain(256, 192), tapped(256, 192);
    scene.render(plain, 20);
    tapAt(19.6, {60, 60});
    scene.render(tapped, 20);
    EXPECT_GT(testing::brightnessAt(tapped, 60, 60), testing::brightnessAt(plain, 60, 60) + 0.05f);
    Surface expired(256, 192);  // eight seconds on
    // At 27.7 s the tap is 8.1 s old and leaves no trace.
    scene.render(expired, 27.7);
    EXPECT_TRUE(testing::sameImage(expired, untouchedFrame(256, 192, 27.7)));
    Surface tooSmall(50, 400);
    // On a surface only 50 points wide, nothing but the background is drawn.
    scene.render(tooSmall, 20);
    EXPECT_EQ(testing::brightnessAt(tooSmall, 25, 200), 0.0f);  // only the black background
}

}  // namespace
}  // namespace quelm
