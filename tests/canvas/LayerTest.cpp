#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/RenderTarget.h"

namespace quelm {
namespace {

using testing::channelSum;

// Alpha-weighted mean and variance along x of row-summed coverage.
void momentsX(const Surface& s, double& mean, double& variance) {
    double m0 = 0, m1 = 0, m2 = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const double a = s.pixel(x, y).a, cx = x + 0.5;
            m0 += a;
            m1 += a * cx;
            m2 += a * cx * cx;
        }
    mean = m1 / m0;
    variance = m2 / m0 - mean * mean;
}

TEST(Blur, PreservesEnergyAndMatchesSigma) {
    // A disc of radius R (variance R^2 / 4 per axis) blurred by sigma: variance R^2 / 4 + sigma^2,
    // centre unmoved, total unchanged.
    for (double sigma : {0.7, 3.0, 12.0, 40.0, 150.0}) {
        const double radius = std::max(2.0, sigma / 4);
        const int size = int(12 * sigma + 4 * radius) + 64;
        const Point centre{size / 2.0 + 0.3, size / 2.0 - 0.2};
        Surface s(size, size);
        auto ctx = s.context();
        ctx.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(sigma));
            layer.fill(Path::disc(centre, radius), Color::white());
        });
        const double area = std::numbers::pi * radius * radius;
        EXPECT_NEAR(channelSum(s), area, area * 0.01) << sigma;
        double mean, variance;
        momentsX(s, mean, variance);
        EXPECT_NEAR(mean, centre.x, 0.02 * sigma + 0.02) << sigma;
        EXPECT_NEAR(std::sqrt(variance), std::sqrt(radius * radius / 4 + sigma * sigma), 0.03 * sigma + 0.05) << sigma;
    }
}

// A composite brings a blurred layer up to full resolution in one pass; through a clip it goes up
// one doubling at a time instead. A clip that covers everything must change nothing.
TEST(Blur, OnePassBringUpMatchesLevelByLevel) {
    for (double sigma : {5.0, 12.0, 40.0, 150.0, 600.0}) {
        Surface plain(300, 240), clipped(300, 240);
        for (Surface* s : {&plain, &clipped}) {
            auto ctx = s->context();
            if (s == &clipped) ctx.clip(Rect{-10, -10, 400, 400});
            ctx.drawLayer([&](GraphicsContext& layer) {
                layer.addFilter(Filter::blur(sigma));
                layer.fill(Path::disc({140.3, 110.6}, 20), Color::rgb(0.1, 0.2, 1.6, 0.8));
            });
        }
        float worst = 0, peak = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 300; ++x) {
                worst = std::max(worst, std::abs(plain.pixel(x, y).b - clipped.pixel(x, y).b));
                peak = std::max(peak, clipped.pixel(x, y).b);
            }
        EXPECT_LT(worst, 1e-5f * peak) << sigma;
    }
}

// A blurred layer of a few small shapes far apart is drawn and blurred in separate pieces. It must
// look like one layer per shape (which no piece can tell apart, as their blurs never meet).
TEST(Blur, SparseLayerMatchesOneLayerPerShape) {
    const std::vector<std::pair<Point, double>> dots = {{{20, 20}, 3},     {{26, 24}, 2},   {{280, 30}, 4},
                                                        {{150, 200}, 1.5}, {{290, 230}, 5}, {{-4, 120}, 3}};
    for (double sigma : {1.5, 2.0, 6.0}) {
        Surface pieces(300, 240), apart(300, 240);
        auto together = pieces.context();
        together.opacity = 0.8;
        together.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(sigma));
            for (const auto& [c, r] : dots) layer.fill(Path::disc(c, r), Color::rgb(1, 0.9, 1.4));
        });
        auto each = apart.context();
        each.opacity = 0.8;
        // The two close dots share a blur in the layer, so they share one here too.
        each.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(sigma));
            layer.fill(Path::disc(dots[0].first, dots[0].second), Color::rgb(1, 0.9, 1.4));
            layer.fill(Path::disc(dots[1].first, dots[1].second), Color::rgb(1, 0.9, 1.4));
        });
        for (std::size_t i = 2; i < dots.size(); ++i) {
            each.drawLayer([&](GraphicsContext& layer) {
                layer.addFilter(Filter::blur(sigma));
                layer.fill(Path::disc(dots[i].first, dots[i].second), Color::rgb(1, 0.9, 1.4));
            });
        }
        float worst = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 300; ++x) worst = std::max(worst, std::abs(pieces.pixel(x, y).b - apart.pixel(x, y).b));
        EXPECT_LT(worst, 1e-5f) << sigma;
        EXPECT_GT(pieces.pixel(280, 30).b, 0.05f) << sigma;
        EXPECT_GT(pieces.pixel(0, 120).b, 0.02f) << sigma;  // from the dot partly off the canvas
    }
}

TEST(Blur, FilterAddedAfterDrawingStillBlursTheWholeLayer) {
    Surface a(200, 200), b(200, 200);
    for (int order = 0; order < 2; ++order) {
        auto ctx = (order ? b : a).context();
        ctx.drawLayer([&](GraphicsContext& layer) {
            if (order == 0) layer.addFilter(Filter::blur(10));
            layer.fill(Path::disc({100, 100}, 20), Color::white());
            if (order == 1) layer.addFilter(Filter::blur(10));
        });
    }
    EXPECT_NEAR(a.pixel(100, 100).a, b.pixel(100, 100).a, 0.02);
    EXPECT_NEAR(a.pixel(125, 100).a, b.pixel(125, 100).a, 0.02);
    EXPECT_NEAR(channelSum(a), channelSum(b), 0.01 * channelSum(a));
}

TEST(Blur, LightFromOffCanvasShapesBleedsIn) {
    Surface s(100, 100);
    auto ctx = s.context();
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.addFilter(Filter::blur(20));
        layer.fill(Path::rect({-60, 0, 50, 100}), Color::white());  // entirely left of the canvas
    });
    EXPECT_GT(s.pixel(0, 50).a, 0.2);
    EXPECT_GT(s.pixel(20, 50).a, 0.02);
}

TEST(Layer, OpacityAppliesPerDrawInsideAndOnceToTheGroup) {
    Surface s(30, 10);
    auto ctx = s.context();
    ctx.opacity = 0.5;
    ctx.drawLayer([](GraphicsContext& layer) {
        layer.fill(Path::rect({0, 0, 10, 10}), Color::white());
        layer.opacity = 0.5;  // set partway: only later draws of the layer
        layer.fill(Path::rect({5, 0, 10, 10}), Color::white());
        layer.fill(Path::rect({5, 0, 10, 10}), Color::white());
    });
    EXPECT_NEAR(s.pixel(2, 5).a, 0.5, 1e-5);          // 1 in the layer, group at 0.5
    EXPECT_NEAR(s.pixel(12, 5).a, 0.75 * 0.5, 1e-5);  // two draws at 0.5 each: 0.75
    EXPECT_NEAR(s.pixel(7, 5).a, 1 * 0.5, 1e-5);
    EXPECT_NEAR(s.pixel(20, 5).a, 0, 1e-6);
}

TEST(Layer, NestedLayersWithOpacityAndClipInsideLayers) {
    Surface s(100, 100);
    auto ctx = s.context();
    ctx.drawLayer([](GraphicsContext& outer) {
        outer.clip(Path::disc({50, 50}, 30));
        for (int i = 0; i < 8; ++i) {
            outer.opacity = 0.5;
            outer.drawLayer([&](GraphicsContext& inner) {
                inner.addFilter(Filter::blur(2));
                inner.fill(Path::rect({0, 0, 100, 100}), Color::white());
            });
        }
    });
    // Inside the clip: eight layers at 0.5 each; outside: nothing, even though the layers covered all.
    EXPECT_NEAR(s.pixel(50, 50).a, 1 - std::pow(0.5, 8), 1e-3);
    EXPECT_NEAR(s.pixel(5, 5).a, 0, 1e-6);
    EXPECT_NEAR(s.pixel(95, 50).a, 0, 1e-6);
    // The clip edge is antialiased.
    const float edge = s.pixel(71, 71).a;
    EXPECT_GT(edge, 0.05);
    EXPECT_LT(edge, 0.95);
}

TEST(Blur, HugeAndRepeatedRadiiSpreadToNothingWithoutFailing) {
    Surface s(64, 64);
    auto ctx = s.context();
    for (double r : {1e300, 1e12, std::numeric_limits<double>::infinity()}) {
        ctx.drawLayer([&](GraphicsContext& layer) {
            for (int i = 0; i < 4; ++i) layer.addFilter(Filter::blur(r));
            layer.fill(Path::rect({0, 0, 64, 64}), Color::white());
        });
    }
    EXPECT_LT(s.pixel(32, 32).a, 1e-3);
}

TEST(Layer, EmptyLayerChangesNothing) {
    Surface s(10, 10);
    s.clear(Color::rgb(0.2, 0.3, 0.4));
    auto ctx = s.context();
    ctx.drawLayer([](GraphicsContext& layer) { layer.addFilter(Filter::blur(50)); });
    ctx.drawLayer([](GraphicsContext&) {});
    EXPECT_NEAR(s.pixel(5, 5).g, 0.3, 1e-6);
}

TEST(Context, CopiesKeepTransformClipAndOpacityAndStayIndependent) {
    Surface s(40, 20);
    auto ctx = s.context();
    ctx.translateBy(20, 0);
    ctx.clip(Rect{0, 0, 10, 20});
    ctx.opacity = 0.5;
    GraphicsContext copy = ctx;
    copy.translateBy(-20, 0);  // the copy moves; its clip stays where it was set
    copy.fill(Path::rect({0, 0, 40, 20}), Color::white());
    EXPECT_NEAR(s.pixel(25, 5).a, 0.5, 1e-6);
    EXPECT_NEAR(s.pixel(5, 5).a, 0, 1e-6);
    ctx.fill(Path::rect({0, 0, 2, 2}), Color::white());  // the original's transform is unchanged
    EXPECT_NEAR(s.pixel(21, 1).a, 0.75, 1e-6);
    EXPECT_EQ(ctx.transform().tx, 20);
    EXPECT_NEAR(ctx.size().width, 40, 1e-9);
}

TEST(Context, ClipToPathsIntersects) {
    Surface s(100, 100);
    auto ctx = s.context();
    ctx.clip(Path::disc({40, 50}, 30));
    ctx.clip(Path::disc({60, 50}, 30));
    ctx.fill(Path::rect({0, 0, 100, 100}), Color::white());
    EXPECT_NEAR(s.pixel(50, 50).a, 1, 1e-5);
    EXPECT_NEAR(s.pixel(15, 50).a, 0, 1e-5);
    EXPECT_NEAR(s.pixel(85, 50).a, 0, 1e-5);
    // Lens area of two radius-30 discs 20 apart.
    const double r = 30, d = 20;
    const double lens = 2 * r * r * std::acos(d / (2 * r)) - d / 2 * std::sqrt(4 * r * r - d * d);
    EXPECT_NEAR(channelSum(s), lens, 0.01 * lens);
}

TEST(Context, BackdropBlurOnlyInsideThePath) {
    Surface s(100, 100);
    auto ctx = s.context();
    for (int x = 0; x < 100; x += 10) ctx.fill(Path::rect({double(x), 0, 5, 100}), Color::white());
    ctx.fillBackdropBlur(Path::rect({20, 20, 60, 60}), 6);
    EXPECT_NEAR(s.pixel(22, 10).a, 1, 1e-6);  // outside: stripes untouched
    EXPECT_NEAR(s.pixel(27, 10).a, 0, 1e-6);
    EXPECT_NEAR(s.pixel(42, 50).a, 0.5, 0.05);  // inside: the stripes blur to their mean
    EXPECT_NEAR(s.pixel(47, 50).a, 0.5, 0.05);
}

TEST(Context, DrawSurfaceCrossfades) {
    Surface a(20, 20), b(20, 20);
    a.clear(Color::rgb(1, 0, 0));
    b.clear(Color::rgb(0, 0, 1));
    Surface frame(20, 20);
    auto ctx = frame.context();
    ctx.drawSurface(a, {0, 0, 20, 20}, 1);
    ctx.drawSurface(b, {0, 0, 20, 20}, 0.25);
    const PremulColor p = frame.pixel(10, 10);
    EXPECT_NEAR(p.r, 0.75, 1e-5);
    EXPECT_NEAR(p.b, 0.25, 1e-5);
    EXPECT_NEAR(p.a, 1, 1e-5);
    // Scaled into half the frame.
    Surface half(20, 20);
    auto h = half.context();
    h.drawSurface(a, {0, 0, 10, 10}, 1);
    EXPECT_NEAR(half.pixel(5, 5).r, 1, 1e-5);
    EXPECT_NEAR(half.pixel(15, 15).a, 0, 1e-6);
}

// Drawn pixel for pixel (whole offsets, no scaling), a surface goes over what is there at its
// opacity, leaves it alone where it is clear, and is cut at the frame's edges.
TEST(Context, DrawSurfacePixelForPixelGoesOverWhatIsThere) {
    Surface src(4, 3);
    {
        auto s = src.context();
        s.fill(Path::rect({0, 0, 2, 3}), Color::rgb(1, 0.5, 0, 0.8));  // two columns drawn, two clear
        s.fill(Path::rect({3, 1, 4, 2}), Color::rgb(0, 0, 1));
    }
    for (const Point offset : {Point{1, 1}, Point{-1, 2}, Point{3, -1}}) {
        Surface frame(6, 5);
        frame.clear(Color::rgb(0.2, 0.4, 0.6, 0.5));
        const PremulColor under = frame.pixel(0, 0);
        auto ctx = frame.context();
        ctx.drawSurface(src, {offset.x, offset.y, 4, 3}, 0.6);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const PremulColor s = src.pixel(x - int(offset.x), y - int(offset.y));  // clear outside
                const PremulColor p = frame.pixel(x, y);
                const float keep = 1 - 0.6f * s.a;
                EXPECT_NEAR(p.r, 0.6f * s.r + under.r * keep, 1e-6) << x << "," << y;
                EXPECT_NEAR(p.b, 0.6f * s.b + under.b * keep, 1e-6) << x << "," << y;
                EXPECT_NEAR(p.a, 0.6f * s.a + under.a * keep, 1e-6) << x << "," << y;
            }
        }
    }
}

TEST(Layer, ContextsThatEscapeTheBodyDrawNothingAfterIt) {
    Surface s(100, 100);
    auto ctx = s.context();
    GraphicsContext escaped;
    ctx.drawLayer([&](GraphicsContext& layer) {
        layer.fill(Path::rect({0, 0, 50, 100}), Color::white());
        escaped = layer;
    });
    escaped.addFilter(Filter::blur(20));                         // would soften the left half
    escaped.fill(Path::rect({50, 0, 50, 100}), Color::white());  // would paint the right half
    EXPECT_NEAR(s.pixel(49, 50).a, 1, 1e-6);
    EXPECT_NEAR(s.pixel(75, 50).a, 0, 1e-6);
}

// Consecutive blurred layers are combined before they reach the canvas; reading the pixels after
// each one composites them one at a time. Both must give the same picture, in draw order.
TEST(Layer, ConsecutiveBlurredLayersMatchOneAtATime) {
    struct Glow {
        double blur, opacity;
        Point centre;
        double radius;
        Color color;
    };
    const Color red = Color::rgb(1, 0.1, 0.1, 0.9), blue = Color::rgb(0.1, 0.2, 1.6, 0.8),
                green = Color::rgb(0.2, 1, 0.3);
    // Coarser after finer, finer after coarser, equal depths, one inside another, apart, unblurred.
    const std::vector<Glow> glows = {
        {20, 1, {150, 120}, 60, red},  {90, 0.7, {160, 130}, 90, blue}, {5, 1, {150, 120}, 10, green},
        {40, 0.5, {60, 60}, 40, blue}, {40, 1, {250, 180}, 30, red},    {0, 0.6, {150, 120}, 25, green},
        {12, 1, {140, 110}, 20, blue}, {300, 0.9, {150, 120}, 80, red}, {1.5, 1, {30, 200}, 4, green},
    };
    auto draw = [&](Surface& s, bool readBetween) {
        s.clear(Color::rgb(0.05, 0.05, 0.1));
        auto ctx = s.context();
        for (const Glow& g : glows) {
            ctx.opacity = g.opacity;
            ctx.drawLayer([&](GraphicsContext& layer) {
                if (g.blur > 0) layer.addFilter(Filter::blur(g.blur));
                layer.fill(Path::disc(g.centre, g.radius), g.color);
            });
            if (readBetween) s.pixels();
        }
    };
    Surface together(300, 240), apart(300, 240);
    draw(together, false);
    draw(apart, true);
    const float worst = testing::largestDifference(together, apart);
    EXPECT_LT(worst, 0.01f);
    // Draw order: the green unblurred disc lies over both large glows at the centre.
    EXPECT_GT(together.pixel(150, 120).g, together.pixel(150, 120).r * 0.5f);
}

// A run of small glows at one depth spreading out (sparks, bubbles) is combined into one buffer that
// grows once, in place where a glow falls inside it: the same picture as one at a time.
TEST(Layer, ARunOfSmallGlowsSpreadingOutMatchesOneAtATime) {
    auto draw = [&](Surface& s, bool readBetween) {
        s.clear(Color::rgb(0.05, 0.05, 0.1));
        auto ctx = s.context();
        for (int i = 0; i < 14; ++i) {
            // Outwards along a spiral, every third one back near the start, some large enough to hold
            // the ones before them.
            const double r = i % 3 == 2 ? 6 : 8 + 9 * i, angle = 0.9 * i;
            const Point centre{150 + r * std::cos(angle), 120 + r * std::sin(angle)};
            ctx.opacity = i % 4 == 0 ? 0.6 : 1;
            ctx.drawLayer([&](GraphicsContext& layer) {
                layer.addFilter(Filter::blur(6));
                layer.fill(Path::disc(centre, i % 5 == 4 ? 70 : 7), Color::rgb(0.3 + 0.05 * i, 0.8, 1 - 0.05 * i, 0.9));
            });
            if (readBetween) s.pixels();
        }
    };
    Surface together(300, 240), apart(300, 240);
    draw(together, false);
    draw(apart, true);
    const float worst = testing::largestDifference(together, apart);
    EXPECT_LT(worst, 2e-3f);  // a quarter of an 8-bit step: the order of the float operations differs
}

// A frame whose first draw is a large glow is not cleared first: the glow writes every pixel as if
// over clear pixels. Whatever the surface held before (white here), the picture must be exactly that of
// the glow over a cleared surface (forced here by a first draw that changes nothing).
TEST(Layer, AGlowDrawnFirstPaintsAsOverACleanSurface) {
    struct Case {
        const char* name;
        std::vector<Point> centres;  // one glow each, in one layer
        double blur, radius;
    };
    const Case cases[] = {
        {"covers every band", {{160, 120}}, 60, 200},
        {"reaches only some of each band", {{60, 120}}, 8, 20},
        {"two pieces far apart", {{30, 30}, {290, 210}}, 6, 10},
    };
    for (int threads : {1, 3})
        for (const Case& c : cases) {
            ThreadPool pool(threads);
            auto draw = [&](Surface& s, bool nothingFirst) {
                s.clear(Color::clear());
                auto ctx = s.context();
                if (nothingFirst) ctx.fill(Path::rect({0, 0, 320, 240}), Color::clear());
                ctx.drawLayer([&](GraphicsContext& layer) {
                    layer.addFilter(Filter::blur(c.blur));
                    for (Point p : c.centres) layer.fill(Path::disc(p, c.radius), Color::rgb(0.9, 0.5, 0.2, 0.8));
                });
                ctx.fill(Path::rect({100, 100, 40, 30}), Color::rgb(0.1, 0.7, 0.3));
            };
            Surface used(320, 240, 1, &pool), fresh(320, 240, 1, &pool);
            used.context().fill(Path::rect({0, 0, 320, 240}), Color::white());
            used.pixels();  // last frame's pixels are white
            draw(used, false);
            draw(fresh, true);
            EXPECT_EQ(testing::differingFloats(used, fresh), 0) << c.name << ", " << threads << " threads";
        }
}

// Where a coarse layer goes between finer ones, it is either brought up and folded into what lies
// under it or composited on its own, whichever costs less; layers whose reach never meets are
// composited apart. Each way must give the picture of compositing them one at a time, in draw order.
TEST(Layer, InterleavedCoarseAndFineLayersMatchOneAtATime) {
    struct Glow {
        double blur;
        Point centre;
        double radius;
    };
    const std::vector<std::vector<Glow>> cases = {
        // A small sharp glow over a wide soft one (composited apart), then again far away.
        {{60, {100, 100}, 40}, {4, {110, 95}, 6}, {60, {300, 180}, 40}, {4, {290, 185}, 6}},
        // Soft glows between sharp ones over a wide sharp base (folded into it).
        {{5, {200, 120}, 150},
         {70, {150, 100}, 10},
         {70, {170, 110}, 12},
         {5, {160, 105}, 8},
         {70, {250, 140}, 10},
         {5, {240, 130}, 9}},
        // Depths going down and up again, and a glow apart from the rest.
        {{40, {120, 120}, 30}, {10, {130, 110}, 20}, {90, {140, 120}, 25}, {3, {125, 115}, 5}, {20, {360, 40}, 8}},
    };
    const Color colors[] = {Color::rgb(1, 0.2, 0.1, 0.9), Color::rgb(0.1, 0.3, 1.4, 0.7), Color::rgb(0.2, 1, 0.3, 0.8)};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        auto draw = [&](Surface& s, bool readBetween) {
            s.clear(Color::rgb(0.05, 0.05, 0.1));
            auto ctx = s.context();
            for (std::size_t i = 0; i < cases[k].size(); ++i) {
                const Glow& g = cases[k][i];
                ctx.opacity = i % 2 ? 0.8 : 1;
                ctx.drawLayer([&](GraphicsContext& layer) {
                    layer.addFilter(Filter::blur(g.blur));
                    layer.fill(Path::disc(g.centre, g.radius), colors[i % 3]);
                });
                if (readBetween) s.pixels();
            }
        };
        Surface together(400, 240), apart(400, 240);
        draw(together, false);
        draw(apart, true);
        float worst = 0, peak = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 400; ++x) {
                const PremulColor a = together.pixel(x, y), b = apart.pixel(x, y);
                worst = std::max(
                    {worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
                peak = std::max(peak, b.b);
            }
        EXPECT_LT(worst, 1e-3f) << k;
        EXPECT_GT(peak, 0.2f) << k;
    }
}

TEST(Layer, BlurredLayersKeepTheirOwnClipsAndWhatIsDrawnBetween) {
    Surface s(200, 100);
    auto ctx = s.context();
    auto glow = [](GraphicsContext& c, Color color) {
        c.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(15));
            layer.fill(Path::rect({0, 0, 200, 100}), color);
        });
    };
    GraphicsContext left = ctx;
    left.clip(Rect{0, 0, 100, 100});
    glow(left, Color::rgb(1, 0, 0));
    glow(ctx, Color::rgb(0, 0, 1, 0.5));                          // unclipped, over the red
    ctx.fill(Path::rect({90, 40, 20, 20}), Color::rgb(0, 1, 0));  // between two blurred layers
    GraphicsContext right = ctx;
    right.clip(Rect{100, 0, 100, 100});
    glow(right, Color::rgb(1, 1, 1, 0.25));
    const PremulColor l = s.pixel(50, 50), r = s.pixel(150, 50), mid = s.pixel(95, 50);
    EXPECT_GT(l.r, 0.3f);  // red, under half-opaque blue
    EXPECT_GT(l.b, 0.3f);
    EXPECT_NEAR(r.r, 0.25f, 0.02f);  // no red on the right: only the white at 0.25 over blue
    EXPECT_NEAR(mid.g, 1.f, 1e-4f);  // the square is drawn after the first two and left of the last clip
    EXPECT_NEAR(mid.r, 0.f, 1e-4f);
}

// Layers take their pixels from a pool. A small need must not take a big free buffer: it would hold it
// while a big layer of the same frame allocated, and faulted in, fresh memory.
TEST(Layer, ASmallBufferNeedLeavesABigFreeBufferToABigOne) {
    detail::BufferPool pool;
    detail::PixelStore first = pool.take(1 << 20);
    const float* bigPixels = first.data();
    pool.give(std::move(first));
    const detail::PixelStore small = pool.take(1000);
    EXPECT_NE(small.data(), bigPixels);
    EXPECT_LT(small.capacity(), std::size_t(1) << 20);
    const detail::PixelStore big = pool.take(900 * 1024);  // a little smaller: the same buffer
    EXPECT_EQ(big.data(), bigPixels);
    EXPECT_EQ(big.size(), std::size_t(900 * 1024));
}

}  // namespace
}  // namespace quelm
