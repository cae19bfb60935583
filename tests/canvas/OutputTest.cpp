#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/simd/SrgbCurves.h"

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

// The compose's curves are polynomials: over all of 0..1, knees included, they must stay far below
// an 8-bit step (1/255) from the exact curves, or blends in linear light would band.
TEST(Output, SrgbCurvesStayWithinAHundredthOfAStepOfTheExactOnes) {
    double worstDecode = 0, worstEncode = 0;
    for (int i = 0; i <= 100000; ++i) {
        const float v = float(i) / 100000;
        worstDecode = std::max(worstDecode, std::abs(detail::srgb::decode(v) - toLinear(v)));
        worstEncode = std::max(worstEncode, std::abs(detail::srgb::encode(v) - toEncoded(v)));
    }
    EXPECT_LT(worstDecode, 2e-5);
    EXPECT_LT(worstEncode, 2e-5);
    EXPECT_EQ(detail::srgb::decode(0), 0);
    EXPECT_EQ(detail::srgb::encode(0), 0);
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
    EXPECT_EQ(bytes[0], 255);       // clamped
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
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writePng(s, file));
    EXPECT_GT(std::ftell(file), 20);
    std::fclose(file);
    std::FILE* readOnly = std::fopen("/dev/null", "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_FALSE(writePng(s, readOnly));
    std::fclose(readOnly);
}

// Every kind of pixel, placed so that runs of four mix kinds or share one; some lie outside the
// tables, in range of the exact path only.
PremulColor oddPixel(int i) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float a = 0.05f + 0.9f * float((i * 37) % 101) / 100;
    switch ((i / 6 + i / 37) % 9) {
        case 0: return {0.3f, i % 2 ? 1.4f : 0.6f, 0.1f, 1};  // opaque, extended colour or not
        case 1: return {0, 0, 0, 0};                          // nothing drawn
        case 2: return {0.7f, 0.1f, 0.4f, 0};                 // colour without coverage
        case 3: return {0.9f * a, 0.5f * a, 0, a};            // partly covered
        case 4: return {1.6f * a, -0.3f * a, 0.2f * a, a};    // partly covered, outside 0..1
        case 5: return {0.2f, 0.2f, 0.2f, -0.5f};             // negative coverage
        case 6: return {nan, 0.1f, inf, a};
        case 7: return {0.1f, 0.1f, 0.1f, nan};
        default: return {0.5f * a, 0.25f * a, 0.125f * a, a};
    }
}

void fillOdd(Surface& s) {
    float* p = s.pixels();
    for (int i = 0; i < s.width() * s.height(); ++i) {
        const PremulColor c = oddPixel(i);
        const float v[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(p + std::size_t(i) * 4, v, sizeof v);
    }
}

// Every pixel partly covered with its colour in range: long runs for the widest compose.
PremulColor partlyCoveredPixel(int i) {
    const float a = 0.05f + 0.9f * float((i * 37) % 101) / 100;
    return {(0.2f + 0.7f * float(i % 13) / 12) * a, 0.5f * a, float(i % 7) / 6 * a, a};
}

bool samePixel(PremulColor a, PremulColor b) {
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

TEST(Output, LargeComposeMatchesPixelByPixelInAndOutOfPlace) {
    ThreadPool pool(3);
    const int w = 203, h = 157;  // odd, and enough pixels to split across the pool
    Surface canvas(w, h, 1, &pool), out(1, 1, 1, &pool), one(1, 1, 1, &pool);
    for (auto pixelAt : {oddPixel, partlyCoveredPixel})
    for (Color background : {Color::rgb(0.2, 0.4, 0.1), Color::rgb(0.9, 0.1, 1.3, 0.5), Color::clear()}) {
        auto fill = [&](Surface& surface) {
            float* p = surface.pixels();
            for (int i = 0; i < w * h; ++i) {
                const PremulColor c = pixelAt(i);
                const float v[4] = {c.r, c.g, c.b, c.a};
                std::memcpy(p + std::size_t(i) * 4, v, sizeof v);
            }
        };
        fill(canvas);
        composeOverBackground(canvas, background, out);
        Surface inPlace(w, h, 1, &pool);
        fill(inPlace);
        composeOverBackground(inPlace, background, inPlace);
        int mismatches = 0;
        for (int i = 0; i < w * h && mismatches < 5; ++i) {
            const PremulColor c = pixelAt(i);
            const float v[4] = {c.r, c.g, c.b, c.a};
            std::memcpy(one.pixels(), v, sizeof v);
            composeOverBackground(one, background, one);  // a lone pixel goes the one-at-a-time way
            const PremulColor e = one.pixel(0, 0), o = out.pixel(i % w, i / w), p = inPlace.pixel(i % w, i / w);
            if (!samePixel(o, e) || !samePixel(p, e)) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << i << ": " << o.r << " " << o.g << " " << o.b << " " << o.a << " (in place "
                              << p.r << " " << p.g << " " << p.b << " " << p.a << "), alone " << e.r << " " << e.g
                              << " " << e.b << " " << e.a;
            }
        }
    }
    // Nothing drawn over a half-opaque background comes out as that background.
    Surface clear(64, 64, 1, &pool);
    composeOverBackground(clear, Color::rgb(0.6, 0.2, 0.4, 0.5), clear);
    EXPECT_NEAR(clear.pixel(63, 63).r, 0.3, 1e-3);
    EXPECT_NEAR(clear.pixel(0, 0).a, 0.5, 1e-6);
}

// In place, a surface's pending clear, draws and layers run band by band with the composition; it
// must come out as drawing everything first and composing afterwards.
TEST(Output, ComposingInPlaceRunsTheClearAndDrawsFirst) {
    ThreadPool pool(4);
    Surface fused(320, 240, 1, &pool), drawn(320, 240, 1, &pool), composed(1, 1, 1, &pool);
    const Color background = Color::rgb(0.1, 0.3, 0.5);
    for (Surface* s : {&fused, &drawn}) {
        s->clear(Color::rgb(0.3, 0.2, 0.1, 0.4));
        auto ctx = s->context();
        ctx.fill(Path::disc({100, 100}, 60), Color::rgb(1.2, 0.5, 0.2, 0.7));
        ctx.drawLayer([](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(12));
            layer.fill(Path::rect({150, 50, 100, 120}), Color::rgb(0.2, 0.9, 1, 0.8));
        });
        ctx.fill(Path::rect({0, 200, 320, 40}), Color::rgb(0, 0, 0, 0.5));
    }
    drawn.pixels();
    composeOverBackground(drawn, background, composed);
    composeOverBackground(fused, background, fused);
    int mismatches = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const PremulColor a = fused.pixel(x, y), b = composed.pixel(x, y);
            // Edges rasterized band by band round a hair differently from one pass over the whole.
            mismatches += !(std::abs(a.r - b.r) < 1e-5f && std::abs(a.g - b.g) < 1e-5f && std::abs(a.b - b.b) < 1e-5f &&
                            std::abs(a.a - b.a) < 1e-5f);
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_NEAR(fused.pixel(5, 5).a, 1, 1e-6);  // the half-clear start, over an opaque background
}

TEST(Output, LargeEncodeKeepsEveryPixelInPlaceAndOddValuesInRange) {
    ThreadPool pool(4);
    const int w = 67, h = 601;  // rows split across the pool
    Surface s(w, h, 1, &pool);
    float* p = s.pixels();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float v[4] = {float(x) / (w - 1), float(y) / (h - 1), 0.25f, 1};
            std::memcpy(p + (std::size_t(y) * w + x) * 4, v, sizeof v);
        }
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float odd[][4] = {{nan, inf, -inf, 1}, {0.5f, 0.5f, 0.5f, nan}, {0.2f, 0.2f, 0.2f, -1}, {3, 3, 3, 2}};
    for (int k = 0; k < 4; ++k) std::memcpy(p + std::size_t(k) * 4, odd[k], sizeof odd[k]);
    const auto bytes = encodeSrgb8(s);
    ASSERT_EQ(bytes.size(), std::size_t(w) * h * 4);
    int misplaced = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = y == 0 ? 4 : 0; x < w; ++x) {  // the first four hold odd values
            const std::uint8_t* b = &bytes[(std::size_t(y) * w + x) * 4];
            const double r = 255.0 * x / (w - 1), g = 255.0 * y / (h - 1);
            if (std::abs(b[0] - r) > 1 || std::abs(b[1] - g) > 1 || std::abs(b[2] - 64) > 1 || b[3] != 255) ++misplaced;
        }
    }
    EXPECT_EQ(misplaced, 0);
    const std::uint8_t expected[4][4] = {{0, 255, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(bytes[std::size_t(k) * 4 + c], expected[k][c]) << "odd pixel " << k << ", " << c;
    }
}

// A black shade given as what it keeps of each pixel gives the words of laying it over.
TEST(Output, WindowEncodeUnderABlackShadeByItsKeepMatchesLayingItOver) {
    ThreadPool pool(3);
    constexpr int w = 331, h = 5;
    Surface frame(w, h, 1, &pool), shade(w, h, 1, &pool);
    fillOdd(frame);
    const Gradient g{Color::clear(), Color::black().opacity(0.15), Color::black().opacity(0.5)};
    shade.context().fill(Path::rect({0, 0, w, h}), Shading::radial(g, {w / 2.0, h / 2.0}, 5, 160));
    const std::size_t n = std::size_t(w) * h;
    std::vector<float> keep(n);
    for (std::size_t i = 0; i < n; ++i) keep[i] = 1 - shade.pixels()[i * 4 + 3];
    std::vector<std::uint32_t> laid(n), kept(n);
    encodeOverBlackRgb32(frame.pixels(), shade.pixels(), n, laid.data());
    encodeScaledOverBlackRgb32(frame.pixels(), keep.data(), n, kept.data());
    EXPECT_EQ(laid, kept);
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

// The window's format: premultiplied colour over black, clamped, rounded, as 0xffRRGGBB; pixels
// encoded sixteen, eight or four at a time (and under a shade's keep) come out as they do one at a time.
TEST(Output, WindowEncodeClampsRoundsAndMatchesOnePixelAtATime) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float base[][4] = {{0.5f, 0.25f, 1.f, 1.f},
                             {-1.f, 2.f, 0.f, 0.5f},
                             {1.f / 255 * 0.49f, 0.998f, 0.002f, 0.f},
                             {0.f, 0.f, 0.f, 0.f},
                             {1.f, 1.f, 1.f, 1.f},
                             {0.3f, 0.6f, 0.9f, 0.7f},
                             {0.1f, 0.2f, 0.3f, 0.4f},
                             {0.7f, 0.f, 0.4f, 1.f},
                             {0.05f, 0.95f, 0.45f, 1.f},
                             {nan, inf, -inf, 1.f},
                             {1e30f, -1e30f, -0.001f, 1.f},
                             {1.f / 255 * 0.5f, 1.f / 255 * 1.5f, 254.5f / 255, 1.f}};
    constexpr std::size_t n = 3 * std::size(base) + 5;  // every pixel in every lane of the widest body
    float pixels[n][4], keep[n];
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c) pixels[i][c] = base[i % std::size(base)][c] * (i < std::size(base) ? 1 : 0.999f);
        keep[i] = float(i % 7) / 6;
    }
    std::uint32_t all[n], one[n], allKept[n], oneKept[n];
    encodeOverBlackRgb32(&pixels[0][0], n, all);
    encodeScaledOverBlackRgb32(&pixels[0][0], keep, n, allKept);
    for (std::size_t i = 0; i < n; ++i) {
        encodeOverBlackRgb32(pixels[i], 1, &one[i]);
        encodeScaledOverBlackRgb32(pixels[i], &keep[i], 1, &oneKept[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(all[i], one[i]) << i;
        EXPECT_EQ(allKept[i], oneKept[i]) << i;
    }
    EXPECT_EQ(one[0], 0xff8040ffu);  // 127.5 + 0.5 rounds up; blue full
    EXPECT_EQ(one[1], 0xff00ff00u);  // out of range clamps
    EXPECT_EQ(one[2], 0xff00fe01u);
    EXPECT_EQ(one[3], 0xff000000u);  // clear shows the black
    EXPECT_EQ(one[9], 0xff00ff00u);  // NaN as 0, infinities clamped
    EXPECT_EQ(one[10], 0xffff0000u);
}

// A shade laid over the frame in its encode gives the words that drawing it into the frame gives.
TEST(Output, WindowEncodeUnderAShadeMatchesDrawingTheShadeFirst) {
    ThreadPool pool(3);
    constexpr int w = 331, h = 67;
    Surface frame(w, h, 1, &pool), shade(w, h, 1, &pool);
    fillOdd(frame);
    const Gradient g{Color::clear(), Color::black().opacity(0.3), Color::rgb(0.8, 0.2, 0.1, 0.9)};
    shade.context().fill(Path::rect({0, 0, w, h}), Shading::radial(g, {w / 2.0, h / 2.0}, 5, 160));
    std::vector<std::uint32_t> fused(std::size_t(w) * h), drawn(fused.size());
    for (int y = 0; y < h; ++y)
        encodeOverBlackRgb32(frame.pixels() + std::size_t(y) * w * 4, shade.pixels() + std::size_t(y) * w * 4, w,
                             fused.data() + std::size_t(y) * w);
    frame.context().drawSurface(shade, {0, 0, w, h}, 1);
    encodeOverBlackRgb32(frame.pixels(), fused.size(), drawn.data());
    long differ = 0;
    for (std::size_t i = 0; i < fused.size(); ++i) differ += fused[i] != drawn[i];
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace quelm
