#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"

namespace quelm {
namespace {

double toLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toEncoded(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

TEST(Output, ComposesOverTheBackgroundInLinearLight) {
    Surface canvas(4, 1), out(1, 1);
    auto ctx = canvas.context();
    ctx.fill(Path::rect({1, 0, 1, 1}), Color::white().opacity(0.5));
    ctx.fill(Path::rect({2, 0, 1, 1}), Color::rgb(0.6, 0.2, 1));
    ctx.fill(Path::rect({3, 0, 1, 1}), Color::rgb(2.5, 0.5, -0.2));
    const Color background = Color::rgb(0.2, 0.4, 0.1);
    composeOverBackground(canvas, background, out);
    ASSERT_EQ(out.width(), 4);
    EXPECT_NEAR(out.pixel(0, 0).g, 0.4, 1e-3);  // nothing drawn: the background
    // Half white over the background, mixed in linear light.
    EXPECT_NEAR(out.pixel(1, 0).r, toEncoded(0.5 + 0.5 * toLinear(0.2)), 2e-3);
    EXPECT_NEAR(out.pixel(2, 0).b, 1, 1e-3);
    EXPECT_NEAR(out.pixel(3, 0).r, 2.5, 1e-3);  // extended range kept until the encode
    EXPECT_NEAR(out.pixel(3, 0).b, -0.2, 1e-3);
    EXPECT_NEAR(out.pixel(3, 0).a, 1, 1e-6);
}

TEST(Output, OpaquePixelsComeBackExactlyEvenInPlace) {
    Surface canvas(2, 1);
    auto ctx = canvas.context();
    ctx.fill(Path::rect({0, 0, 1, 1}), Color::rgb(0.3, 1.4, -0.1));
    ctx.fill(Path::rect({1, 0, 1, 1}), Color::rgb(0.3, 0.6, 0.9, 0.5));
    const PremulColor opaque = canvas.pixel(0, 0);
    composeOverBackground(canvas, Color::rgb(0.9, 0.1, 0.2), canvas);
    EXPECT_EQ(canvas.pixel(0, 0).r, opaque.r);
    EXPECT_EQ(canvas.pixel(0, 0).g, opaque.g);
    EXPECT_EQ(canvas.pixel(0, 0).b, opaque.b);
    EXPECT_EQ(canvas.pixel(0, 0).a, 1);
    EXPECT_NEAR(canvas.pixel(1, 0).r, toEncoded(0.5 * toLinear(0.3) + 0.5 * toLinear(0.9)), 2e-3);  // half over
}

TEST(Output, EncodesClampedStraightSrgbAndWritesPng) {
    Surface s(2, 1);
    auto ctx = s.context();
    ctx.fill(Path::rect({0, 0, 1, 1}), Color::rgb(1.7, 0.5, -0.3, 0.5));
    const auto bytes = encodeSrgb8(s);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 255);  // clamped
    EXPECT_NEAR(bytes[1], 128, 1);  // straight, not premultiplied (dithered by under a step)
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 128);
    EXPECT_EQ(bytes[7], 0);
    // Dithering keeps a flat area's mean: a level between two steps comes out as a mix of both.
    Surface flat(8, 8);
    flat.clear(Color::grey(100.25 / 255));
    const auto flatBytes = encodeSrgb8(flat);
    double mean = 0;
    for (int i = 0; i < 64; ++i) mean += flatBytes[std::size_t(i) * 4];
    EXPECT_NEAR(mean / 64, 100.25, 0.1);
    const auto path = std::filesystem::temp_directory_path() / "quelm-canvas-output-test.png";
    ASSERT_TRUE(writePng(s, path.string()));
    EXPECT_GT(std::filesystem::file_size(path), 20u);
    std::filesystem::remove(path);
    EXPECT_FALSE(writePng(s, "/nonexistent-dir/x.png"));
}

}  // namespace
}  // namespace quelm
