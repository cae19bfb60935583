#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/engine/Rasterizer.h"

namespace quelm {
namespace {

using testing::channelSum;

TEST(Raster, DiscCoverageMatchesItsArea) {
    for (double r : {0.5, 1.3, 2.5, 7.25, 40.0}) {
        Surface s(128, 128);
        auto ctx = s.context();
        ctx.fill(Path::disc({64.3, 61.7}, r), Color::white());
        EXPECT_NEAR(channelSum(s), std::numbers::pi * r * r, 0.005 * std::numbers::pi * r * r) << r;
    }
}

TEST(Raster, CurvedOutlineCoverageMatchesItsArea) {
    // A circle built from arcs (not the ellipse shortcut): flattening loses a sliver along the outline.
    Surface s(200, 200);
    auto ctx = s.context();
    Path p;
    p.addArc({100.4, 100.2}, 60, 0, 2 * std::numbers::pi, false);
    p.closeSubpath();
    ctx.fill(p, Color::white());
    EXPECT_NEAR(channelSum(s), std::numbers::pi * 3600, 0.0005 * std::numbers::pi * 3600);
}

TEST(Raster, RectCoverageIsExactAtFractionalEdges) {
    Surface s(16, 16);
    auto ctx = s.context();
    ctx.fill(Path::rect({2.25, 3.5, 4.5, 2.0}), Color::rgb(1, 0, 0));
    EXPECT_NEAR(channelSum(s), 9.0, 1e-4);
    EXPECT_NEAR(s.pixel(2, 3).a, 0.75 * 0.5, 1e-5);
    EXPECT_NEAR(s.pixel(4, 4).a, 1.0, 1e-6);
    // The same rectangle rotated by a right angle goes through the general rasterizer.
    Surface t(16, 16);
    auto rotated = t.context();
    rotated.translateBy(8, 8);
    rotated.rotate(std::numbers::pi / 2);
    rotated.fill(Path::rect({-2.25, -1, 4.5, 2.0}), Color::rgb(1, 0, 0));
    EXPECT_NEAR(channelSum(t), 9.0, 1e-3);
}

TEST(Raster, NonZeroFillsOverlapsAndSelfIntersectionsOnce) {
    Surface s(100, 100);
    auto ctx = s.context();
    // A pentagram: the centre winds twice and must be covered once, not twice or left empty.
    ctx.fill(testing::pentagram({50, 50}, 40), Color::white());
    EXPECT_NEAR(s.pixel(50, 50).a, 1, 1e-5);
    EXPECT_NEAR(s.pixel(50, 20).a, 1, 1e-5);  // a point of the star
    EXPECT_NEAR(s.pixel(22, 22).a, 0, 1e-5);

    // Two overlapping subpaths in one path: the overlap is covered once.
    Surface t(40, 20);
    auto c2 = t.context();
    Path two;
    two.addRect({0, 0, 20, 20});
    two.addRect({10, 0, 20, 20});
    c2.fill(two, Color::white().opacity(0.5));
    EXPECT_NEAR(t.pixel(15, 10).a, 0.5, 1e-5);
    EXPECT_NEAR(channelSum(t), 0.5 * 30 * 20, 1e-2);

    // An inner subpath wound the other way is a hole.
    Surface u(40, 40);
    auto c3 = u.context();
    Path ring;
    ring.addRect({0, 0, 40, 40});
    ring.addPolygon(std::vector<Point>{{10, 10}, {10, 30}, {30, 30}, {30, 10}});
    c3.fill(ring, Color::white());
    EXPECT_NEAR(u.pixel(20, 20).a, 0, 1e-5);
    EXPECT_NEAR(channelSum(u), 1600 - 400, 1e-2);
}

TEST(Raster, OpenSubpathsCloseImplicitly) {
    Surface s(20, 20);
    auto ctx = s.context();
    Path p;
    p.move({0, 0});
    p.line({20, 0});
    p.line({0, 20});  // no close
    ctx.fill(p, Color::white());
    EXPECT_NEAR(channelSum(s), 200, 1e-2);
}

using detail::IntRect;

// Coverage as one float a cell of the swept area.
struct CoverageImage final : detail::SpanSink {
    explicit CoverageImage(IntRect a) : area(a), cells(std::size_t(a.area()), 0.f) {}
    void span(int y, int x, int n, const float* cov, float c) override {
        for (int i = 0; i < n; ++i)
            cells[std::size_t((y - area.y0) * area.width() + x - area.x0 + i)] = cov ? cov[i] : c;
    }
    IntRect area;
    std::vector<float> cells;
};

// A contour that goes down and up once round is swept from two runs of touched cells a row, not a
// sorted list: the coverage must be the same, clipped or not, whatever the contour does within a run.
TEST(Raster, AContourDownAndUpOnceCoversAsTheGeneralSweepDoes) {
    auto circle = [](Point c, double r) {
        std::vector<Point> p;
        for (int i = 0; i < 48; ++i) p.push_back({c.x + r * std::cos(i * 0.1309), c.y + r * std::sin(i * 0.1309)});
        return p;
    };
    const std::vector<std::vector<Point>> contours = {
        circle({60, 40}, 30),                                        // convex
        circle({-5, 40}, 30),                                        // cut by the left edge
        {{10, 20.3}, {150, 60.7}, {151.2, 62.1}, {11.2, 21.7}},      // a thin stroke, nearly level
        {{20, 5}, {40, 5}, {40, 30}, {90, 30}, {90, 70}, {20, 70}},  // a step: a level edge within a run
        {{10, 10}, {120, 40}, {15, 70}, {110, 25}},                  // down and up once, crossing itself
        {{30, 10}, {30, 10}, {100, 50}, {100, 50}, {30, 75}},        // repeated points
    };
    for (const IntRect area : {IntRect{0, 0, 140, 80}, IntRect{0, 32, 140, 64}, IntRect{25, 12, 140, 40}}) {
        for (std::size_t k = 0; k < contours.size(); ++k) {
            ASSERT_TRUE(detail::isMonotoneContour(contours[k])) << k;
            CoverageImage sorted(area), runs(area);
            for (bool monotone : {false, true}) {
                detail::Rasterizer& r = detail::Rasterizer::local();
                r.begin(area, monotone);
                r.addContour(contours[k]);
                r.sweep(monotone ? static_cast<detail::SpanSink&>(runs) : sorted);
            }
            for (std::size_t i = 0; i < sorted.cells.size(); ++i)
                ASSERT_NEAR(runs.cells[i], sorted.cells[i], 1.f / 8192) << "contour " << k << " cell " << i;
        }
    }
    // Twice down and up: not one.
    EXPECT_FALSE(detail::isMonotoneContour(std::vector<Point>{{0, 0}, {10, 10}, {20, 0}, {30, 10}, {40, 0}, {20, 30}}));
    EXPECT_FALSE(detail::isMonotoneContour(std::vector<Point>{{0, 0}, {10, 10}, {10, 0}, {0, 10}}));
}

TEST(Raster, DegenerateAndNonFiniteGeometryDrawsNothing) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Surface s(32, 32);
    auto ctx = s.context();
    ctx.fill(Path::ellipse({5, 5, 0, 10}), Color::white());
    ctx.fill(Path::disc({5, 5}, 0), Color::white());
    ctx.fill(Path::disc({5, 5}, -3), Color::white());
    ctx.fill(Path::rect({5, 5, 10, -4}), Color::white());
    ctx.fill(Path::roundedRect({5, 5, -10, 4}, 3), Color::white());
    ctx.fill(Path::rect({nan, 5, 10, 4}), Color::white());
    ctx.fill(Path::disc({inf, 5}, 3), Color::white());
    ctx.fill(Path::disc({5, 5}, nan), Color::white());
    Path p;
    p.move({1, 1});
    p.line({nan, 20});
    p.curve({30, inf}, {1, 2}, {3, 4});
    ctx.fill(p, Color::white());
    ctx.stroke(p, Color::white(), 3);
    ctx.stroke(Path::line({1, 1}, {20, 20}), Color::white(), nan);
    ctx.stroke(Path::line({1, 1}, {20, 20}), Color::white(), 0);  // width 0 draws nothing
    ctx.fill(Path::rect({0, 0, 10, 10}), Shading::radial({Color::white(), Color::clear()}, {nan, 0}, 0, inf));
    GraphicsContext scaledAway = ctx;
    scaledAway.scaleBy(0, 0);
    scaledAway.fill(Path::disc({5, 5}, 3), Color::white());
    EXPECT_EQ(channelSum(s), 0);
    // Huge but finite coordinates are clipped, not walked pixel by pixel.
    ctx.fill(Path::rect({-1e30, -1e30, 2e30, 2e30}), Color::white());
    Path huge;
    huge.move({-1e12, 16});
    huge.curve({1e12, 16.5}, {0, -1e12}, {0, 1e12});
    ctx.stroke(huge, Color::white(), 2);
    EXPECT_NEAR(s.pixel(16, 16).a, 1, 1e-5);
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

TEST(PathShapes, CircleInARectangleIsTheLargestCentredCircle) {
    const Rect r = Path::circle({10, 20, 40, 10}).boundingRect();
    EXPECT_DOUBLE_EQ(r.x, 25);
    EXPECT_DOUBLE_EQ(r.y, 20);
    EXPECT_DOUBLE_EQ(r.width, 10);
    EXPECT_DOUBLE_EQ(r.height, 10);
    EXPECT_EQ(Path::ellipse({10, 20, 40, 10}).boundingRect().width, 40);
}

TEST(PathShapes, ALineOnAnEmptyPathStartsItAndALineAfterACloseStartsAtTheSubpathStart) {
    Path p;
    p.line({30, 40});
    p.line({60, 40});
    EXPECT_EQ(p.boundingRect().minX(), 30) << "no stray segment from the origin";
    ASSERT_EQ(p.verbs().size(), 2u);
    EXPECT_EQ(p.verbs()[0], Path::Verb::move);

    Path closed;
    closed.move({10, 10});
    closed.line({20, 10});
    closed.closeSubpath();
    closed.line({10, 30});  // from (10, 10), where the closed subpath began
    EXPECT_EQ(closed.verbs().back(), Path::Verb::line);
    EXPECT_EQ(closed.verbs()[closed.verbs().size() - 2], Path::Verb::move);
    EXPECT_EQ(closed.boundingRect().minY(), 10);
}

TEST(PathShapes, ArcsSweepTheWayTheFlagSays) {
    // Half ellipse above the centre, angles pi to 2 pi increasing (clockwise on screen).
    Path top;
    top.addEllipticalArc({50, 50}, 40, 10, std::numbers::pi, 2 * std::numbers::pi, false);
    const Rect b = top.boundingRect();
    EXPECT_NEAR(b.minY(), 40, 1e-9);
    EXPECT_NEAR(b.maxY(), 50, 1e-9);
    EXPECT_NEAR(b.width, 80, 1e-9);
    // The same angles the other way round cover the lower half.
    Path bottom;
    bottom.addEllipticalArc({50, 50}, 40, 10, std::numbers::pi, 2 * std::numbers::pi, true);
    EXPECT_NEAR(bottom.boundingRect().maxY(), 60, 0.5);
    // A sweep of 2 pi or more is a full circle; equal angles draw a point.
    Path full;
    full.addArc({0, 0}, 5, 1, 1 + 7, false);
    Surface s(20, 20);
    auto ctx = s.context();
    ctx.translateBy(10, 10);
    ctx.fill(full, Color::white());
    EXPECT_NEAR(testing::channelSum(s), std::numbers::pi * 25, 0.25);
    EXPECT_TRUE(full.hasCurrentPoint());
}

TEST(PathShapes, ContinuousCornersStayInsideTheRectAndDegradeToCapsules) {
    for (double radius : {0.0, 3.0, 12.0, 25.0, 80.0}) {
        const Rect r{10, 10, 100, 50};
        const Rect b = Path::roundedRect(r, radius).boundingRect();
        EXPECT_NEAR(b.minX(), 10, 1e-9) << radius;
        EXPECT_NEAR(b.maxY(), 60, 1e-9) << radius;
        Surface s(120, 70);
        auto ctx = s.context();
        ctx.fill(Path::roundedRect(r, radius), Color::white());
        EXPECT_LE(testing::channelSum(s), 5000 + 1e-3) << radius;
        EXPECT_NEAR(s.pixel(60, 35).a, 1, 1e-6) << radius;
    }
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

TEST(PathShapes, SimpleShapesStillExposeTheirSegments) {
    const Path r = Path::rect({1, 2, 3, 4});
    EXPECT_EQ(r.verbs().size(), 5u);
    EXPECT_EQ(r.points().size(), 4u);
    EXPECT_EQ(Path::ellipse({0, 0, 10, 10}).verbs().size(), 6u);
    Path more = Path::rect({1, 2, 3, 4});
    more.line({10, 10});  // after the closed rectangle: a new subpath from its first corner
    EXPECT_EQ(more.verbs().size(), 7u);
    EXPECT_EQ(more.shape(), Path::Shape::general);
    EXPECT_EQ(more.points()[4].x, 1);
    Path combined;
    combined.addPath(Path::ellipse({0, 0, 10, 10}));
    combined.addRect({20, 20, 5, 5});
    EXPECT_EQ(combined.verbs().size(), 11u);
    Surface s(30, 30);
    auto ctx = s.context();
    ctx.fill(combined, Color::white());
    EXPECT_NEAR(testing::channelSum(s), 25 + std::numbers::pi * 25, 0.25);
}

}  // namespace
}  // namespace quelm
