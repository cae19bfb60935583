/*
 * Checks SaltLampScene: the 22 books, 35 dust motes and 9 plant leaves it regenerates identically
 * on each appearance, the warmth pulses clicks add with a seed taken from the birth time in
 * milliseconds, and the static helpers pulseEnvelope and embers. Render tests show that an expired
 * pulse leaves the frame equal to untouchedFrame while a live one brightens the wall, and that a
 * tiny canvas draws only its background.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "core/SplitMix64.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/SaltLampScene.h"

namespace quelm {
namespace {

using SaltLampFixture = testing::SceneFixture<SaltLampScene>;

TEST_F(SaltLampFixture, SeededLayoutIsTwentyTwoBooksThirtyFiveMotesNineLeaves) {
    ASSERT_EQ(scene.books().size(), 22u);
    ASSERT_EQ(scene.dustMotes().size(), 35u);
    ASSERT_EQ(scene.plantLeaves().size(), 9u);

    // Books start at x 0 and run left to right: book 1 begins after book 0's width of 0.04094 plus
    // a gap of about 0.0045.
    const auto& b0 = scene.books()[0];
    EXPECT_DOUBLE_EQ(b0.x, 0);
    EXPECT_DOUBLE_EQ(b0.width, 0.04094455014947619);
    EXPECT_DOUBLE_EQ(b0.height, 0.7099084892750953);
    EXPECT_DOUBLE_EQ(b0.hue, 0.10000713792829705);
    EXPECT_DOUBLE_EQ(b0.saturation, 0.35850541968351846);
    EXPECT_DOUBLE_EQ(b0.brightness, 0.25527160747061073);
    EXPECT_DOUBLE_EQ(scene.books()[1].x, 0.04545207663146708);  // width plus the drawn gap
    const auto& b21 = scene.books()[21];
    EXPECT_DOUBLE_EQ(b21.x, 0.968205877873646);
    EXPECT_DOUBLE_EQ(b21.brightness, 0.13182694086894337);

    const auto& m0 = scene.dustMotes()[0];
    EXPECT_DOUBLE_EQ(m0.x, 0.6274962193922733);
    EXPECT_DOUBLE_EQ(m0.y, 0.8268939478067129);
    EXPECT_DOUBLE_EQ(m0.size, 2.4693885710319767);
    EXPECT_DOUBLE_EQ(m0.brightness, 0.27879221819360717);
    EXPECT_DOUBLE_EQ(scene.dustMotes()[34].phase, 0.8294954883153418);

    EXPECT_DOUBLE_EQ(scene.plantLeaves()[0].angle, -0.9255237802995482);
    EXPECT_DOUBLE_EQ(scene.plantLeaves()[0].length, 0.030749607229552355);
    const auto& l8 = scene.plantLeaves()[8];  // the last draw of the layout
    EXPECT_DOUBLE_EQ(l8.curve, -0.26662156060128833);
    EXPECT_DOUBLE_EQ(l8.phase, 3.2750714253623983);

    scene.appear();  // every appearance regenerates the same room
    EXPECT_EQ(scene.books().size(), 22u);
    EXPECT_EQ(scene.dustMotes().size(), 35u);
    EXPECT_DOUBLE_EQ(scene.plantLeaves()[8].phase, 3.2750714253623983);
}

// A pulse seed is the birth in whole milliseconds modulo 2^24, so 0.9876 s gives 987; the tap
// without location seeds as 0.
TEST_F(SaltLampFixture, ClicksKeepTheFiveNewestPulsesWithMillisecondSeeds) {
    tapWithoutLocation();  // the position is never read
    ASSERT_EQ(scene.warmthPulses().size(), 1u);
    EXPECT_EQ(scene.warmthPulses()[0].seed, 0u);

    tapAt(0.9876, {10, 10});
    EXPECT_DOUBLE_EQ(scene.warmthPulses().back().birth, 0.9876);
    EXPECT_EQ(scene.warmthPulses().back().seed, 987u);
    tapAt(20000, {10, 10});
    EXPECT_EQ(scene.warmthPulses().back().seed, 3222784u);  // 20,000,000 mod 2^24

    // Five pulses fill the list; after seven clicks in all only the five newest, from 20000 on,
    // remain.
    for (int i = 0; i < 3; ++i) tapAt(20001 + i, {0, 0});
    ASSERT_EQ(scene.warmthPulses().size(), 5u);
    tapAt(20010, {0, 0});
    ASSERT_EQ(scene.warmthPulses().size(), 5u);  // the sixth and seventh pushed the two oldest out
    EXPECT_DOUBLE_EQ(scene.warmthPulses().front().birth, 20000);
    EXPECT_DOUBLE_EQ(scene.warmthPulses().back().birth, 20010);

    EXPECT_EQ(scene.books().size(), 22u);  // clicks leave the layout alone
    EXPECT_DOUBLE_EQ(scene.dustMotes()[0].x, 0.6274962193922733);
}

TEST(SaltLampClockSetBack, ABirthBeforeTheStartSeedsAsZero) {
    ManualClock clock(100);
    InteractionState interaction;
    SaltLampScene scene(interaction, clock);
    clock.set(99.5);
    interaction.registerTap({0, 0});
    ASSERT_EQ(scene.warmthPulses().size(), 1u);
    EXPECT_DOUBLE_EQ(scene.warmthPulses()[0].birth, -0.5);
    EXPECT_EQ(scene.warmthPulses()[0].seed, 0u);
}

// pulseEnvelope is 0 up to age 0, rises to 1 at 0.3 s, falls back to 0 at 5 s and stays there; the
// halfway points 0.15 and 2.65 both give 0.5.
TEST(SaltLampPulse, EnvelopeRisesInAThirdOfASecondAndFadesByFive) {
    struct Case {
        double age, value;
    };
    for (const Case c :
         {Case{-0.01, 0}, Case{0, 0}, Case{0.15, 0.5}, Case{0.3, 1}, Case{2.65, 0.5}, Case{5, 0}, Case{7, 0}}) {
        EXPECT_NEAR(SaltLampScene::pulseEnvelope(c.age), c.value, 1e-12) << c.age;
    }
}

// embers(seed, age, lamp) gives fourteen optional embers around the lamp point L, each present
// while its own life lasts, with positions checked as offsets from L.
TEST(SaltLampPulse, EmbersFollowTheirSeedAndShiftWhenOneEnds) {
    const Point L{100, 200};
    const auto atOne = SaltLampScene::embers(987, 1.0, L);
    for (const auto& e : atOne) EXPECT_TRUE(e.has_value());  // all fourteen live at age 1
    ASSERT_TRUE(atOne[0]);
    EXPECT_TRUE(atOne[0]->primary);
    EXPECT_NEAR(atOne[0]->radius, 2.206535039844812, 1e-9);
    EXPECT_NEAR(atOne[0]->opacity, 0.29427399524589554, 1e-9);
    EXPECT_NEAR(atOne[0]->center.x, 100 - 18.121429555765843, 1e-9);
    EXPECT_NEAR(atOne[0]->center.y, 200 - 18.489916612997174, 1e-9);
    EXPECT_FALSE(atOne[2]->primary);
    EXPECT_NEAR(atOne[2]->center.x, 100 + 20.129432048699893, 1e-9);

    // At age 3 the second ember (life 2.61 s) is over and takes one value less: the third moves.
    const auto atThree = SaltLampScene::embers(987, 3.0, L);
    EXPECT_FALSE(atThree[1].has_value());
    ASSERT_TRUE(atThree[2]);
    EXPECT_NEAR(atThree[2]->center.x, 100 + 12.20996368351115, 1e-9);
    EXPECT_NEAR(atThree[2]->center.y, 200 - 41.80756101819574, 1e-9);
    EXPECT_TRUE(atThree[3]->primary);

    // At age 0 every ember is present but with radius 0.
    for (const auto& e : SaltLampScene::embers(987, 0, L)) EXPECT_DOUBLE_EQ(e->radius, 0);  // faded in from 0
}

// A pulse clicked at 1 is 11 s old at 12, past its 5-s envelope, so the frame equals
// untouchedFrame; one clicked at 11 is 1 s old and still lights the wall.
TEST_F(SaltLampFixture, AnExpiredPulseDrawsNothingAndALiveOneWarmsTheRoom) {
    scene.setViewSize({240, 180});
    const Surface untouched = untouchedFrame(240, 180, 12);
    tapAt(1, {0, 0});  // five seconds old at 6: gone by 12
    Surface frame(240, 180);
    scene.render(frame, 12);
    EXPECT_TRUE(testing::sameImage(frame, untouched));

    tapAt(11, {0, 0});
    scene.render(frame, 12);
    // The patch of wall that the pulse lights beside the bookshelf.
    EXPECT_GT(testing::brightnessAt(frame, 72, 68), testing::brightnessAt(untouched, 72, 68) + 0.01f);
}

// A 50 × 200 canvas is a single opaque colour: the first and last pixels share their first channel
// and the first pixel's alpha is 1.
TEST_F(SaltLampFixture, TinyCanvasShowsOnlyTheBackground) {
    Surface frame(50, 200);
    scene.render(frame, 3);
    const float* px = frame.pixels();
    const float* last = px + (50 * 200 - 1) * 4;
    EXPECT_FLOAT_EQ(px[0], last[0]);
    EXPECT_FLOAT_EQ(px[3], 1.0f);
}

}  // namespace
}  // namespace quelm
