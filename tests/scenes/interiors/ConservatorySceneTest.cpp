/*
 * Checks the conservatory scene. The seeded palms, ferns, ivy and rain must match the stream
 * exactly and survive a second appear(). A tap adds a steam puff at its x, with its birth time and
 * a seed taken from that time, and only the six newest puffs are kept.
 * ConservatoryScene::puffParts is checked on its own: it derives a puff's wisps and drops from the
 * seed, x, age and view height. A render shows a puff only while it is under six seconds old.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "core/SplitMix64.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/ConservatoryScene.h"

namespace quelm {
namespace {

using ConservatoryFixture = testing::SceneFixture<ConservatoryScene>;

TEST_F(ConservatoryFixture, SeededLayoutMatchesTheStream) {
    ASSERT_EQ(scene.palms().size(), 4u);
    ASSERT_EQ(scene.ferns().size(), 10u);
    ASSERT_EQ(scene.ivy().size(), 6u);
    ASSERT_EQ(scene.rain().size(), 50u);

    const auto& p2 = scene.palms()[2];
    EXPECT_DOUBLE_EQ(p2.x, 0.8386536048952404);
    EXPECT_DOUBLE_EQ(p2.height, 0.3461915817468865);
    EXPECT_DOUBLE_EQ(p2.curve, -0.016671855318911036);
    EXPECT_DOUBLE_EQ(p2.phase, 5.915315230846854);
    const int palmFronds[] = {8, 9, 8, 10};
    const int fernFronds[] = {6, 5, 5, 7, 6, 8, 8, 5, 5, 7};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(scene.palms()[i].fronds, palmFronds[i]) << i;
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(scene.ferns()[i].fronds, fernFronds[i]) << i;

    EXPECT_DOUBLE_EQ(scene.ferns()[0].x, 0.1931127125941276);
    EXPECT_DOUBLE_EQ(scene.ferns()[0].spread, 0.05763266392179408);
    EXPECT_DOUBLE_EQ(scene.ferns()[9].phase, 3.65790585583374);
    EXPECT_DOUBLE_EQ(scene.ivy()[5].anchorY, 0.18044463263118832);
    EXPECT_DOUBLE_EQ(scene.ivy()[5].length, 0.06347446699239549);
    EXPECT_DOUBLE_EQ(scene.rain()[0].x, 0.18879022018020764);
    EXPECT_DOUBLE_EQ(scene.rain()[0].phase, 0.9576264298244129);
    EXPECT_DOUBLE_EQ(scene.rain()[49].speed, 0.2538803297362779);

    // A second appear() keeps the layout already generated and adds no rain.
    scene.appear();
    EXPECT_DOUBLE_EQ(scene.palms()[2].x, 0.8386536048952404);
    EXPECT_EQ(scene.rain().size(), 50u);
}

TEST_F(ConservatoryFixture, ClicksKeepTheSixNewestPuffsAtTheirX) {
    // A tap with no location adds no puff.
    tapWithoutLocation();
    EXPECT_TRUE(scene.steamPuffs().empty());

    tapAt(1.2345, {321, 17});
    ASSERT_EQ(scene.steamPuffs().size(), 1u);
    EXPECT_DOUBLE_EQ(scene.steamPuffs()[0].x, 321);
    EXPECT_DOUBLE_EQ(scene.steamPuffs()[0].birth, 1.2345);
    // The seed is the birth time in whole thousandths: 1.2345 × 1000 = 1234.5, truncated to 1234.
    EXPECT_EQ(scene.steamPuffs()[0].seed, 1234u);

    // Six more taps make seven puffs; the oldest, born at 1.2345, is dropped. The newest, tapped
    // at t = 7 with x = 50, seeds as 7000.
    for (int i = 0; i < 6; ++i) tapAt(2 + i, {10.0 * i, 0});
    ASSERT_EQ(scene.steamPuffs().size(), 6u);
    EXPECT_DOUBLE_EQ(scene.steamPuffs().front().birth, 2);
    EXPECT_DOUBLE_EQ(scene.steamPuffs().back().x, 50);
    EXPECT_EQ(scene.steamPuffs().back().seed, 7000u);
}

TEST(ConservatoryClockSetBack, AClickBeforeTheStartSeedsAsZero) {
    ManualClock clock(50);
    InteractionState interaction;
    ConservatoryScene scene(interaction, clock);
    // The scene is made at 50 and the click comes at 49, a time before the scene's start.
    clock.set(49);
    interaction.registerTap({5, 5});
    ASSERT_EQ(scene.steamPuffs().size(), 1u);
    EXPECT_EQ(scene.steamPuffs()[0].seed, 0u);
}

TEST(ConservatoryPuff, WispsAndDropsFollowTheSeedAndLaterDropsShift) {
    // Arguments are seed, puff x, age in seconds and view height. At age 0 the first wisp exists
    // but is fully transparent at 0.65 × 600 = 390.
    const auto atZero = ConservatoryScene::puffParts(12345, 300, 0, 600);
    for (const auto& d : atZero.drops) EXPECT_FALSE(d.has_value());  // every drop still waiting
    ASSERT_TRUE(atZero.wisps[0]);
    EXPECT_DOUBLE_EQ(atZero.wisps[0]->opacity, 0);
    EXPECT_DOUBLE_EQ(atZero.wisps[0]->centre.y, 390);  // 0.65h

    const auto atOne = ConservatoryScene::puffParts(12345, 300, 1, 600);
    ASSERT_TRUE(atOne.wisps[0] && atOne.wisps[7]);
    EXPECT_NEAR(atOne.wisps[0]->centre.x, 298.996384776578, 1e-9);
    EXPECT_NEAR(atOne.wisps[0]->centre.y, 315.25320239796054, 1e-9);
    EXPECT_NEAR(atOne.wisps[0]->size, 35.479246963259016, 1e-9);
    EXPECT_NEAR(atOne.wisps[7]->opacity, 0.1130514587812529, 1e-12);
    ASSERT_TRUE(atOne.drops[0] && atOne.drops[1]);
    EXPECT_NEAR(atOne.drops[0]->position.y, 97.62168547581318, 1e-9);
    // Strength briefly exceeds 1 shortly after a drop starts.
    EXPECT_NEAR(atOne.drops[0]->strength, 1.7899455850082266, 1e-12);  // above 1 just after 10 % of its life
    EXPECT_DOUBLE_EQ(atOne.drops[0]->trail, 0);                        // running for less than 0.3 s
    EXPECT_NEAR(atOne.drops[1]->trail, 3.7838592731862555, 1e-9);
    EXPECT_FALSE(atOne.drops[7].has_value());  // waiting: two values taken, so the next drop shifts
    ASSERT_TRUE(atOne.drops[8]);
    EXPECT_NEAR(atOne.drops[8]->position.x, 266.2746110533965, 1e-9);
    EXPECT_NEAR(atOne.drops[8]->position.y, 118.71331057322514, 1e-9);

    // Moving the puff 200 to the right moves every wisp and drop by exactly 200; nothing else
    // changes.
    const auto elsewhere = ConservatoryScene::puffParts(12345, 500, 1, 600);  // same seed, shifted sideways
    EXPECT_NEAR(elsewhere.drops[8]->position.x - atOne.drops[8]->position.x, 200, 1e-9);
    EXPECT_NEAR(elsewhere.wisps[3]->centre.x - atOne.wisps[3]->centre.x, 200, 1e-9);

    const auto atFour = ConservatoryScene::puffParts(12345, 300, 4, 600);
    // Wisp 0 has a 3.84 s life, so at age 4 it has no pose, while wisp 7 is still rising.
    EXPECT_FALSE(atFour.wisps[0].has_value());  // its life is 3.84 s
    ASSERT_TRUE(atFour.wisps[7]);
    EXPECT_NEAR(atFour.wisps[7]->centre.y, 22.529484831298078, 1e-9);
}

TEST_F(ConservatoryFixture, APuffDrawsForSixSecondsOnly) {
    // The 240 × 180 view puts the glow at 0.6 × 180 = 108.
    scene.setViewSize({240, 180});
    const Surface untouched = untouchedFrame(240, 180, 12);
    // A puff tapped at 2 is ten seconds old at t = 12, past its six seconds, so the frame matches
    // the untouched one.
    tapAt(2, {120, 40});  // ten seconds old at 12
    Surface frame(240, 180);
    scene.render(frame, 12);
    EXPECT_TRUE(testing::sameImage(frame, untouched));

    // A puff tapped at 11 is one second old at 12 and must change the frame.
    tapAt(11, {120, 40});
    scene.render(frame, 12);
    EXPECT_FALSE(testing::sameImage(frame, untouched));
    // The glow sits at 0.6h whatever the click's y.
    EXPECT_GT(testing::brightnessAt(frame, 120, 108), testing::brightnessAt(untouched, 120, 108) + 0.01f);
}

}  // namespace
}  // namespace quelm
