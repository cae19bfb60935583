/*
 * Checks MidnightMotelScene: each click adds a headlight sweep whose speed and brightness come
 * from a seed of the click time, visibleSweeps merges those with an ambient sweep that repeats
 * every 12 s, and bedPattern and dustMotes compute the bed cells and lamplit dust from the view
 * size and time alone. The render test shows that a sweep, once crossed, leaves the frame exactly
 * as untouchedFrame draws it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/interiors/MidnightMotelScene.h"

namespace quelm {
namespace {

using Motel = MidnightMotelScene;
struct MidnightMotelFixture : testing::SceneFixture<Motel> {};

// Six sweeps are kept, oldest first: after seven clicks the one from the click without location is
// gone and the click at 20 leads. sweepSeed(20) is 155540, and negative or NaN times seed as 0.
TEST_F(MidnightMotelFixture, EachClickSendsASweepOfItsOwnSpeedAndBrightness) {
    tapWithoutLocation();  // the point plays no part
    tapAt(20, {500, 500});
    ASSERT_EQ(scene.sweeps().size(), 2u);
    const auto& s = scene.sweeps()[1];
    EXPECT_EQ(Motel::sweepSeed(20), 155540u);
    EXPECT_DOUBLE_EQ(s.birth, 20);
    EXPECT_DOUBLE_EQ(s.speed, 1.5723915811486844);
    EXPECT_DOUBLE_EQ(s.brightness, 0.2095221938658532);
    EXPECT_NE(scene.sweeps()[0].id, s.id);
    for (int i = 0; i < 5; ++i) tapAt(30, {0, 0});
    ASSERT_EQ(scene.sweeps().size(), 6u);  // seven clicks keep the six most recent
    EXPECT_DOUBLE_EQ(scene.sweeps()[0].birth, 20);
    EXPECT_DOUBLE_EQ(scene.sweeps()[4].speed, scene.sweeps()[5].speed);  // same time, same sweep
    EXPECT_EQ(Motel::sweepSeed(-0.5), 0u);
    EXPECT_EQ(Motel::sweepSeed(std::nan("")), 0u);
}

// With no clicks the ambient sweep runs over the first 4 s of each 12-s cycle with progress (t mod
// 12) / 4: t = 2 gives 0.5 at brightness 0.08 and t = 13 gives 0.25.
TEST(MidnightMotelSweeps, AmbientSweepEveryTwelveSecondsAndClickedOnesUntilTheyHaveCrossed) {
    const auto at = [](const std::vector<Motel::HeadlightSweep>& sweeps, double t) {
        return Motel::visibleSweeps(sweeps, t);
    };
    ASSERT_EQ(at({}, 2).size(), 1u);
    EXPECT_DOUBLE_EQ(at({}, 2)[0].progress, 0.5);
    EXPECT_DOUBLE_EQ(at({}, 2)[0].brightness, 0.08);
    EXPECT_TRUE(at({}, 4).empty());
    EXPECT_TRUE(at({}, 11.9).empty());
    EXPECT_DOUBLE_EQ(at({}, 13)[0].progress, 0.25);

    const Motel::HeadlightSweep fast{1, 20, 1.6, 0.2};
    const auto crossing = at({fast}, 22.1);  // 22.1 mod 12 is past the ambient window
    ASSERT_EQ(crossing.size(), 1u);
    // A clicked sweep's progress is age / 3.5 × speed, here 2.1 / 3.5 × 1.6 = 0.96, and it is
    // dropped once progress passes 1.
    EXPECT_NEAR(crossing[0].progress, 2.1 / 3.5 * 1.6, 1e-12);
    EXPECT_TRUE(at({fast}, 22.2).empty());  // crossed at 20 + 3.5 / 1.6 ≈ 22.19
    EXPECT_TRUE(at({fast}, 19.9).empty());  // not yet born
    // A slow sweep outlives 3.5 s and finishes its crossing.
    const Motel::HeadlightSweep slow{2, 20, 0.9, 0.2};
    EXPECT_EQ(at({slow}, 23.8).size(), 1u);
    EXPECT_TRUE(at({slow}, 23.9).empty());
}

// The pattern depends only on the size: 1000 × 800 gives 527 cells, each with a kind and a small
// seeded shade, and a narrower view gives a different count.
TEST(MidnightMotelStreams, BedPatternFollowsTheCanvasSize) {
    const auto cells = Motel::bedPattern({1000, 800});
    ASSERT_EQ(cells.size(), 527u);  // 17 rows × 31 columns
    std::string kinds;
    for (std::size_t i = 0; i < 20; ++i) kinds += static_cast<char>('0' + cells[i].kind);
    EXPECT_EQ(kinds, "21000211201120212022");
    EXPECT_EQ(cells[0].origin, (Point{50, 416}));
    EXPECT_DOUBLE_EQ(cells[0].shade, 0.014506975871124001);
    EXPECT_EQ(cells.back().origin, (Point{590, 416 + 14 * 16}));
    EXPECT_EQ(cells.back().kind, 1);
    EXPECT_DOUBLE_EQ(cells.back().shade, -0.01615486772172488);
    EXPECT_NE(Motel::bedPattern({800, 800}).size(), cells.size());
}

// Motes stay within 60 of the band at 0.42 × 800 = 336 and within 100 of (660, 336); at t = 5 one
// of the 25 falls outside that circle and is left out.
TEST(MidnightMotelStreams, DustKeepsToItsBandAroundTheLampAndFadesAtTheEdge) {
    const Size view{1000, 800};
    const auto early = Motel::dustMotes(view, 5);
    EXPECT_EQ(early.size(), 24u);  // one mote lies outside the lamplight
    EXPECT_DOUBLE_EQ(early[0].centre.x, 650.3300162986499);
    EXPECT_DOUBLE_EQ(early[0].centre.y, 295.7343597915653);
    EXPECT_DOUBLE_EQ(early[0].diameter, 1.331466858370332);
    EXPECT_DOUBLE_EQ(early[0].opacity, 0.12129048506801346);
    const auto late = Motel::dustMotes(view, 5000);
    ASSERT_EQ(late.size(), 25u);
    EXPECT_DOUBLE_EQ(late[0].centre.y, 354.7313711940137);
    for (double t : {5.0, 5000.0, 123456.7}) {
        for (const auto& m : Motel::dustMotes(view, t)) {
            EXPECT_GE(m.centre.y, 0.42 * 800 - 60);
            EXPECT_LT(m.centre.y, 0.42 * 800 + 60);
            EXPECT_LT(std::hypot(m.centre.x - 660, m.centre.y - 336), 100);
        }
    }
}

TEST_F(MidnightMotelFixture, StreamsRedrawTheSameRoomAndASweepLeavesNoTraceOnceCrossed) {
    const int w = 200, h = 150;
    EXPECT_TRUE(testing::sameImage(untouchedFrame(w, h, 6), untouchedFrame(w, h, 6)));
    tapAt(5, {10, 10});
    Surface frame(w, h);
    scene.render(frame, 6);
    EXPECT_FALSE(testing::sameImage(frame, untouchedFrame(w, h, 6)));
    scene.render(frame, 10);  // even the slowest sweep has crossed by 5 + 3.5 / 0.8
    EXPECT_TRUE(testing::sameImage(frame, untouchedFrame(w, h, 10)));
    Surface thin(200, 50);
    scene.render(thin, 6);
    EXPECT_NEAR(testing::brightnessAt(thin, 100, 25), 0.07 + 0.05 + 0.04, 1e-3);
}

}  // namespace
}  // namespace quelm
