/*
 * Checks LateNightRerunScene: the seeded stars, string lights, rain and lava blobs it builds once,
 * the channel each click moves on among nine, the room light tvColor gives per channel, and the
 * layout helpers that compute books, the screen rectangle, forest trunks, console particles and
 * the bouncing logo from the view size and time alone. Rendering tests click at given scene times
 * and compare frames pixel for pixel, so the static after a channel change is seen only as a
 * difference between frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/LateNightRerunScene.h"

namespace quelm {
namespace {

using LateNightRerunFixture = testing::SceneFixture<LateNightRerunScene>;

// The room holds 30 stars, 14 bulbs, 45 streaks and 8 blobs with exact seeded values, and a second
// appear must leave the last draw unchanged.
TEST_F(LateNightRerunFixture, SeededRoomMatchesTheStream) {
    ASSERT_EQ(scene.glowStars().size(), 30u);
    ASSERT_EQ(scene.stringLights().size(), 14u);
    ASSERT_EQ(scene.rainStreaks().size(), 45u);
    ASSERT_EQ(scene.lavaBlobs().size(), 8u);

    const auto& s0 = scene.glowStars()[0];
    EXPECT_DOUBLE_EQ(s0.x, 0.007487371949393862);
    EXPECT_DOUBLE_EQ(s0.y, 0.1730473899322356);
    EXPECT_DOUBLE_EQ(s0.size, 4.728980447776799);
    EXPECT_DOUBLE_EQ(s0.phase, 1.4437626630223406);
    EXPECT_DOUBLE_EQ(s0.brightness, 0.7599265274152824);
    EXPECT_DOUBLE_EQ(scene.glowStars()[29].brightness, 0.8274423505939437);

    const auto& b0 = scene.stringLights()[0];
    // The first bulb sits at the round position 0.08, 0.19 while its phase and hue are seeded.
    EXPECT_DOUBLE_EQ(b0.x, 0.08);
    EXPECT_DOUBLE_EQ(b0.y, 0.19);
    EXPECT_DOUBLE_EQ(b0.phase, 0.6470260623178176);
    EXPECT_DOUBLE_EQ(b0.hue, 0.17740527141517384);
    EXPECT_NEAR(scene.stringLights()[6].y, 0.15520710059171597, 1e-15);  // the string arches upwards
    EXPECT_DOUBLE_EQ(scene.stringLights()[13].phase, 6.112526115483182);

    const auto& r0 = scene.rainStreaks()[0];
    EXPECT_DOUBLE_EQ(r0.x, 0.2515493359750335);
    EXPECT_DOUBLE_EQ(r0.speed, 0.7660387217313499);
    EXPECT_DOUBLE_EQ(r0.length, 18.325577318016897);
    EXPECT_DOUBLE_EQ(r0.phase, 0.8694291978418048);
    EXPECT_DOUBLE_EQ(scene.rainStreaks()[44].length, 32.902765263619344);

    const auto& l0 = scene.lavaBlobs()[0];
    EXPECT_DOUBLE_EQ(l0.baseY, 0.14144201229654518);
    EXPECT_DOUBLE_EQ(l0.riseSpeed, 0.028311039653978718);
    EXPECT_DOUBLE_EQ(l0.warmth, 0.41624211821233204);
    EXPECT_DOUBLE_EQ(scene.lavaBlobs()[7].wanderPhase, 0.6088457096368639);  // the 398th and last draw

    scene.appear();
    EXPECT_EQ(scene.glowStars().size(), 30u);
    EXPECT_DOUBLE_EQ(scene.lavaBlobs()[7].wanderPhase, 0.6088457096368639);
}

// The channel starts at 0 with a change time of −10, far before any render time; each click adds
// one modulo 9 and records its time, so the ninth click returns to channel 0.
TEST_F(LateNightRerunFixture, EveryClickAdvancesTheChannelAndNineComeBack) {
    EXPECT_EQ(scene.channel(), 0);
    EXPECT_DOUBLE_EQ(scene.channelChangeTime(), -10);
    for (int i = 1; i <= 9; ++i) {
        tapAt(i, {0, 0});
        EXPECT_EQ(scene.channel(), i % 9);
        EXPECT_DOUBLE_EQ(scene.channelChangeTime(), i);
    }
    tapWithoutLocation();  // the position is never read
    EXPECT_EQ(scene.channel(), 1);
    interaction.setTapCount(interaction.tapCount() + 3);  // a triple click: three channels on
    EXPECT_EQ(scene.channel(), 2);
    // A change during the static restarts it.
    tapAt(20, {0, 0});
    tapAt(20.1, {0, 0});
    // Two clicks from channel 2 reach 4, and the second, 0.1 s into the first's static, moves the
    // change time to 20.1.
    EXPECT_EQ(scene.channel(), 4);
    EXPECT_DOUBLE_EQ(scene.channelChangeTime(), 20.1);
}

TEST_F(LateNightRerunFixture, RoomLightFollowsTheChannel) {
    const double t = 2;
    struct Case {
        double r, g, b, brightness;
    };
    // Expected lights are written out for t = 2: k0 is the slow wave shared by channels 0 and 6,
    // and a3 the angle used by channel 3.
    const double k0 = 0.5 + 0.3 * std::sin(0.25 * t);
    const double a3 = 6.28 * 0.2;
    const Case expected[9] = {
        {0.35 + 0.08 * k0, 0.22 + 0.04 * k0, 0.1, 0.5},
        {0.3 * (0.92 + 0.08 * std::sin(0.6)), 0.3 * (0.92 + 0.08 * std::sin(0.6)), 0.3 * (0.92 + 0.08 * std::sin(0.6)),
         0.38},
        {0.32, 0.32, 0.35, 0.45 + 0.12 * std::sin(40.0)},
        {0.15 + 0.1 * std::sin(a3), 0.12, 0.25 + 0.1 * std::cos(a3), 0.3},
        {0.08, 0.22 * (0.85 + 0.15 * std::sin(1.0)), 0.12, 0.45},
        {0.28 * (0.9 + 0.1 * std::sin(1.6)), 0.28 * (0.9 + 0.1 * std::sin(1.6)), 0.3 * (0.9 + 0.1 * std::sin(1.6)),
         0.4},
        {0.35 + 0.1 * k0, 0.25 + 0.05 * k0, 0.1, 0.5},
        {0.38 * (0.92 + 0.08 * std::sin(3.0)), 0.36 * (0.92 + 0.08 * std::sin(3.0)), 0.32, 0.55},
        {0.12, 0.1, 0.28 * (0.9 + 0.1 * std::sin(1.2)), 0.35},
    };
    for (int c = 0; c < 9; ++c) {
        ASSERT_EQ(scene.channel(), c);
        const auto light = scene.tvColor(t);
        EXPECT_NEAR(light.r, expected[c].r, 1e-12) << c;
        EXPECT_NEAR(light.g, expected[c].g, 1e-12) << c;
        EXPECT_NEAR(light.b, expected[c].b, 1e-12) << c;
        EXPECT_NEAR(light.brightness, expected[c].brightness, 1e-12) << c;
        // Each check is followed by a click, so the loop visits channels 0 to 8 in order.
        tapAt(1 + c, {0, 0});
    }
}

// The hour stays 12 and the minute is floor(t / 2) mod 60: 119.5 gives 59, 120.5 gives 60 mod 60 =
// 0 and 40.3 gives 20, while a space or a colon separates them depending on the time.
TEST(LateNightRerunClock, CountsAMinuteEveryTwoSecondsWithABlinkingColon) {
    struct Case {
        double t;
        const char* text;
    };
    for (const Case c : {Case{0, "12 00"}, Case{1, "12:00"}, Case{2, "12 01"}, Case{119.5, "12:59"},
                         Case{120.5, "12:00"}, Case{40.3, "12 20"}}) {
        EXPECT_EQ(LateNightRerunScene::clockText(c.t), c.text) << c.t;
    }
}

TEST(LateNightRerunLayouts, FrameSeededBooksTreesAndParticlesAreFixed) {
    // books() depends only on the size and gives 49 books for 1024 × 768; widths of 72 and 73
    // bracket the point where the first three books fit.
    const auto books = LateNightRerunScene::books({1024, 768});
    ASSERT_EQ(books.size(), 49u);
    EXPECT_DOUBLE_EQ(books[0].rect.x, 842.68);
    EXPECT_NEAR(books[0].rect.y, 276.63869249621314, 1e-9);
    EXPECT_NEAR(books[0].rect.width, 3.6885200479190656, 1e-12);
    EXPECT_NEAR(books[0].b, 0.062415192084220965, 1e-15);
    EXPECT_NEAR(books[48].rect.x, 943.4378225866508, 1e-9);  // the stream runs on across the rows
    EXPECT_NEAR(books[48].r, 0.04536061000042647, 1e-15);
    EXPECT_TRUE(LateNightRerunScene::books({72, 768}).empty());  // too narrow for any book
    EXPECT_EQ(LateNightRerunScene::books({73, 768}).size(), 3u);

    // screenRect scales with the view: x = 0.5 × 1024 = 512, y = 0.32 × 768 = 245.76, width = 0.22
    // × 1024 = 225.28 and height = 0.22 × 768 = 168.96.
    const Rect S = LateNightRerunScene::screenRect({1024, 768});
    EXPECT_DOUBLE_EQ(S.x, 512);
    EXPECT_DOUBLE_EQ(S.y, 245.76);
    EXPECT_NEAR(S.width, 225.28, 1e-12);
    EXPECT_NEAR(S.height, 168.96, 1e-12);

    // forestTrunks takes only the screen rectangle, while consoleParticles also takes a time, here
    // 7.
    const auto trunks = LateNightRerunScene::forestTrunks(S);
    EXPECT_NEAR(trunks[0].x, 576.4720353793871, 1e-9);
    EXPECT_NEAR(trunks[0].width, 3.6740467692932213, 1e-12);
    EXPECT_NEAR(trunks[0].height, 92.0325467691675, 1e-9);
    EXPECT_NEAR(trunks[1].y, 309.78831880593856, 1e-9);

    const auto particles = LateNightRerunScene::consoleParticles(S, 7);
    EXPECT_NEAR(particles[0].rect.x, 523.0468283982281, 1e-9);
    EXPECT_NEAR(particles[0].rect.y, 201.49942805604368, 1e-9);  // risen above the screen's top
    EXPECT_NEAR(particles[0].rect.height, 9.075769083318798, 1e-12);
    EXPECT_NEAR(particles[1].rect.y, 413.41292120965704, 1e-9);
    EXPECT_NEAR(particles[1].b, 0.6125157171180194, 1e-12);
}

// From t = 0 to t = 3 the logo moves from (512, 262.76) to (638, 352.76), 42 points a second
// across and 30 down before any wall; its colour grows with the walls hit and wraps, 3 at t = 10
// but 1 at t = 47.3.
TEST(LateNightRerunScreensaver, LogoBouncesAndCountsItsWalls) {
    const Rect S{512, 245.76, 225.28, 168.96};
    struct Case {
        double t, x, y;
        int colour;
    };
    for (const Case c : {Case{0, 512, 262.76, 0}, Case{3, 638, 352.76, 0}, Case{10, 537.44, 256.84, 3},
                         Case{47.3, 525.8, 339.36000000000007, 1}}) {
        const auto logo = LateNightRerunScene::screensaverLogo(S, c.t);
        EXPECT_NEAR(logo.topLeft.x, c.x, 1e-9) << c.t;
        EXPECT_NEAR(logo.topLeft.y, c.y, 1e-9) << c.t;
        EXPECT_EQ(logo.colour, c.colour) << c.t;
    }
    const auto narrow = LateNightRerunScene::screensaverLogo({0, 0, 20, 100}, 5.5);  // a travel range of 1 point
    EXPECT_NEAR(narrow.topLeft.x, 1, 1e-9);
    EXPECT_NEAR(narrow.topLeft.y, 14, 1e-9);
    EXPECT_EQ(narrow.colour, 4);
    EXPECT_GE(LateNightRerunScene::screensaverLogo(S, -7.3).colour, 0);  // never outside the palette
}

// Static runs for a quarter second after a change, so 0.1 s after the click the centre differs
// from the frame before the click and from the one at 0.25 s.
TEST_F(LateNightRerunFixture, StaticShowsForAQuarterSecondAfterAChange) {
    scene.setViewSize({320, 240});
    const Rect S = LateNightRerunScene::screenRect({320, 240});
    const int cx = int(S.midX()), cy = int(S.midY());
    tapAt(30, {0, 0});  // to the colour bars
    Surface clean(320, 240), during(320, 240), after(320, 240), again(320, 240);
    scene.render(clean, 29.5);  // scene time before the click: no static
    scene.render(during, 30.1);
    scene.render(after, 30.25);
    EXPECT_FALSE(testing::sameImage(clean, during));

    // From a = 0.25 on the programme shows alone: the same picture as a view that changed long ago.
    ManualClock otherClock(0);
    // The second scene changes to channel 1 at clock 1, long before 30.25, so it shows channel 1
    // with no static, and the first scene's frame 0.25 s after its own change to channel 1 must
    // match it.
    InteractionState otherInteraction;
    LateNightRerunScene other(otherInteraction, otherClock);
    other.setViewSize({320, 240});
    other.appear();
    otherClock.set(1);
    otherInteraction.registerTap({0, 0});
    other.render(again, 30.25);
    EXPECT_TRUE(testing::sameImage(after, again));
    EXPECT_NE(testing::brightnessAt(during, cx, cy), testing::brightnessAt(after, cx, cy));
}

// At every channel and time a 50 × 50 frame equals untouchedFrame at time 1, so that size shows
// only the opaque background; the click after each render moves on one channel.
TEST_F(LateNightRerunFixture, TinyCanvasShowsTheBackgroundOnEveryChannel) {
    for (int c = 0; c < 9; ++c) {
        Surface frame(50, 50);
        scene.render(frame, 5 + c);
        EXPECT_FLOAT_EQ(frame.pixels()[3], 1.0f);
        EXPECT_TRUE(testing::sameImage(frame, untouchedFrame(50, 50, 1))) << c;
        tapAt(5 + c, {0, 0});
    }
}

}  // namespace
}  // namespace quelm
