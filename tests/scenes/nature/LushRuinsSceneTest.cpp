#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "canvas/Surface.h"
#include "scenes/SceneFixture.h"
#include "scenes/nature/LushRuinsScene.h"

namespace quelm {
namespace {

using Ruins = testing::SceneFixture<LushRuinsScene>;
using testing::sameImage;

TEST_F(Ruins, ClicksKeepTheirPointAndBirthUpToEightAndAMissingPointAddsNothing) {
    tapWithoutLocation();
    EXPECT_TRUE(scene.gusts().empty());
    for (int i = 0; i < 9; ++i) tapAt(0.5 * i, {double(i), 7});
    ASSERT_EQ(scene.gusts().size(), 8u);
    EXPECT_DOUBLE_EQ(scene.gusts().front().x, 1);
    EXPECT_DOUBLE_EQ(scene.gusts().front().birth, 0.5);
    EXPECT_DOUBLE_EQ(scene.gusts().back().y, 7);
    EXPECT_DOUBLE_EQ(scene.gusts().back().birth, 4);
}

TEST_F(Ruins, GustPushFadesOverTwoAndAHalfSecondsAndAddsUp) {
    EXPECT_DOUBLE_EQ(scene.currentGustAt(3), 0);
    tapAt(1, {10, 10});
    EXPECT_DOUBLE_EQ(scene.currentGustAt(1), 0);  // a gust of age 0 adds nothing
    EXPECT_DOUBLE_EQ(scene.currentGustAt(2.25), 0.25);
    EXPECT_DOUBLE_EQ(scene.currentGustAt(3.5), 0);
    tapAt(2, {900, 900});  // anywhere: every gust pushes every vine alike
    EXPECT_NEAR(scene.currentGustAt(2.0001) * 20, 16, 1e-3);
    tapAt(2, {0, 0});
    tapAt(2, {0, 0});
    EXPECT_NEAR(scene.currentGustAt(2.5), 1.2 + 0.5 * (1 - 1.5 / 2.5), 1e-12);
}

TEST(RuinsGust, LeavesAndDropletsFollowTheGustStreamAndSkippedOnesStillConsumeIt) {
    const LushRuinsScene::Gust gust{300, 200, 1.234};  // seed 1234
    const auto young = LushRuinsScene::gustFrame(gust, 1.0);
    ASSERT_TRUE(young.leaves[0] && young.leaves[23] && young.droplets[0] && young.droplets[9]);
    const auto& l0 = *young.leaves[0];
    EXPECT_NEAR(l0.position.x, 309.1443447453959, 1e-9);
    EXPECT_NEAR(l0.position.y, 170.36914785193284, 1e-9);
    EXPECT_NEAR(l0.angle, 4.87218608774042, 1e-12);
    EXPECT_NEAR(l0.length, 7.452125376263428, 1e-12);
    EXPECT_NEAR(l0.green, 0.20915459528188596, 1e-12);
    EXPECT_NEAR(l0.opacity, 0.7780127184753691, 1e-12);
    EXPECT_NEAR(young.leaves[23]->position.y, 185.97514487603456, 1e-9);
    const auto& d0 = *young.droplets[0];
    EXPECT_NEAR(d0.center.x, 297.41328728630896, 1e-9);
    EXPECT_NEAR(d0.center.y, 188.86187517312422, 1e-9);
    EXPECT_NEAR(d0.radius, 0.9872001766883651, 1e-12);
    EXPECT_NEAR(d0.opacity, 0.23034670789395184, 1e-12);
    EXPECT_NEAR(young.droplets[9]->center.y, 197.9024172094005, 1e-9);

    // At 3.6 s some leaves and every droplet have outlived their lives; the others keep their values.
    const auto old = LushRuinsScene::gustFrame(gust, 3.6);
    const bool alive[24] = {1, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(old.leaves[i].has_value(), alive[i]) << i;
    for (const auto& d : old.droplets) EXPECT_FALSE(d);
    EXPECT_NEAR(old.leaves[21]->position.x, 317.0895174590592, 1e-9);
    EXPECT_NEAR(old.leaves[21]->position.y, 282.3395365647956, 1e-9);
    EXPECT_NEAR(old.leaves[21]->opacity, 0.097698751307485, 1e-12);

    // A gust born just after the frame's time shows nothing yet.
    const auto early = LushRuinsScene::gustFrame(gust, -0.01);
    for (const auto& l : early.leaves) EXPECT_FALSE(l);
    for (const auto& d : early.droplets) EXPECT_FALSE(d);
}

TEST_F(Ruins, OnlyALiveGustChangesThePictureWhichIsOtherwiseTheSameForEveryView) {
    scene.setViewSize({320, 240});
    const auto frameAt = [&](double t) {
        Surface s(320, 240, 1);
        scene.render(s, t);
        return s;
    };
    // A view started 3 s later shows the same picture at the same scene time.
    ManualClock laterClock(3);
    InteractionState laterInteraction;
    LushRuinsScene later(laterInteraction, laterClock);
    later.appear();
    Surface laterFrame(320, 240, 1);
    later.render(laterFrame, 3 + 7);
    EXPECT_TRUE(sameImage(frameAt(7), laterFrame));
    tapAt(5, {160, 120});
    EXPECT_FALSE(sameImage(frameAt(6), untouchedFrame(320, 240, 6)));
    // After 5.5 s the gust draws nothing and no longer pushes the vines, though it is still kept.
    EXPECT_TRUE(sameImage(frameAt(10.6), untouchedFrame(320, 240, 10.6)));
    EXPECT_EQ(scene.gusts().size(), 1u);
}

// The row-by-row fill paints what the gradient itself paints, within half an 8-bit level (the
// gradient's own table rounds the bends at its stops), at any scale and with the band's edges
// between pixel rows; a rotated context takes the gradient. The stops are steep on purpose.
TEST(RuinsGradient, RowByRowFillMatchesTheGradientFill) {
    const std::array<Color, 4> stops{Color::rgb(0.01, 0.04, 0.02), Color::rgb(0.9, 0.08, 0.04),
                                     Color::rgb(0.03, 0.6, 0.05), Color::rgb(0.02, 0.07, 1.0)};
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const bool rotated : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << (rotated ? ", rotated" : ""));
            Surface expected(90, 75, scale), actual(90, 75, scale);
            const Size size = expected.sizeInPoints();
            const double y0 = 0.21 * size.height, y1 = size.height - 0.3;
            GraphicsContext e = expected.context(), a = actual.context();
            if (rotated) {
                e.rotate(0.1);
                a.rotate(0.1);
            }
            e.fill(Path::rect({0, y0, size.width, y1 - y0}), Shading::linear(Gradient(stops), {0, y0}, {0, y1}));
            LushRuinsScene::fillVerticalGradient(a, size.width, y0, y1, stops);
            float worst = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const PremulColor p = expected.pixel(x, y), q = actual.pixel(x, y);
                    worst = std::max(
                        {worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
                }
            }
            EXPECT_LT(worst, 0.5f / 255);
        }
    }
}

}  // namespace
}  // namespace quelm
