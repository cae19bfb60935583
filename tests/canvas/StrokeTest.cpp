#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CanvasTestSupport.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"

namespace quelm {
namespace {

using testing::channelSum;

double strokedArea(const Path& p, const StrokeStyle& style) {
    Surface s(120, 120);
    auto ctx = s.context();
    ctx.stroke(p, Color::white(), style);
    return channelSum(s);
}

TEST(Stroke, CapsExtendTheLineByTheirShape) {
    const Path line = Path::line({30, 60.5}, {90, 60.5});
    struct Case {
        LineCap cap;
        double area;
    };
    // A 60-long line of width 8: butt 480; square adds 4 at each end; round adds a full disc.
    for (const Case& c :
         {Case{LineCap::butt, 480}, Case{LineCap::square, 544}, Case{LineCap::round, 480 + std::numbers::pi * 16}}) {
        StrokeStyle style;
        style.width = 8;
        style.cap = c.cap;
        EXPECT_NEAR(strokedArea(line, style), c.area, 0.5) << int(c.cap);
    }
}

TEST(Stroke, JoinsFillTheOuterCornerByTheirShape) {
    Path corner;
    corner.move({20, 80});
    corner.line({80, 80});
    corner.line({80, 20});
    StrokeStyle style;
    style.width = 10;
    // Two 60 x 10 arms overlapping in a 5 x 5 square at the corner, plus the outer corner piece.
    const double arms = 60 * 10 * 2 - 25;
    struct Case {
        LineJoin join;
        double extra;
    };
    for (const Case& c :
         {Case{LineJoin::miter, 25}, Case{LineJoin::bevel, 12.5}, Case{LineJoin::round, std::numbers::pi * 25 / 4}}) {
        style.join = c.join;
        EXPECT_NEAR(strokedArea(corner, style), arms + c.extra, 0.5) << int(c.join);
    }
    // A sharp turn beyond the miter limit falls back to a bevel.
    Path sharp;
    sharp.move({10, 60});
    sharp.line({100, 60});
    sharp.line({10, 64});
    style.join = LineJoin::miter;
    style.miterLimit = 10;
    const double mitered = strokedArea(sharp, style);
    style.join = LineJoin::bevel;
    EXPECT_NEAR(mitered, strokedArea(sharp, style), 0.5);
}

TEST(Stroke, ClosedOutlinesRingAndRectanglesStrokeEvenly) {
    StrokeStyle style;
    style.width = 4;
    // A closed square path: an outer 44 x 44 minus an inner 36 x 36, corners mitered.
    EXPECT_NEAR(strokedArea(Path::rect({38, 38, 40, 40}), style), 44 * 44 - 36 * 36, 0.5);
    // A circle of radius 30: the ring area.
    EXPECT_NEAR(strokedArea(Path::disc({60, 60}, 30), style), std::numbers::pi * (32 * 32 - 28 * 28), 1.5);
}

TEST(Stroke, DashesPaintOnlyTheirOnParts) {
    StrokeStyle style;
    style.width = 4;
    style.dash = {10, 5};
    // 90 long: on 0-10, 15-25, 30-40, 45-55, 60-70, 75-85 = 60 on.
    EXPECT_NEAR(strokedArea(Path::line({15, 60}, {105, 60}), style), 60 * 4, 0.5);
    style.dashPhase = 5;  // on 0-5, 10-20, ..., 85-90 = 5 + 5 * 10 + 5
    EXPECT_NEAR(strokedArea(Path::line({15, 60}, {105, 60}), style), 60 * 4, 0.5);
    Surface s(120, 120);
    auto ctx = s.context();
    ctx.stroke(Path::line({15, 60}, {105, 60}), Color::white(), style);
    EXPECT_NEAR(s.pixel(17, 60).a, 1, 1e-5);  // within the first 5
    EXPECT_NEAR(s.pixel(22, 60).a, 0, 1e-5);  // in the gap
    // Zero-length dashes with round caps are dots.
    style.dash = {0, 10};
    style.dashPhase = 0;
    style.cap = LineCap::round;
    EXPECT_NEAR(strokedArea(Path::line({15, 60}, {105, 60}), style), 9 * std::numbers::pi * 4, 1);  // at 0, 10 .. 80
    // Invalid patterns draw a solid line.
    style.dash = {-1, 4};
    style.cap = LineCap::butt;
    EXPECT_NEAR(strokedArea(Path::line({15, 60}, {105, 60}), style), 90 * 4, 0.5);
}

TEST(Stroke, ThinLinesKeepTheirWeightAndScaleWithTheContext) {
    StrokeStyle style;
    style.width = 0.4;
    EXPECT_NEAR(strokedArea(Path::line({10, 33.3}, {110, 33.3}), style), 40, 0.2);
    Surface s(120, 120);
    auto ctx = s.context();
    ctx.scaleBy(2, 1);  // a squashed pen: vertical lines get twice as wide
    ctx.stroke(Path::line({20, 10}, {20, 110}), Color::white(), 3);
    EXPECT_NEAR(channelSum(s), 100 * 6, 0.5);
}

}  // namespace
}  // namespace quelm
