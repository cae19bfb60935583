#include <gtest/gtest.h>

#include "CanvasTestSupport.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/engine/Painter.h"

namespace quelm {
namespace {

void expectPixel(const Surface& s, int x, int y, PremulColor want, float tol = 2e-3) {
    const PremulColor p = s.pixel(x, y);
    EXPECT_NEAR(p.r, want.r, tol) << x << "," << y;
    EXPECT_NEAR(p.g, want.g, tol) << x << "," << y;
    EXPECT_NEAR(p.b, want.b, tol) << x << "," << y;
    EXPECT_NEAR(p.a, want.a, tol) << x << "," << y;
}

TEST(Shading, LinearGradientEndsMiddleAndPadding) {
    Surface s(200, 4);
    auto ctx = s.context();
    ctx.fill(Path::rect({0, 0, 200, 4}),
             Shading::linear({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)}, {50, 0}, {150, 0}));
    expectPixel(s, 10, 1, {1, 0, 0, 1});   // padded before the start
    expectPixel(s, 190, 1, {0, 0, 1, 1});  // padded after the end
    // Pixel 99 has its centre at 99.5: t = 0.495.
    expectPixel(s, 99, 1, {0.505f, 0, 0.495f, 1});
}

// A gradient that does not change along a row is painted a row at a time: each pixel must still be
// exactly the colour the gradient gives it (over a clear surface, at full coverage, the colour itself).
TEST(Shading, GradientLevelAlongRowsPaintsEveryPixelItsOwnColour) {
    const Gradient opaque{Color::rgb(0.1, 0.5, 0.9), Color::rgb(0.9, 0.2, 0.1), Color::rgb(0.3, 0.8, 0.2)};
    const Gradient seeThrough{Color::rgb(0.1, 0.5, 0.9, 0.2), Color::rgb(0.9, 0.2, 0.1, 0.7)};
    for (const Gradient* g : {&opaque, &seeThrough}) {
        const Shading shading = Shading::linear(*g, {0, 3}, {0, 45});
        Surface s(64, 48);
        s.context().fill(Path::rect({0, 0, 64, 48}), shading);
        const detail::Shader shader = detail::Shader::make(shading, Transform(), 1.0);
        float row[64 * 4];
        long differ = 0;
        for (int y = 0; y < 48; ++y) {
            shader.shadeRow(y, 0, 64, row);
            for (int x = 0; x < 64; ++x) {
                const PremulColor p = s.pixel(x, y);
                const float* want = row + x * 4;
                differ += p.r != want[0] || p.g != want[1] || p.b != want[2] || p.a != want[3];
            }
        }
        EXPECT_EQ(differ, 0) << (g == &opaque ? "opaque" : "see-through");
    }
}

// Where a radial gradient is clear (a vignette's middle, beyond a glow's edge) the painter skips
// whole runs of pixels. Every pixel must still be what laying the gradient's own colour over the
// backdrop gives, at the edges of those runs too, and at any scale.
TEST(Shading, RadialGradientsClearInPlacesLayEveryOtherPixelOver) {
    const Color ink = Color::rgb(0.9, 0.6, 0.2, 0.8);
    const Gradient vignette{Color::clear(), Color::clear(), Color::black().opacity(0.45)};
    const Gradient glow{ink, Color::clear()};
    const Gradient ring =
        Gradient::stops({{Color::clear(), 0.0}, {Color::clear(), 0.4}, {ink, 0.7}, {Color::clear(), 1.0}});
    struct Case {
        const char* name;
        Shading shading;
        double scale;
    };
    const Case cases[] = {
        {"vignette", Shading::radial(vignette, {320, 240}, 150, 370), 1},
        {"glow", Shading::radial(glow, {300, 200}, 0, 100), 1},
        {"ring", Shading::radial(ring, {330, 250}, 40, 260), 1},
        {"centre far off", Shading::radial(vignette, {-900, 240}, 950, 1300), 1},
        {"vignette at scale 2", Shading::radial(vignette, {160, 120}, 75, 185), 2},
    };
    const PremulColor backdrop{0.2f, 0.3f, 0.4f, 1};
    for (const Case& c : cases) {
        Surface s(640, 480, c.scale);
        s.clear(Color::rgb(backdrop.r, backdrop.g, backdrop.b));
        s.context().fill(Path::rect({0, 0, 640 / c.scale, 480 / c.scale}), c.shading);
        const detail::Shader shader = detail::Shader::make(c.shading, Transform::scale(c.scale, c.scale), 1.0);
        float row[640 * 4];
        long differ = 0;
        for (int y = 0; y < 480; ++y) {
            shader.shadeRow(y, 0, 640, row);
            for (int x = 0; x < 640; ++x) {
                const float* g = row + x * 4;
                const float keep = 1 - g[3];
                const PremulColor p = s.pixel(x, y);
                differ += p.r != g[0] + backdrop.r * keep || p.g != g[1] + backdrop.g * keep ||
                          p.b != g[2] + backdrop.b * keep || p.a != g[3] + backdrop.a * keep;
            }
        }
        EXPECT_EQ(differ, 0) << c.name;
    }
}

TEST(Shading, StopsAtGivenLocationsAndAnyAxis) {
    Surface s(100, 100);
    auto ctx = s.context();
    const Gradient g = Gradient::stops({{Color::grey(0), 0.0}, {Color::grey(1), 0.2}, {Color::grey(0.5), 1.0}});
    ctx.fill(Path::rect({0, 0, 100, 100}), Shading::linear(g, {0, 0}, {0, 100}));  // vertical axis
    expectPixel(s, 40, 19, {0.975f, 0.975f, 0.975f, 1}, 3e-3);                     // t = 0.195
    expectPixel(s, 40, 59, {0.753f, 0.753f, 0.753f, 1}, 3e-3);                     // t = 0.595
}

TEST(Shading, StopToClearFadesWithoutDarkening) {
    Surface s(100, 4);
    auto ctx = s.context();
    ctx.fill(Path::rect({0, 0, 100, 4}), Shading::linear({Color::white(), Color::clear()}, {0, 0}, {100, 0}));
    // Premultiplied halfway: white at half opacity, not grey at half opacity.
    const PremulColor p = s.pixel(49, 1);
    EXPECT_NEAR(p.a, 0.505f, 2e-3);
    EXPECT_NEAR(p.r / p.a, 1.0f, 1e-3);
}

TEST(Shading, RadialWithStartRadiusAndDistantCentre) {
    Surface s(200, 200);
    auto ctx = s.context();
    // Centre outside the filled rectangle; rings between radius 50 and 150.
    ctx.fill(Path::rect({100, 0, 100, 200}),
             Shading::radial({Color::grey(1), Color::grey(0.5), Color::grey(0)}, {0.5, 100.5}, 50, 150));
    expectPixel(s, 125, 100, {0.25f, 0.25f, 0.25f, 1});  // distance 125: t = 0.75
    expectPixel(s, 100, 100, {0.5f, 0.5f, 0.5f, 1});     // distance 100: the middle stop
    expectPixel(s, 199, 100, {0, 0, 0, 1});              // beyond the end radius: padded
    Surface t(20, 20);
    auto inside = t.context();
    inside.fill(Path::rect({0, 0, 20, 20}), Shading::radial({Color::grey(1), Color::grey(0)}, {10, 10}, 8, 9));
    expectPixel(t, 10, 10, {1, 1, 1, 1});  // within the start radius: padded with the first colour
}

TEST(Color, HsbGreyOpacityAndExtendedRange) {
    const Color red = Color::hsb(1.0, 1, 1);
    EXPECT_FLOAT_EQ(red.r, 1);
    EXPECT_FLOAT_EQ(red.g, 0);
    const Color wrapped = Color::hsb(-0.75, 1, 1);  // hue wraps to 0.25: yellow-green
    const Color quarter = Color::hsb(0.25, 1, 1);
    EXPECT_FLOAT_EQ(wrapped.r, quarter.r);
    EXPECT_FLOAT_EQ(wrapped.g, quarter.g);
    EXPECT_FLOAT_EQ(Color::hsb(0, 0, 1.8).g, 1.8f);  // brightness above 1 kept
    EXPECT_FLOAT_EQ(Color::rgb(1, 1, 1, 3).a, 1);    // opacity clamped
    EXPECT_FLOAT_EQ(Color::grey(0.5, -1).a, 0);
    EXPECT_FLOAT_EQ(Color::white().opacity(0.5).opacity(2).a, 0.5f);
}

TEST(Color, ExtendedComponentsSurviveBlendsAndOpacity) {
    Surface s(4, 4);
    s.clear(Color::rgb(0.5, 0.5, 0.5));
    auto ctx = s.context();
    ctx.opacity = 0.5;
    ctx.fill(Path::rect({0, 0, 4, 4}), Color::rgb(3.5, -0.5, 1, 0.8));
    // d = s·0.4 + d·0.6
    expectPixel(s, 1, 1, {3.5f * 0.4f + 0.3f, -0.5f * 0.4f + 0.3f, 0.4f + 0.3f, 1}, 1e-5);
    ctx.drawLayer([](GraphicsContext& layer) { layer.fill(Path::rect({0, 0, 4, 4}), Color::rgb(4, -1, 0, 0.5)); });
    // The layer lands at the context's opacity 0.5: alpha 0.25 of (4, -1, 0).
    const PremulColor p = s.pixel(2, 2);
    EXPECT_NEAR(p.r, 4 * 0.25f + (3.5f * 0.4f + 0.3f) * 0.75f, 1e-4);
    EXPECT_NEAR(p.g, -1 * 0.25f + (-0.5f * 0.4f + 0.3f) * 0.75f, 1e-4);
}

}  // namespace
}  // namespace quelm
