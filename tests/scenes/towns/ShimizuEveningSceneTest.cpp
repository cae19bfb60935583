/*
 * Checks the seeded Shimizu evening street scene: the stars, raindrops and bushes built on
 * appearing, the grass tufts laid out for a given width, how many puddle splashes clicks keep, and
 * when splash rings change the rendered frame compared with an untouched one.
 */
#include <gtest/gtest.h>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/towns/ShimizuEveningScene.h"

namespace quelm {
namespace {

using Shimizu = ShimizuEveningScene;

// Adds a frame helper so each render starts from a fresh 400×300 surface at the same view size,
// making frames comparable with untouchedFrame.
struct ShimizuEvening : testing::SceneFixture<ShimizuEveningScene> {
    // The frame at t of this scene, clicks included.
    Surface frame(double t) {
        Surface s(400, 300);
        scene.setViewSize({400, 300});
        scene.render(s, t);
        return s;
    }
};

TEST_F(ShimizuEvening, SeededStreet) {
    ASSERT_EQ(scene.stars().size(), 60u);
    const auto& s0 = scene.stars()[0];
    EXPECT_DOUBLE_EQ(s0.x, 0.522550479038927);
    EXPECT_DOUBLE_EQ(s0.y, 0.03510585967403371);
    EXPECT_DOUBLE_EQ(s0.brightness, 0.14581811869750116);
    EXPECT_DOUBLE_EQ(s0.size, 0.7613663889807247);
    EXPECT_DOUBLE_EQ(s0.phase, 5.064268241236822);
    EXPECT_DOUBLE_EQ(scene.stars()[59].phase, 2.7213252810231863);
    ASSERT_EQ(scene.raindrops().size(), 200u);
    EXPECT_DOUBLE_EQ(scene.raindrops()[0].x, 0.22788805841913387);
    EXPECT_DOUBLE_EQ(scene.raindrops()[0].speed, 0.9854046543329071);
    EXPECT_DOUBLE_EQ(scene.raindrops()[0].length, 16.124490708666706);
    EXPECT_DOUBLE_EQ(scene.raindrops()[199].phase, 0.5434026617112955);

    ASSERT_EQ(scene.bushes().size(), 5u);
    const std::size_t counts[] = {8, 9, 6, 10, 6};
    // Each bush has its own seeded scratch count; the streamed index names the bush that fails.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scene.bushes()[i].scratches.size(), counts[i]) << i;
    EXPECT_DOUBLE_EQ(scene.bushes()[0].scratches[0].dx, -0.07679357364789141);
    EXPECT_DOUBLE_EQ(scene.bushes()[0].scratches[0].angle, 0.19286350875119962);
    EXPECT_DOUBLE_EQ(scene.bushes()[4].scratches.back().dy, 0.33373159006662456);
    EXPECT_DOUBLE_EQ(scene.bushes()[3].rx, 38);
    EXPECT_DOUBLE_EQ(scene.bushes()[1].x, 0.20);

    // A second appearance regenerates the same records and keeps the splashes.
    tapAt(1, {100, 250});
    scene.appear();
    EXPECT_EQ(scene.stars().size(), 60u);
    EXPECT_EQ(scene.bushes()[3].scratches.size(), 10u);
    EXPECT_EQ(scene.puddleSplashes().size(), 1u);
}

TEST_F(ShimizuEvening, GrassTuftsStandWhereTheSeedPutsThem) {
    const struct {
        double w;
        std::size_t count;
        double lastX;
    } cases[] = {{800, 18, 691.8096886865915}, {1024, 22, 1016.5846866739632}, {1440, 30, 1344.1636567435758}};
    for (const auto& c : cases) {
        // Called statically with a width; the first tuft is the same for all three widths, while
        // the count and last x grow with the width.
        const auto tufts = Shimizu::grassTufts(c.w);
        ASSERT_EQ(tufts.size(), c.count) << c.w;
        EXPECT_DOUBLE_EQ(tufts[0].x, 21.280763834208965);  // the draw at x = 5 gives no tuft
        EXPECT_DOUBLE_EQ(tufts[0].height, 7.419945450634603);
        EXPECT_DOUBLE_EQ(tufts.back().x, c.lastX) << c.w;
    }
    EXPECT_TRUE(Shimizu::grassTufts(5).empty());
}

TEST_F(ShimizuEvening, ClicksKeepTheLastTwelveSplashes) {
    tapWithoutLocation();  // no place known yet: nowhere to draw rings
    EXPECT_TRUE(scene.puddleSplashes().empty());
    // Twenty clicks 0.05 s apart at x = 0…19; keeping the last twelve leaves x = 8 through 19, the
    // last born at 2 + 0.05 · 19 = 2.95.
    for (int k = 0; k < 20; ++k) tapAt(2 + 0.05 * k, {double(k), 250});
    ASSERT_EQ(scene.puddleSplashes().size(), 12u);
    EXPECT_DOUBLE_EQ(scene.puddleSplashes().front().x, 8);
    EXPECT_DOUBLE_EQ(scene.puddleSplashes().back().x, 19);
    EXPECT_DOUBLE_EQ(scene.puddleSplashes().back().birth, 2.95);
}

TEST_F(ShimizuEvening, SplashRingsShowOnlyBetweenZeroAndTwoSeconds) {
    tapAt(10, {200, 250});
    // Rings show only for ages strictly between 0 and 2 s: before the click, at age 0 and at age 2
    // the frame equals an untouched one.
    EXPECT_TRUE(testing::sameImage(frame(9.9), untouchedFrame(400, 300, 9.9)));  // before the click
    EXPECT_TRUE(testing::sameImage(frame(10), untouchedFrame(400, 300, 10)));    // age 0
    EXPECT_FALSE(testing::sameImage(frame(10.5), untouchedFrame(400, 300, 10.5)));
    EXPECT_FALSE(testing::sameImage(frame(11.5), untouchedFrame(400, 300, 11.5)));  // the last ring fading
    EXPECT_TRUE(testing::sameImage(frame(12), untouchedFrame(400, 300, 12)));       // age 2
    // A warming copy too small to draw still records the click.
    Surface tiny(1, 1);
    scene.render(tiny, 10.5);
    // The single pixel keeps zero alpha, so the scene paints no backdrop of its own.
    EXPECT_EQ(tiny.pixels()[3], 0.0f);
}

}  // namespace
}  // namespace quelm
