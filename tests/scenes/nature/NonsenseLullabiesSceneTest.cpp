/*
 * Pins the nonsense-lullaby scene's seeded washes, shapes and drips, and how its tap splashes
 * behave, against exact values. Fixture tests drive the shared scene through tapAt, whose first
 * argument becomes the splash's birth, and read back the stored records. The two plain tests call
 * the static spatter and dripLength helpers directly on hand-built records. Because the expected
 * numbers are exact, any change to the order or count of draws from the seeded stream shows up
 * here first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/nature/NonsenseLullabiesScene.h"

namespace quelm {
namespace {

using Lullabies = testing::SceneFixture<NonsenseLullabiesScene>;
using testing::sameImage;

TEST_F(Lullabies, SeededWashesShapesAndDripsComeBackOnEveryAppearance) {
    // The checks sit in a lambda so the same expectations can run before and after a second
    // appearance.
    const auto check = [&] {
        ASSERT_EQ(scene.washes().size(), 12u);
        ASSERT_EQ(scene.shapes().size(), 18u);
        ASSERT_EQ(scene.drips().size(), 8u);
        const auto& w0 = scene.washes()[0];
        EXPECT_DOUBLE_EQ(w0.x, 0.04948853961159838);
        EXPECT_DOUBLE_EQ(w0.y, 0.587988477677224);
        EXPECT_DOUBLE_EQ(w0.size, 95.7501812657994);
        EXPECT_DOUBLE_EQ(w0.saturation, 0.28210038264921594);
        EXPECT_DOUBLE_EQ(w0.driftX, 0.001075483811515483);
        EXPECT_DOUBLE_EQ(w0.driftY, 0.0007831108196966996);
        EXPECT_DOUBLE_EQ(w0.phase, 3.404288262817997);
        EXPECT_DOUBLE_EQ(scene.washes()[11].phase, 3.2098049522345597);
        std::vector<int> kinds;
        for (const auto& s : scene.shapes()) kinds.push_back(s.kind);
        // Listing every shape's kind in order catches any change in how many draws each shape uses
        // before the next shape starts.
        EXPECT_EQ(kinds, (std::vector<int>{1, 5, 1, 4, 3, 2, 1, 2, 4, 5, 0, 1, 2, 0, 2, 0, 4, 3}));
        const auto& s17 = scene.shapes()[17];
        EXPECT_DOUBLE_EQ(s17.x, 0.8762945678578369);
        EXPECT_DOUBLE_EQ(s17.size, 14.572112045522516);
        EXPECT_DOUBLE_EQ(s17.bobSpeed, 0.4170503065684193);
        EXPECT_DOUBLE_EQ(s17.brightness, 0.6835870688681002);
        const auto& d7 = scene.drips()[7];
        EXPECT_DOUBLE_EQ(d7.yStart, 0.2645948807553012);
        EXPECT_DOUBLE_EQ(d7.length, 0.5109470621268234);
        EXPECT_DOUBLE_EQ(d7.thickness, 3.2630321974398337);
        EXPECT_DOUBLE_EQ(d7.hue, 0.07113744909210384);  // the 306th value
    };
    check();
    // The tap comes before the second appearance so that the later size check can show the splash
    // list is not cleared.
    tapAt(1, {0, 0});
    scene.appear();  // regenerates the same content and keeps the splash
    check();
    EXPECT_EQ(scene.tapSplashes().size(), 1u);
}

TEST_F(Lullabies, EachClickCountGivesItsOwnSplashWhereverTheClickLands) {
    struct Case {
        int count;
        double x, y, hue;
    };
    // Every click lands at the same point (900, 5), yet the expected positions differ by count, so
    // a splash's place comes from the click count and not from where the click landed.
    const Case cases[] = {
        {1, 0.49367124377315375, 0.4492584581992294, 0.0808225609056229},  // seed 58
        {2, 0.6630655814154284, 0.34838824791086825, 0.02223358819247978},
    };
    for (const Case& c : cases) {
        tapAt(c.count, {900, 5});
        const auto& s = scene.tapSplashes().back();
        EXPECT_DOUBLE_EQ(s.x, c.x) << c.count;
        EXPECT_DOUBLE_EQ(s.y, c.y) << c.count;
        EXPECT_DOUBLE_EQ(s.hue, c.hue) << c.count;
        // Here the tapAt time equals the click count, so the birth does too.
        EXPECT_DOUBLE_EQ(s.birth, c.count);
    }
    // Four more clicks make six splashes. The seventh, below, pushes out the first and leaves the
    // count-2 splash at the front.
    for (int i = 0; i < 4; ++i) tapAt(3 + i, {1, 1});
    tapWithoutLocation();  // the seventh click: no point needed
    ASSERT_EQ(scene.tapSplashes().size(), 6u);
    // 0.6630655814154284 is the count-2 x from the table above, which confirms the oldest record
    // was the one dropped.
    EXPECT_DOUBLE_EQ(scene.tapSplashes().front().x, 0.6630655814154284);
    EXPECT_DOUBLE_EQ(scene.tapSplashes().back().x, 0.20126599463329653);
}

TEST(LullabiesSplash, SpatterComesFromTheBirthStream) {
    const NonsenseLullabiesScene::TapSplash splash{0.5, 0.5, 2.5, 0.3};  // seed 2500
    const auto dots = NonsenseLullabiesScene::spatter(splash, {500, 300}, 35);
    EXPECT_NEAR(dots[0].x, 489.0216780267232, 1e-9);
    EXPECT_NEAR(dots[0].y, 292.69274712065175, 1e-9);
    EXPECT_NEAR(dots[0].width, 4.593306699987818, 1e-12);
    EXPECT_NEAR(dots[5].x, 463.8421537705838, 1e-9);
    EXPECT_NEAR(dots[5].height, 5.07471397141704, 1e-12);
    // A splash born while the clock stood before the start date takes the zero seed.
    const NonsenseLullabiesScene::TapSplash early{0.5, 0.5, -4, 0.3};
    const NonsenseLullabiesScene::TapSplash zero{0.5, 0.5, 0, 0.3};
    // Comparing the x of a single dot is enough to show that both calls drew from the same stream.
    EXPECT_EQ(NonsenseLullabiesScene::spatter(early, {0, 0}, 20)[3].x,
              NonsenseLullabiesScene::spatter(zero, {0, 0}, 20)[3].x);
}

TEST(LullabiesDrip, GrowsStaysFullThenStartsAgain) {
    // With a height of 800 the drip grows 0.02 × 800 = 16 points a second. That gives 160 at 10 s,
    // and it reaches the 0.35 × 800 = 280 cap at 17.5 s.
    const NonsenseLullabiesScene::DripLine drip{0.5, 0.1, 0.35, 0.02, 2, 0.5};
    const double h = 800;
    EXPECT_DOUBLE_EQ(NonsenseLullabiesScene::dripLength(drip, h, 0), 0);
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, 10), 160, 1e-9);
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, 17.5), 280, 1e-9);
    // At 27 s the drip is still at full length, just before its cycle restarts.
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, 27), 280, 1e-9);
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, 28.5), 16, 1e-6);  // a new cycle at 27.5 s
    // Before the start date (the clock set back) the cycle runs on backwards: 1 s before is 26.5 s in.
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, -1), 280, 1e-9);
    // Twenty seconds before the start is 27.5 − 20 = 7.5 s into a cycle, so the length is 7.5 × 16
    // = 120 points.
    EXPECT_NEAR(NonsenseLullabiesScene::dripLength(drip, h, -20), 120, 1e-6);
}

TEST_F(Lullabies, ASplashDrawsForFiveSecondsOnly) {
    // The splash is born at 2. At 6.9 it is 4.9 s old and still drawn; at 7 it is exactly 5 s old
    // and the frame matches one with no taps.
    tapAt(2, {0, 0});
    // Each call renders onto a fresh 320 × 240 surface, so frames never carry pixels over from an
    // earlier time.
    const auto frameAt = [&](double t) {
        Surface s(320, 240, 1);
        scene.render(s, t);
        return s;
    };
    EXPECT_FALSE(sameImage(frameAt(6.9), untouchedFrame(320, 240, 6.9)));
    EXPECT_TRUE(sameImage(frameAt(7), untouchedFrame(320, 240, 7)));
}

}  // namespace
}  // namespace quelm
