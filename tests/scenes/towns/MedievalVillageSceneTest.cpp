/*
 * Checks a village scene whose seeded layout gives eight buildings and 28 lights, and whose clicks
 * snuff those lights in a fixed shuffled order. The fixture drives a manual clock and a manual
 * main queue, so the scene's relight wake-ups run only when a test advances time. clickAt first
 * lets every wake-up due by the click time run, then registers the tap. The tests pin the layout,
 * the snuff order and its puffs, how the snuffed fraction gates fireflies, fog and aurora,
 * last-first relighting every 45 s, the relight task's life, a 1×1 warming copy and the drawn
 * frame.
 */
#include "scenes/towns/MedievalVillageScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "canvas/Surface.h"
#include "core/MainQueue.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using Scene = MedievalVillageScene;
using Kind = Scene::BuildingKind;
using LightKind = Scene::LightKind;

// Expected snuff order, with each light id 0…27 once: the first click snuffs 21, and snuffing
// every light reproduces the whole list.
const std::vector<int> kShuffled{21, 12, 20, 18, 23, 3,  6,  13, 24, 11, 5, 19, 8, 22,
                                 2,  26, 14, 7,  1,  15, 17, 27, 0,  16, 9, 25, 4, 10};

// The village on a virtual clock whose main queue runs only when the test advances it; on screen from 0 s.
class MedievalVillageTest : public ::testing::Test {
protected:
    ManualClock clock{0};
    ManualMainQueue queue{clock};
    InteractionState interaction;
    // Declared after the clock, queue and interaction state so those are built before the scene
    // that takes them, since members initialise in declaration order.
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(interaction, clock, queue);

    void SetUp() override { scene->appear(); }
    // A click when the clock, and every wake-up due before it, has reached `seconds`.
    void clickAt(double seconds) {
        // Advancing by the gap from now runs every wake-up due before the click ahead of the tap,
        // so relights and snuffs happen in time order.
        queue.advance(seconds - clock.now());
        interaction.registerTap({300, 300});
    }
    void runUntil(double seconds) { queue.advance(seconds - clock.now()); }
};

TEST_F(MedievalVillageTest, TheSeededVillageHasTwentyEightLightsInAShuffledOrder) {
    ASSERT_EQ(scene->buildings().size(), 8u);
    const auto& church = scene->buildings()[2];
    EXPECT_EQ(church.kind, Kind::church);
    EXPECT_EQ(church.width, 70);
    EXPECT_DOUBLE_EQ(church.height, 174.15041618032012);
    EXPECT_EQ(church.windowRows, 3);
    EXPECT_DOUBLE_EQ(scene->buildings()[0].x, 0.06407209192832163);
    EXPECT_DOUBLE_EQ(scene->buildings()[0].roofPeakExtra, 25.699785454246957);
    EXPECT_EQ(scene->buildings()[5].kind, Kind::mill);
    EXPECT_FALSE(scene->buildings()[5].hasChimney);
    EXPECT_EQ(scene->buildings()[5].windowRows, 2);
    EXPECT_EQ(scene->buildings()[7].windowCols, 3);
    EXPECT_DOUBLE_EQ(scene->buildings()[7].hueShift, 0.006921490323167132);

    ASSERT_EQ(scene->lights().size(), 28u);
    int counts[4] = {};
    // counts is indexed by each kind's enum value; the four kinds add to 22 + 3 + 2 + 1 = 28.
    for (const auto& l : scene->lights()) ++counts[static_cast<int>(l.kind)];
    EXPECT_EQ(counts[static_cast<int>(LightKind::window)], 22);
    EXPECT_EQ(counts[static_cast<int>(LightKind::chimney)], 3);
    EXPECT_EQ(counts[static_cast<int>(LightKind::torch)], 2);
    EXPECT_EQ(counts[static_cast<int>(LightKind::forge)], 1);
    const auto& torch = scene->lights()[7];
    EXPECT_EQ(torch.kind, LightKind::torch);
    EXPECT_EQ(torch.buildingIndex, 1);
    EXPECT_EQ(torch.nx, 0.95);
    // Window lights sit on a grid inside their building: here 0.15 + 0.7·2/3 ≈ 0.617 across and
    // 0.2 + 0.6/3 = 0.4 down.
    EXPECT_DOUBLE_EQ(scene->lights()[13].nx, 0.15 + 0.7 * 2 / 3);
    EXPECT_DOUBLE_EQ(scene->lights()[13].ny, 0.2 + 0.6 / 3);

    ASSERT_EQ(scene->trees().size(), 14u);
    EXPECT_DOUBLE_EQ(scene->trees()[13].sway, 5.0259253617235125);
    int nearEdges = 0;
    for (const auto& t : scene->trees()) nearEdges += t.x < 0.15 || t.x > 0.85;
    EXPECT_EQ(nearEdges, 6);

    EXPECT_EQ(scene->shuffledLightIds(), kShuffled);
}

TEST_F(MedievalVillageTest, ClicksSnuffInShuffledOrderAndRecordAPuff) {
    // One click records the snuffed id, the tap time and one puff, born at the click, at a
    // position taken from the layout.
    clickAt(10);
    EXPECT_EQ(scene->extinguishOrder(), std::vector<int>{21});
    EXPECT_EQ(scene->lastTapTime(), 10);
    ASSERT_EQ(scene->snuffAnimations().size(), 1u);
    EXPECT_DOUBLE_EQ(scene->snuffAnimations()[0].x, 0.5754374214533652);
    EXPECT_DOUBLE_EQ(scene->snuffAnimations()[0].y, 0.7088761083823033);
    EXPECT_EQ(scene->snuffAnimations()[0].birth, 10);

    for (int i = 1; i < 28; ++i) clickAt(10 + 0.5 * i);
    EXPECT_EQ(scene->extinguishOrder(), kShuffled);
    EXPECT_EQ(scene->progress(), 1);
    // 28 puffs but only 12 kept: the first 16 were dropped, so the oldest left is from click index
    // 16, born at 10 + 0.5·16 = 18.
    ASSERT_EQ(scene->snuffAnimations().size(), 12u);
    EXPECT_EQ(scene->snuffAnimations().front().birth, 10 + 0.5 * 16);  // the oldest went first

    const double before = scene->lastTapTime();
    clickAt(30);  // nothing left to snuff: nothing changes
    EXPECT_EQ(scene->lastTapTime(), before);
    EXPECT_EQ(scene->snuffAnimations().back().birth, 10 + 0.5 * 27);
}

TEST_F(MedievalVillageTest, DarknessBringsFirefliesFogAndAurora) {
    struct Case {
        int snuffed, fireflies;
        bool fog, aurora;
    };
    int done = 0;
    for (const Case c :
         {Case{9, 0, false, false}, Case{10, 2, false, false}, Case{11, 3, false, false}, Case{12, 5, true, false},
          Case{14, 8, true, false}, Case{15, 10, true, true}, Case{28, 30, true, true}}) {
        // done carries over between cases, so each case clicks only the lights it adds to the
        // previous one.
        for (; done < c.snuffed; ++done) clickAt(1 + 0.1 * done);
        const double p = scene->progress();
        // Progress is snuffed/28: 12/28 ≈ 0.43 passes the 0.4 fog line, 14/28 = 0.5 fails the
        // strict 0.5 aurora line, and 15/28 ≈ 0.54 passes it.
        EXPECT_DOUBLE_EQ(p, c.snuffed / 28.0);
        EXPECT_EQ(Scene::fireflyCount(p), c.fireflies) << c.snuffed;
        EXPECT_EQ(p > 0.4, c.fog) << c.snuffed;
        EXPECT_EQ(p > 0.5, c.aurora) << c.snuffed;
    }
    EXPECT_EQ(Scene::fireflyCount(0.3), 0);
    EXPECT_EQ(Scene::fireflyCount(0.3 + 0.7 / 31), 0);  // the layer is there before the first firefly
}

TEST_F(MedievalVillageTest, LightsComeBackLastFirstEveryFortyFiveSeconds) {
    // Clicks at 10, 11 and 12 leave 21, 12 and 20 out; the last snuffed returns first, at 12 + 45
    // = 57, then 12 at 102 and 21 at 147.
    clickAt(10);
    clickAt(11);
    clickAt(12);
    runUntil(56.5);
    EXPECT_EQ(scene->extinguishOrder().size(), 3u);
    runUntil(57);
    EXPECT_EQ(scene->extinguishOrder(), (std::vector<int>{21, 12}));
    EXPECT_EQ(scene->relightCount(), 1);
    runUntil(101.5);
    EXPECT_EQ(scene->extinguishOrder().size(), 2u);
    runUntil(102);
    EXPECT_EQ(scene->extinguishOrder(), std::vector<int>{21});
    runUntil(147);
    EXPECT_TRUE(scene->extinguishOrder().empty());
    EXPECT_TRUE(scene->extinguished().empty());
    EXPECT_EQ(scene->progress(), 0);
}

TEST_F(MedievalVillageTest, AClickWhileRelightingSnuffsTheLastRelitAndRestartsTheWait) {
    clickAt(10);
    clickAt(11);
    runUntil(56);  // light 12 is back
    EXPECT_EQ(scene->extinguishOrder(), std::vector<int>{21});
    // A click during relighting snuffs 12 again, the light that came back last, rather than the
    // next id, and resets relightCount to 0.
    clickAt(60.5);
    EXPECT_EQ(scene->extinguishOrder(), (std::vector<int>{21, 12}));
    EXPECT_EQ(scene->relightCount(), 0);
    // 60.5 + 45 = 105.5, so at 105 nothing has come back yet.
    runUntil(105);
    EXPECT_EQ(scene->extinguishOrder().size(), 2u);
    runUntil(106);  // the first wake-up 45 s after the click
    EXPECT_EQ(scene->extinguishOrder(), std::vector<int>{21});
}

TEST_F(MedievalVillageTest, TheRelightTaskStopsWithItsViewAndRunsOncePerView) {
    scene->appear();  // a second appearance keeps the one task
    EXPECT_EQ(queue.pending(), 1u);
    clickAt(5);
    // The scene is destroyed while its wake-up is still queued; the queue must drain without it.
    scene.reset();
    runUntil(120);  // the pending wake-up finds the view gone and schedules nothing more
    EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(MedievalVillageTest, TheRelightTaskRestsWhileEveryLightIsOnAndWakesOnItsWholeSeconds) {
    runUntil(2);
    EXPECT_EQ(queue.pending(), 0u);  // nothing to relight: no wake-up every second for ever
    clickAt(17.3);
    EXPECT_EQ(queue.pending(), 1u);
    runUntil(62.9);  // 45 s after the click, but the task wakes on whole seconds from its start
    // 17.3 + 45 = 62.3, yet the light is still out at 62.9; it returns by 63, and with every light
    // on the task stops again.
    EXPECT_EQ(scene->extinguishOrder().size(), 1u);
    runUntil(63);
    EXPECT_TRUE(scene->extinguishOrder().empty());
    EXPECT_EQ(queue.pending(), 0u);
}

// A 1×1 scene on its own clock and queue: taps are ignored until appear builds the village, then
// one tap snuffs one light and 45 s later it is back.
TEST(MedievalVillageWarming, ATinyCopyReactsAndRelights) {
    ManualClock clock(0);
    ManualMainQueue queue(clock);
    InteractionState interaction;
    Scene scene(interaction, clock, queue);
    scene.setViewSize({1, 1});
    interaction.registerTap({0, 0});  // before the village exists: nothing
    EXPECT_TRUE(scene.extinguished().empty());
    scene.appear();
    interaction.registerTap({0, 0});
    EXPECT_EQ(scene.extinguished().size(), 1u);
    queue.advance(45);
    EXPECT_TRUE(scene.extinguished().empty());
}

TEST_F(MedievalVillageTest, SnuffedWindowsGoDarkAndTheChurchWindowDims) {
    Surface lit(400, 300), dark(400, 300);
    scene->render(lit, 5);
    // All 28 are snuffed within 0.3 s, far before any relight, and both frames are drawn at time
    // 5, so only the lights differ.
    for (int i = 0; i < 28; ++i) clickAt(1 + 0.01 * i);
    scene->render(dark, 5);
    // The pane of window 0 of the first cottage spans about (30...38, 160...170) on this canvas.
    EXPECT_GT(testing::brightnessAt(lit, 36, 162), testing::brightnessAt(dark, 36, 162) + 0.5f);
    // The church's arched window, around (138, 113).
    EXPECT_GT(testing::brightnessAt(lit, 138, 112), testing::brightnessAt(dark, 138, 112) + 0.1f);
}

}  // namespace
}  // namespace quelm
