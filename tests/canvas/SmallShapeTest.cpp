#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/engine/Commands.h"
#include "canvas/engine/Fill.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"

namespace quelm {
namespace {

// Every channel of every pixel equal.
void expectSamePixels(const Surface& a, const Surface& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const PremulColor p = a.pixel(x, y), q = b.pixel(x, y);
            ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a) << x << ", " << y;
        }
}

Path polygon(std::vector<Point> points) { return Path::polygon(points); }

// Coverage as the rasterizer sends it, summed per pixel of an area.
class CoverageGrid final : public detail::SpanSink {
public:
    explicit CoverageGrid(detail::IntRect area) : area_(area), cov_(std::size_t(area.area()), 0.f) {}
    void span(int y, int x, int n, const float* cov, float c) override {
        for (int i = 0; i < n; ++i) at(x + i, y) += cov ? cov[i] * c : c;
    }
    float& at(int x, int y) { return cov_[std::size_t(y - area_.y0) * area_.width() + (x - area_.x0)]; }

private:
    detail::IntRect area_;
    std::vector<float> cov_;
};

// Rows of an area at most 62 pixels wide keep their touched cells as bits of a word; wider ones keep
// sorted lists. The same contours over both must cover every pixel of the narrow area alike.
TEST(Raster, NarrowAndWideAreasCoverAlike) {
    Path ring = Path::disc({30.3, 40.6}, 18.2);
    ring.addPolygon(std::vector<Point>{{30.3, 33.1}, {24.1, 47.2}, {37.9, 46.8}});  // wound the other way: a hole
    const Path shapes[] = {
        ring,
        testing::pentagram({25.5, 40.25}, 20),
        polygon({{10.2, 1.7}, {14.9, 2.1}, {41.3, 296.6}, {36.8, 297.9}}),  // a tall slanted sliver
        polygon({{1, 5.25}, {63, 9.75}, {58.1, 30.5}, {3.3, 26.0}}),        // 62 wide, to the area's edges
        Path::disc({7.4, 8.9}, 1.3),
    };
    for (const Path& shape : shapes) {
        detail::Polylines poly;
        ASSERT_TRUE(detail::flatten(shape, Transform{}, 0.05, poly));
        double x0, y0, x1, y1;
        poly.bounds(x0, y0, x1, y1);
        const detail::IntRect narrow = detail::roundOut(x0, y0, x1, y1);
        ASSERT_LE(narrow.width(), 62);
        const detail::IntRect wide{narrow.x0, narrow.y0, narrow.x0 + 200, narrow.y1};
        CoverageGrid a(narrow), b(wide);
        detail::rasterize(nullptr, poly, narrow, a);
        detail::rasterize(nullptr, poly, wide, b);
        for (int y = narrow.y0; y < narrow.y1; ++y)
            for (int x = narrow.x0; x < narrow.x1; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << ", " << y;
    }
}

// Unclipped solid rectangles are blended straight into the pixels; under a clip they go through the
// general painter. A clip of the whole surface changes nothing, so both must agree exactly.
TEST(Raster, SolidRectanglesPaintLikeClippedOnes) {
    const Rect rects[] = {
        {2.25, 3.5, 4.5, 2.0},    // fractional on every side
        {5.3, 7.6, 0.4, 0.3},     // inside one pixel
        {3.5, 2.0, 9.0, 1.0},     // one whole row
        {10.2, 1.1, 1.0, 12.3},   // across two columns
        {4, 4, 8, 8},             // whole pixels
        {-1e9, 6.5, 2e9, 3.0},    // far beyond the canvas on both sides
        {3.7, -5, 2.0, 100},      // beyond the top and the bottom
        {0.5, 0.5, 90.25, 3.75},  // wider than a short row
        {1.5, 2.5, 5.75, 3.5},    // seven columns, an odd number
        {0.25, 1.75, 7.5, 2.0},   // eight columns, fractional at both ends
        {0.75, 3.25, 7.5, 2.5},   // nine columns
        {99.25, 39.25, 3, 3},     // only the last pixel of the surface
    };
    for (const Color colour : {Color::rgb(0.9, 0.8, 0.4, 0.8), Color::rgb(0.1, 0.7, 0.3)}) {
        for (const Rect& r : rects) {
            Surface direct(100, 40), clipped(100, 40);
            direct.clear(Color::rgb(0.2, 0.4, 0.6, 0.5));
            clipped.clear(Color::rgb(0.2, 0.4, 0.6, 0.5));
            direct.context().fill(Path::rect(r), colour);
            auto ctx = clipped.context();
            ctx.clip(Rect{0, 0, 100, 40});
            ctx.fill(Path::rect(r), colour);
            SCOPED_TRACE(::testing::Message() << r.x << ", " << r.y << ", " << r.width << ", " << r.height);
            expectSamePixels(direct, clipped);
        }
    }
}

// Long runs of one colour are painted several pixels a vector, with a shorter tail; one-pixel-wide
// columns take the per-pixel loops. Side by side they must give the same pixels, up to the run's
// last one and not beyond.
TEST(Raster, LongRunsPaintLikeColumnsOfOnePixel) {
    for (const Color colour : {Color::rgb(0.9, 0.8, 0.4, 0.8), Color::rgb(0.1, 0.7, 0.3)}) {
        for (const int x0 : {3, 4}) {  // runs starting off and on a four-pixel boundary
            for (int width = 8; width <= 21; ++width) {
                Surface whole(40, 6), columns(40, 6);
                for (Surface* s : {&whole, &columns}) s->clear(Color::rgb(0.2, 0.4, 0.6, 0.5));
                whole.context().fill(Path::rect({double(x0), 1, double(width), 4}), colour);
                auto ctx = columns.context();
                for (int x = 0; x < width; ++x) ctx.fill(Path::rect({double(x0 + x), 1, 1, 4}), colour);
                SCOPED_TRACE(::testing::Message() << "from " << x0 << ", width " << width);
                expectSamePixels(whole, columns);
            }
        }
    }
}

// A band of rows that an opaque fill covers whole from edge to edge (a ground below its crest) is
// painted as the fill's colour, with nothing drawn before it. Under a clip of the whole surface the
// same draws go through the rasterizer everywhere: both must agree exactly, above, across and
// below the crest, and where a second contour leaves a hole.
TEST(Raster, FillsCoveringWholeBandsPaintLikeClippedOnes) {
    constexpr int w = 512, h = 400;
    constexpr double W = w, H = h;
    auto ground = [] {
        Path p = Path::polygon(std::vector<Point>{
            {-20, 150}, {100, 120.5}, {260, 171.25}, {400, 133}, {540, 160}, {540, 420}, {-20, 420}, {-20, 310.7}});
        return p;
    };
    auto holed = [&](bool sameWay) {  // the second contour wound the other way leaves a hole
        Path p = Path::polygon(std::vector<Point>{{-5, -5}, {W + 5, -5}, {W + 5, H + 5}, {-5, H + 5}});
        std::vector<Point> inner{{-5, 100.5}, {-5, 300}, {W + 5, 300}, {W + 5, 100.5}};
        if (sameWay) std::reverse(inner.begin(), inner.end());
        p.addPolygon(inner);
        return p;
    };
    const Path shapes[] = {
        Path::polygon(std::vector<Point>{{0, 200}, {128, 180.5}, {300, 240}, {W, 230}, {W, H}, {0, H}}),
        ground(),
        holed(false),
        holed(true),
    };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        Surface direct(w, h), clipped(w, h);
        for (Surface* s : {&direct, &clipped}) {
            s->clear(Color::rgb(0.2, 0.4, 0.6));
            auto ctx = s->context();
            if (s == &clipped) ctx.clip(Rect{0, 0, W, H});
            ctx.fill(Path::rect({40.5, 60, 300, 320}), Color::rgb(0.9, 0.1, 0.1, 0.7));  // hidden in part
            ctx.fill(shapes[i], Color::rgb(0.3, 0.6, 0.2));
            ctx.fill(Path::disc({250, 330}, 40), Color::rgb(1, 1, 0.5, 0.5));  // over the fill
        }
        SCOPED_TRACE(::testing::Message() << "shape " << i);
        expectSamePixels(direct, clipped);
    }
}

// More draws than one list holds, each under one of two clips or none, in turn: every region ends
// with the colour of the last draw that reached it.
TEST(Raster, RecordedDrawsKeepTheirClipsAndOrderAcrossLongLists) {
    Surface s(64, 64);
    auto none = s.context();
    GraphicsContext left = none, top = none;
    left.clip(Rect{0, 0, 32, 64});
    top.clip(Rect{0, 0, 64, 32});
    constexpr int kDraws = 20000;
    const auto colour = [](int i) { return Color::rgb(double(i) / kDraws, 0.5, 0.25); };
    for (int i = 0; i < kDraws; ++i)
        (i % 3 == 0 ? left : i % 3 == 1 ? top : none).fill(Path::rect({0, 0, 64, 64}), colour(i));
    for (const Point q : {Point{10, 10}, Point{50, 10}, Point{10, 50}, Point{50, 50}}) {
        int last = kDraws - 1;  // the last draw whose clip holds q
        while (!((q.x < 32 && last % 3 == 0) || (q.y < 32 && last % 3 == 1) || last % 3 == 2)) --last;
        EXPECT_EQ(s.pixel(int(q.x), int(q.y)).r, premultiplied(colour(last)).r) << q.x << ", " << q.y;
    }
}

// A recorded coverage draw holds its mask (a cached glyph run, say) until it runs, even when nothing
// else does. (Were it let go, the sanitised build would catch the read of freed memory.)
TEST(Raster, RecordedCoverageKeepsItsMaskUntilItRuns) {
    Surface s(16, 16);
    auto ctx = s.context();
    {
        auto mask = std::make_shared<std::vector<float>>(256);
        for (int i = 0; i < 256; ++i) (*mask)[std::size_t(i)] = float(i % 16) / 16;
        detail::recordCoverage(*ctx.target(), nullptr, {0, 0, 16, 16}, mask->data(), mask,
                               detail::Shader::solidColor({1, 1, 1, 1}));
    }
    const std::vector<float> reuse(256, 1.f);  // where the mask's storage would go again
    EXPECT_FLOAT_EQ(s.pixel(5, 3).a, 5.f / 16);
    EXPECT_FLOAT_EQ(s.pixel(15, 9).a, 15.f / 16);
    EXPECT_EQ(reuse.size(), 256u);
}

// The one-shape factories build what adding the shape to an empty path builds.
TEST(PathShapes, FactoriesMatchAddingTheShape) {
    const Rect r{1.5, 2.25, 7, 3};
    Path added[4];
    added[0].addRect(r);
    added[1].addEllipse(r);
    added[2].addCircle(r);
    added[3].addEllipse({4 - 2.5, 5 - 2.5, 5, 5});
    const Path built[4] = {Path::rect(r), Path::ellipse(r), Path::circle(r), Path::disc({4, 5}, 2.5)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built[i].shape(), added[i].shape());
        EXPECT_EQ(built[i].boundingRect(), added[i].boundingRect());
        EXPECT_EQ(built[i].hasCurrentPoint(), added[i].hasCurrentPoint());
        // A line after the shape starts a new subpath at the same point.
        Path a = added[i], b = built[i];
        a.line({20, 20});
        b.line({20, 20});
        ASSERT_EQ(a.points().size(), b.points().size());
        for (std::size_t k = 0; k < a.points().size(); ++k) EXPECT_EQ(a.points()[k], b.points()[k]) << k;
    }
    EXPECT_TRUE(Path::rect({0, 0, -1, 2}).isEmpty());
    EXPECT_TRUE(Path::ellipse({0, 0, std::numeric_limits<double>::infinity(), 2}).isEmpty());
}

}  // namespace
}  // namespace quelm
