/*
 * Tests the floating kingdom scene through SceneFixture, which supplies the scene, tap helpers and
 * an untouched frame for comparison. It pins the seeded stars, islands, spires, waterfalls and
 * motes, and checks that appear() does not regenerate them. It also checks that taps store pulse
 * centres as fractions of the view size, and that the mote and sparkle functions give exact
 * positions for a time. A pulse is drawn for six seconds and stays stored after that.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/nature/FloatingKingdomScene.h"

namespace quelm {
namespace {

using Kingdom = testing::SceneFixture<FloatingKingdomScene>;
using testing::sameImage;

// The layout is read without this test calling appear(); the last checks show a later appear()
// still leaves 200 stars and 16 spires instead of adding more.
TEST_F(Kingdom, SeededLayoutIsGeneratedOnceForTheView) {
    ASSERT_EQ(scene.stars().size(), 200u);
    ASSERT_EQ(scene.islands().size(), 8u);
    ASSERT_EQ(scene.motes().size(), 80u);
    const auto& s0 = scene.stars()[0];
    EXPECT_DOUBLE_EQ(s0.x, 0.19582609552807995);
    EXPECT_DOUBLE_EQ(s0.y, 0.4304300445564395);
    EXPECT_DOUBLE_EQ(s0.brightness, 0.34814471926162355);
    EXPECT_DOUBLE_EQ(s0.twinklePhase, 1.3145145973436803);

    EXPECT_EQ(scene.islands()[0].grassSeed, 4016178730u);
    const auto& i5 = scene.islands()[5];
    EXPECT_DOUBLE_EQ(i5.cx, 0.10597447004206323);
    EXPECT_DOUBLE_EQ(i5.cy, 0.5546633555530489);
    EXPECT_DOUBLE_EQ(i5.width, 0.053514381077407004);
    EXPECT_DOUBLE_EQ(i5.height, 0.02);
    EXPECT_DOUBLE_EQ(i5.bobAmp, 0.0020892774782685784);
    EXPECT_EQ(i5.grassSeed, 24055610u);
    EXPECT_DOUBLE_EQ(i5.depth, 0.8);
    for (std::size_t i = 1; i < 8; ++i) EXPECT_FALSE(scene.islands()[i].hasRuin) << i;

    // Spires per island sum to 16: five on island 0 and one or two on each of the others.
    std::vector<int> spiresPerIsland(8);
    for (const auto& s : scene.spires()) ++spiresPerIsland[s.islandIndex];
    EXPECT_EQ(spiresPerIsland, (std::vector<int>{5, 2, 2, 1, 1, 1, 2, 2}));
    const auto& last = scene.spires().back();
    EXPECT_DOUBLE_EQ(last.height, 47.42447641775189);
    EXPECT_DOUBLE_EQ(last.hue, 0.653850851840074);
    EXPECT_EQ(last.facets, 4);

    ASSERT_EQ(scene.waterfalls().size(), 3u);
    // Waterfalls hang from islands 0, 3 and 4, on sides -1, -1 and 1.
    const std::size_t fallIsland[] = {0, 3, 4};
    const double fallSide[] = {-1, -1, 1};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(scene.waterfalls()[k].islandIndex, fallIsland[k]);
        EXPECT_DOUBLE_EQ(scene.waterfalls()[k].side, fallSide[k]);
    }
    EXPECT_DOUBLE_EQ(scene.waterfalls()[2].cascadeSpeed, 55.35213741572062);

    int gold = 0, teal = 0, violet = 0;
    // Motes fall into three hue bands, below 0.3, below 0.6 and the rest: 24 + 27 + 29 = 80.
    for (const auto& m : scene.motes()) (m.hue < 0.3 ? gold : m.hue < 0.6 ? teal : violet)++;
    EXPECT_EQ(gold, 24);
    EXPECT_EQ(teal, 27);
    EXPECT_EQ(violet, 29);
    EXPECT_DOUBLE_EQ(scene.motes()[79].brightness, 0.7581743341484997);  // the 2007th value

    EXPECT_EQ(scene.islandOrder(), (std::vector<std::size_t>{1, 2, 0, 4, 3, 6, 5, 7}));

    scene.appear();
    EXPECT_EQ(scene.stars().size(), 200u);
    EXPECT_EQ(scene.spires().size(), 16u);
}

TEST_F(Kingdom, ClicksStoreFractionsOfTheViewUpToEightAndAMissingPointAddsNothing) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.pulses().empty());
    tapAt(1, {600, 400});  // the center of the 1200 × 800 assumed before a size is reported
    EXPECT_DOUBLE_EQ(scene.pulses()[0].cx, 0.5);
    EXPECT_DOUBLE_EQ(scene.pulses()[0].cy, 0.5);
    // Once the size is set, the tap at (1024, 0) maps to the fractions (1, 0).
    scene.setViewSize({1024, 768});
    tapAt(2, {1024, 0});
    EXPECT_DOUBLE_EQ(scene.pulses()[1].cx, 1);
    EXPECT_DOUBLE_EQ(scene.pulses()[1].cy, 0);
    // Seven more taps make nine in all; the oldest, born at 1, is dropped, so the front is the
    // pulse born at 2.
    for (int i = 0; i < 7; ++i) tapAt(3 + i, {0, 0});
    ASSERT_EQ(scene.pulses().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.pulses().front().birth, 2);
}

TEST(KingdomMote, RisesAndWrapsToTheBottom) {
    const FloatingKingdomScene::MagicMote mote{0.5, 0.1, 1, 0, 0.02, 0, 0, 1};
    // The value falls 0.02 per second, from 0.1 to 0 in 5 s, then wraps: at 5.5 it reads 0.99, and
    // at 105.5 it is 0.1 − 2.11 = −2.01, which wraps to 0.99 again.
    EXPECT_DOUBLE_EQ(FloatingKingdomScene::moteHeight(mote, 0), 0.1);
    EXPECT_NEAR(FloatingKingdomScene::moteHeight(mote, 5), 0, 1e-12);
    EXPECT_NEAR(FloatingKingdomScene::moteHeight(mote, 5.5), 0.99, 1e-12);
    EXPECT_NEAR(FloatingKingdomScene::moteHeight(mote, 105.5), 0.99, 1e-9);
}

TEST(KingdomSparkles, FollowThePulseStreamAndKeepTheirPathsWhenOthersGoOut) {
    const FloatingKingdomScene::EnergyPulse pulse{0.5, 0.5, 0.5678};  // seed 567
    // Each of the 14 sparkle slots is an optional that stays empty once that sparkle is over.
    const auto young = FloatingKingdomScene::sparkles(pulse, {600, 400}, 1.0);
    ASSERT_TRUE(young[0] && young[13]);
    EXPECT_NEAR(young[0]->center.x, 588.6984104127381, 1e-9);
    EXPECT_NEAR(young[0]->center.y, 393.0919398823962, 1e-9);
    EXPECT_NEAR(young[0]->radius, 1.6899321227050654, 1e-12);
    EXPECT_NEAR(young[0]->opacity, 0.4420562533486875, 1e-12);
    EXPECT_NEAR(young[13]->center.y, 395.361373013491, 1e-9);

    // At 3.5 s sparkles 2 and 9 are over; the ones after them fly on along their own paths.
    const auto old = FloatingKingdomScene::sparkles(pulse, {600, 400}, 3.5);
    // An ended sparkle leaves only its own slot empty; the later sparkles keep their values
    // instead of shifting.
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(old[i].has_value(), i != 2 && i != 9) << i;
    EXPECT_NEAR(old[10]->center.x, 635.4292283922271, 1e-9);
    EXPECT_NEAR(old[10]->center.y, 325.5726261766904, 1e-9);
    EXPECT_NEAR(old[13]->center.x, 576.6876338280816, 1e-9);
    EXPECT_NEAR(old[13]->radius, 0.5233819436843554, 1e-12);
    EXPECT_TRUE(old[11]->warm);
    EXPECT_FALSE(old[13]->warm);
}

TEST_F(Kingdom, APulseDrawsForSixSecondsAndIsThenKeptUndrawn) {
    scene.setViewSize({320, 240});
    // The pulse tapped at 2 still shows at 4 (age 2) and is gone at 8 (age 6), yet the pulse list
    // still holds it.
    tapAt(2, {160, 120});
    const auto frameAt = [&](double t) {
        Surface s(320, 240, 1);
        scene.render(s, t);
        return s;
    };
    EXPECT_FALSE(sameImage(frameAt(4), untouchedFrame(320, 240, 4)));
    EXPECT_TRUE(sameImage(frameAt(8), untouchedFrame(320, 240, 8)));
    EXPECT_EQ(scene.pulses().size(), 1u);
}

}  // namespace
}  // namespace quelm
