/*
 * Checks the enchanted archives scene, mostly through static functions that rebuild each element
 * from the view size and time rather than storing it. Those elements are shelf pieces, paper
 * birds, startle and flash strengths, bolt shapes and drifting dust. Fixture taps keep at most
 * four lightning strikes. Renders must show a new strike with its wash and show nothing of it past
 * two seconds. Before appear() or on a canvas 50 points wide, the scene draws only black.
 */
#include <gtest/gtest.h>

#include <limits>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/EnchantedArchivesScene.h"

namespace quelm {
namespace {

using Strike = EnchantedArchivesScene::LightningStrike;
struct EnchantedArchivesFixture : testing::SceneFixture<EnchantedArchivesScene> {};
constexpr Size kView{1024, 768};

TEST(EnchantedArchivesStreams, ShelvesAreTheSameBooksInEveryFrame) {
    const auto pieces = EnchantedArchivesScene::shelfPieces(kView);
    // Six shelf backs, 91 planks and 642 books give 739 pieces.
    ASSERT_EQ(pieces.size(), 739u);  // 6 backs, 91 planks, 642 books
    EXPECT_EQ(pieces[0].kind, EnchantedArchivesScene::ShelfPiece::Kind::back);
    // The first back starts at 0.02 × 1024 = 20.48 and is 500 tall, with its bottom at 0.92 of the
    // view height.
    EXPECT_EQ(pieces[0].rect, (Rect{20.48, 0.92 * 768 - 500, 50, 500}));
    EXPECT_EQ(pieces[1].kind, EnchantedArchivesScene::ShelfPiece::Kind::plank);
    const auto& first = pieces[2];
    ASSERT_EQ(first.kind, EnchantedArchivesScene::ShelfPiece::Kind::book);
    // The first book starts 2 points inside the first back, at 22.48.
    EXPECT_DOUBLE_EQ(first.rect.x, 22.48);
    EXPECT_DOUBLE_EQ(first.rect.y, 211.690410184977);
    EXPECT_DOUBLE_EQ(first.rect.width, 5.240248717950406);
    EXPECT_DOUBLE_EQ(first.rect.height, 18.869589815023055);
    EXPECT_DOUBLE_EQ(first.hue, 0.960268307311785);
    EXPECT_DOUBLE_EQ(first.saturation, 0.5598012301308308);
    EXPECT_DOUBLE_EQ(first.brightness, 0.2606661886705479);
    const auto& last = pieces.back();
    EXPECT_DOUBLE_EQ(last.rect.x, 624.5831467472761);
    EXPECT_DOUBLE_EQ(last.rect.width, 6.4336344569741994);
    EXPECT_DOUBLE_EQ(last.hue, 0.5970863453221132);
    EXPECT_DOUBLE_EQ(last.brightness, 0.17717386880812613);
    // Re-derived, not stored: a second call gives the same list.
    EXPECT_DOUBLE_EQ(EnchantedArchivesScene::shelfPieces(kView).back().rect.x, last.rect.x);
}

TEST(EnchantedArchivesStreams, BirdsFlyFromTheirStreamAndAreThrownByAStrike) {
    const auto calm = EnchantedArchivesScene::paperBirds(kView, 10, 10, 0);
    EXPECT_DOUBLE_EQ(calm[0].body.x, 966.7924850312922);
    EXPECT_DOUBLE_EQ(calm[0].body.y, 383.4230529966911);
    EXPECT_DOUBLE_EQ(calm[5].body.x, 517.8466677049258);
    EXPECT_DOUBLE_EQ(calm[5].body.y, 411.807478610971);
    // Half a second later, with startle 0.0375, every bird is displaced from its calm position.
    const auto startled = EnchantedArchivesScene::paperBirds(kView, 10, 10.5, 0.0375);
    EXPECT_DOUBLE_EQ(startled[0].body.x, 970.0171041298553);
    EXPECT_DOUBLE_EQ(startled[0].body.y, calm[0].body.y);  // sin 0 = 0: bird 0 only jitters sideways
    EXPECT_DOUBLE_EQ(startled[5].body.x, 482.0687392113051);
    EXPECT_DOUBLE_EQ(startled[5].body.y, 467.0415168315677);
}

TEST(EnchantedArchivesStreams, StartleTakesTheStrongestStrikeYoungerThanTwoSeconds) {
    const struct {
        std::vector<Strike> strikes;
        double now, expected;
    } cases[] = {
        {{}, 5, 0},
        {{{100, 4.5}}, 5, 0.0375},
        {{{100, 4.5}, {300, 3.5}}, 5, 0.0375},  // the larger wins, they do not add up
        {{{100, 5}}, 5, 0},                     // the same instant: not yet
        {{{100, 3}}, 5, 0},                     // two seconds old: over
        {{{100, 6}}, 5, 0},                     // stamped after now
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(EnchantedArchivesScene::startleStrength(c.strikes, c.now), c.expected);
}

TEST(EnchantedArchivesStreams, FlashFadesInAFewFramesAndTwoStrikesAddUpToAtMostOneFifth) {
    const struct {
        std::vector<Strike> strikes;
        double now, expected;
    } cases[] = {
        {{{0, 1}}, 1, 0.15}, {{{0, 1}}, 1.1, 0.15 * (1 - 0.1 / 0.15)},
        {{{0, 1}}, 1.15, 0}, {{{0, 1}, {0, 1.05}}, 1.05, 0.2},  // 0.1 + 0.15 capped
        {{{0, 2}}, 1, 0},                                       // not yet struck
    };
    for (const auto& c : cases) EXPECT_NEAR(EnchantedArchivesScene::flashOpacity(c.strikes, c.now), c.expected, 1e-12);
}

TEST(EnchantedArchivesStreams, BoltShapeComesFromItsBirthInTenthsOfAMillisecond) {
    // The seed is the birth in tenths of a millisecond, truncated: 2.5 × 10000 = 25000 and 1.23456
    // × 10000 → 12345.
    EXPECT_EQ(EnchantedArchivesScene::strikeSeed(2.5), 25000u);
    EXPECT_EQ(EnchantedArchivesScene::strikeSeed(1.23456), 12345u);
    // 20 000 000 − 16 777 216 = 3 222 784.
    EXPECT_EQ(EnchantedArchivesScene::strikeSeed(2000), 3222784u);  // low 24 bits of 20 000 000
    EXPECT_EQ(EnchantedArchivesScene::strikeSeed(-3), 0u);          // a clock set back
    EXPECT_EQ(EnchantedArchivesScene::strikeSeed(std::numeric_limits<double>::infinity()), 0u);

    // The bolt starts at the strike's x at 0.15 of the height and has 21 points. The last is the
    // first at or below 0.85 × 768 = 652.8.
    const auto shape = EnchantedArchivesScene::boltShape({500, 2.5}, kView);
    ASSERT_EQ(shape.bolt.size(), 21u);
    EXPECT_EQ(shape.bolt[0], (Point{500, 0.15 * 768}));
    EXPECT_DOUBLE_EQ(shape.bolt[1].x, 498.7329153369385);
    EXPECT_DOUBLE_EQ(shape.bolt[1].y, 150.51176776938914);
    EXPECT_DOUBLE_EQ(shape.bolt[20].x, 467.5907358157374);
    EXPECT_DOUBLE_EQ(shape.bolt[20].y, 660.3016385705098);
    EXPECT_GE(shape.bolt[20].y, 0.85 * 768);
    EXPECT_LT(shape.bolt[19].y, 0.85 * 768);
    // The sparks continue the bolt's stream.
    EXPECT_DOUBLE_EQ(shape.sparks[0][0].x, 507.84495601984395);
    EXPECT_DOUBLE_EQ(shape.sparks[0][0].y, 160.43372018972713);
    EXPECT_DOUBLE_EQ(shape.sparks[0][1].x, 498.5047630360245);
    EXPECT_DOUBLE_EQ(shape.sparks[0][1].y, 184.8010768582332);
    EXPECT_DOUBLE_EQ(shape.sparks[2][4].x, 519.4606680592414);
    EXPECT_DOUBLE_EQ(shape.sparks[2][4].y, 191.9670577077778);
    // Two strikes within the same tenth of a millisecond draw the same bolt.
    EXPECT_EQ(EnchantedArchivesScene::boltShape({500, 2.500019}, kView).bolt, shape.bolt);
}

TEST(EnchantedArchivesStreams, DustAndEmbersKeepWrappingInsideTheView) {
    const auto early = EnchantedArchivesScene::dustAndEmbers(kView, 5);
    EXPECT_DOUBLE_EQ(early[0].centre.x, 224.11034616215153);
    EXPECT_DOUBLE_EQ(early[0].centre.y, 150.94100951822918);
    EXPECT_DOUBLE_EQ(early[40].centre.x, 232.44822606875184);
    EXPECT_DOUBLE_EQ(early[40].centre.y, 403.37954874060597);
    EXPECT_TRUE(early[40].ember);
    // After more than an hour every speck has risen past the top many times and is still in view.
    const auto late = EnchantedArchivesScene::dustAndEmbers(kView, 5000);
    EXPECT_DOUBLE_EQ(late[0].centre.y, 668.4055906136273);
    EXPECT_DOUBLE_EQ(late[39].centre.y, 318.25062025504667);
    for (const auto& m : late) {
        EXPECT_GE(m.centre.y, 0);
        EXPECT_LT(m.centre.y, 768);
    }
}

TEST_F(EnchantedArchivesFixture, ClicksCallDownAtMostFourStrikes) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.lightningStrikes().empty());
    // Five taps 0.1 s apart exceed the limit of four, so the first (x 100, t 1) is dropped.
    for (int i = 0; i < 5; ++i) tapAt(1 + 0.1 * i, {100.0 + i, 50});
    ASSERT_EQ(scene.lightningStrikes().size(), 4u);
    EXPECT_DOUBLE_EQ(scene.lightningStrikes().front().x, 101);
    EXPECT_DOUBLE_EQ(scene.lightningStrikes().front().birth, 1.1);
    EXPECT_DOUBLE_EQ(scene.lightningStrikes().back().x, 104);
    EXPECT_DOUBLE_EQ(scene.lightningStrikes().back().birth, 1.4);
}

TEST_F(EnchantedArchivesFixture, AStrikeShowsAndFlashesThenLeavesNoTrace) {
    const int w = 240, h = 180;
    tapAt(3, {120, 90});
    Surface frame(w, h);
    // 0.05 s after the strike the flash is still on, so the corner is brighter than in a frame
    // with no tap.
    clock.set(3.05);
    scene.render(frame, 3.05);
    const Surface calm = untouchedFrame(w, h, 3.05);
    EXPECT_FALSE(testing::sameImage(frame, calm));
    EXPECT_GT(testing::brightnessAt(frame, 5, 5), testing::brightnessAt(calm, 5, 5));  // the violet wash
    // Past two seconds the strike stays in the array but nothing of it is drawn.
    clock.set(5.01);
    scene.render(frame, 5.01);
    EXPECT_EQ(scene.lightningStrikes().size(), 1u);
    EXPECT_TRUE(testing::sameImage(frame, untouchedFrame(w, h, 5.01)));
}

TEST_F(EnchantedArchivesFixture, NothingButBlackBeforeAppearingOrOnATinyCanvas) {
    // A scene that has never appeared renders opaque black; index 3 is the first pixel's alpha.
    ManualClock otherClock(0);
    InteractionState otherInteraction;
    EnchantedArchivesScene fresh(otherInteraction, otherClock);
    Surface s(80, 80);
    fresh.render(s, 1);
    EXPECT_FLOAT_EQ(s.pixels()[3], 1.0f);
    EXPECT_FLOAT_EQ(testing::brightnessAt(s, 40, 40), 0.0f);
    // A canvas 50 points wide draws nothing even after appearing.
    Surface thin(50, 200);
    scene.render(thin, 1);
    EXPECT_FLOAT_EQ(testing::brightnessAt(thin, 25, 100), 0.0f);
    // Two launches draw the same picture at equal t.
    EXPECT_TRUE(testing::sameImage(untouchedFrame(160, 120, 42), untouchedFrame(160, 120, 42)));
}

}  // namespace
}  // namespace quelm
