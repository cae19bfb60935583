/*
 * Verifies the retro garden scene on a manual clock that starts at 10. It covers the seeded
 * flowers, grass, butterflies and clouds, and the snapping of values to a grid of four. It also
 * covers tap blooms: each records its birth relative to that start and a seed from tapSeed, the
 * list keeps the newest eight, and the static bloomPetals derives each petal from the seed. The
 * render tests show the scene draws nothing before appear and only opaque pixels after it, and
 * that two scenes given the same clicks produce identical frames.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Clock.h"
#include "core/InteractionState.h"
#include "core/SplitMix64.h"
#include "scenes/nature/RetroGardenScene.h"
#include "scenes/SceneFixture.h"

namespace quelm {
namespace {

using testing::renderPixels;

struct RetroGardenFixture : ::testing::Test {
    // The clock's 10 becomes the scene's start, so a tap at clock 11.75 is born at 1.75.
    ManualClock clock{10};
    InteractionState interaction;
    RetroGardenScene scene{interaction, clock};
};

TEST_F(RetroGardenFixture, SeededLayoutMatchesTheStream) {
    scene.appear();
    ASSERT_EQ(scene.flowers().size(), 55u);
    ASSERT_EQ(scene.grass().size(), 140u);
    ASSERT_EQ(scene.butterflies().size(), 4u);
    ASSERT_EQ(scene.clouds().size(), 7u);

    const auto& f0 = scene.flowers()[0];
    EXPECT_DOUBLE_EQ(f0.x, 0.21065573785287361);
    EXPECT_DOUBLE_EQ(f0.y, 0.7098212020000958);
    EXPECT_DOUBLE_EQ(f0.stemH, 35.90157769094208);
    EXPECT_DOUBLE_EQ(f0.r, 0.8779888719185729);  // colour entry 0 (0.92, 0.45, 0.5) ± 0.05
    EXPECT_DOUBLE_EQ(f0.b, 0.5020008590171565);
    EXPECT_DOUBLE_EQ(f0.size, 5.0345515123060665);
    const auto& f54 = scene.flowers()[54];  // 54 mod 7 = 5: (0.6, 0.85, 0.65)
    EXPECT_DOUBLE_EQ(f54.r, 0.5715245313770619);
    EXPECT_DOUBLE_EQ(f54.g, 0.8302138542404824);
    EXPECT_DOUBLE_EQ(f54.swayPhase, 2.442893523091793);
    EXPECT_DOUBLE_EQ(scene.grass()[0].x, 0.81316562601567);
    EXPECT_DOUBLE_EQ(scene.grass()[0].swayPhase, 1.8732025065799314);
    EXPECT_DOUBLE_EQ(scene.grass()[139].height, 13.85025773936001);
    const auto& b3 = scene.butterflies()[3];
    EXPECT_DOUBLE_EQ(b3.bx, 0.7730729002724357);
    EXPECT_DOUBLE_EQ(b3.wngSpeed, 3.177588047392071);
    const auto& c6 = scene.clouds()[6];  // the 1273rd and last draw
    EXPECT_DOUBLE_EQ(c6.baseY, 0.15423936632796195);
    EXPECT_DOUBLE_EQ(c6.w, 110.8418974964638);
    EXPECT_DOUBLE_EQ(c6.x, 0.4983154653138055);

    scene.appear();  // a second appearance rebuilds the same garden
    // Flower 0's x is unchanged and the count stays 55, so appearing again rebuilds the garden
    // rather than appending to it.
    EXPECT_DOUBLE_EQ(scene.flowers()[0].x, 0.21065573785287361);
    EXPECT_EQ(scene.flowers().size(), 55u);
}

TEST(RetroGardenGrid, SnapRoundsHalvesAwayFromZero) {
    struct Case {
        double v, snapped;
    };
    // Cells are 4 wide. 5 is 1.25 cells and snaps to 4; 6 is 1.5 cells and snaps to 8; 2 and −2
    // are half cells and snap to ±4; 0.44 × 4.2 = 1.848 is under half a cell and snaps to 0.
    for (const Case c : {Case{5, 4}, Case{6, 8}, Case{1.9, 0}, Case{2, 4}, Case{-2, -4}, Case{-5.9, -4},
                         Case{0.8 * 4.2, 4}, Case{0.8 * 8.8, 8}, Case{0.44 * 8.8, 4}, Case{0.44 * 4.2, 0}}) {
        EXPECT_DOUBLE_EQ(RetroGardenScene::snap(c.v), c.snapped) << c.v;
    }
}

TEST_F(RetroGardenFixture, TapsKeepTheNewestEightBloomsWithTheirSeeds) {
    scene.appear();
    // Raising the count alone, with no location, must add no bloom.
    interaction.setTapCount(1);  // a click without a location
    EXPECT_TRUE(scene.blooms().empty());

    for (int i = 0; i < 9; ++i) {
        // Taps fall at clock 11.5, 11.75, … up to 13.5, giving births 1.5 to 3.5.
        clock.set(10 + 1.5 + 0.25 * i);
        interaction.registerTap({100.0 + i, 200});
    }
    ASSERT_EQ(scene.blooms().size(), 8u);
    // Nine taps against a cap of eight: the tap at x 100 is gone, and the one at x 101, born 1.75,
    // is now the oldest.
    EXPECT_DOUBLE_EQ(scene.blooms().front().x, 101);  // the first was pushed out
    EXPECT_DOUBLE_EQ(scene.blooms().front().birth, 1.75);
    // The seed is birth × 1000, so 1.75 gives 1750.
    EXPECT_EQ(scene.blooms().front().seed, 1750u);
    EXPECT_EQ(scene.blooms().back().seed, tapSeed(scene.blooms().back().birth));
    EXPECT_NE(scene.blooms()[0].id, scene.blooms()[1].id);
}

TEST(RetroGardenBloom, PetalsComeFromTheTapSeedAndDyingOnesMoveNoOther) {
    const RetroGardenScene::Bloom bloom{1, 500, 400, 2.5, 2500};

    // At 1.0 there are 18 petals. The expected bounds and opacity pin each petal's draws.
    const auto early = RetroGardenScene::bloomPetals(bloom, 1.0);
    ASSERT_EQ(early.size(), 18u);
    EXPECT_NEAR(early[0].bounds.x, 545.5976548506841, 1e-9);
    EXPECT_NEAR(early[0].bounds.height, 6.829742330666685, 1e-9);
    EXPECT_NEAR(early[2].bounds.y, 409.4040444985002, 1e-9);
    EXPECT_NEAR(early[2].opacity, 0.7478461674708237, 1e-12);

    const auto late = RetroGardenScene::bloomPetals(bloom, 4.0);
    std::vector<int> alive;
    for (const auto& p : late) alive.push_back(p.index);
    // At 4.0 only ten of the eighteen petals are still alive, listed by their original indices.
    EXPECT_EQ(alive, (std::vector<int>{0, 2, 3, 4, 6, 9, 11, 12, 14, 15}));
    // Petal 1 has died; petal 2 still takes the values of its own place in the stream.
    EXPECT_NEAR(late[1].bounds.x, 511.03341089722215, 1e-9);
    EXPECT_NEAR(late[1].bounds.y, 441.27567059678535, 1e-9);
    EXPECT_NEAR(late[1].bounds.width, 17.93317820555571, 1e-9);

    EXPECT_TRUE(RetroGardenScene::bloomPetals(bloom, 5.5).empty());  // the longest life is 5.5 s
}

TEST_F(RetroGardenFixture, DrawsNothingBeforeReadyThenCoversTheWholeCanvas) {
    const auto before = renderPixels(scene, 120, 90, 11);
    // The all-zero check covers every channel, alpha included.
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float v) { return v == 0; }))
        << "no background of its own";

    scene.appear();
    const auto pixels = renderPixels(scene, 120, 90, 11);
    // Index 3 and every fourth index after it is alpha, so every pixel must be fully opaque after
    // appear.
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_FLOAT_EQ(pixels[i], 1.0f) << "pixel " << i / 4;
}

TEST_F(RetroGardenFixture, ABloomShowsForSixSecondsAndTwoCopiesMatch) {
    RetroGardenScene twin(interaction, clock);  // built at the same moment: same start date
    scene.appear();
    twin.appear();
    EXPECT_EQ(renderPixels(scene, 300, 200, 12), renderPixels(twin, 300, 200, 12));

    InteractionState otherInteraction;
    // plain listens to a separate interaction state, so it never sees the tap and serves as the
    // untapped reference.
    RetroGardenScene plain(otherInteraction, clock);
    plain.appear();
    clock.set(12);
    interaction.registerTap({150, 100});  // both scene and twin bloom at birth 2
    EXPECT_EQ(renderPixels(scene, 300, 200, 13), renderPixels(twin, 300, 200, 13)) << "same birth, same petals";
    EXPECT_NE(renderPixels(scene, 300, 200, 13), renderPixels(plain, 300, 200, 13));
    EXPECT_EQ(renderPixels(scene, 300, 200, 18), renderPixels(plain, 300, 200, 18)) << "gone at six seconds";
    EXPECT_EQ(scene.blooms().size(), 1u) << "an expired record stays";
}

}  // namespace
}  // namespace quelm
