#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"

namespace quelm {
namespace {

double alphaSum(const Surface& s) {
    double sum = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) sum += s.pixel(x, y).a;
    return sum;
}

TEST(Raster, DiscCoverageMatchesItsArea) {
    for (double r : {0.5, 1.3, 2.5, 7.25, 40.0}) {
        Surface s(128, 128);
        auto ctx = s.context();
        ctx.fill(Path::disc({64.3, 61.7}, r), Color::white());
        EXPECT_NEAR(alphaSum(s), std::numbers::pi * r * r, 0.01 * std::numbers::pi * r * r + 0.02) << r;
    }
}

TEST(Raster, RectCoverageIsExactAtFractionalEdges) {
    Surface s(16, 16);
    auto ctx = s.context();
    ctx.fill(Path::rect({2.25, 3.5, 4.5, 2.0}), Color::rgb(1, 0, 0));
    EXPECT_NEAR(alphaSum(s), 9.0, 1e-4);
    EXPECT_NEAR(s.pixel(2, 3).a, 0.75 * 0.5, 1e-5);
    EXPECT_NEAR(s.pixel(4, 4).a, 1.0, 1e-6);
}

}  // namespace
}  // namespace quelm
