#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CanvasTestSupport.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"

namespace quelm {
namespace {

// Counts pixels that differ from `expected` in any channel.
long countOther(const Surface& s, PremulColor expected) {
    const float* p = s.pixels();
    long other = 0;
    for (long i = 0; i < long(s.width()) * s.height(); ++i) {
        other += p[i * 4] != expected.r || p[i * 4 + 1] != expected.g || p[i * 4 + 2] != expected.b ||
                 p[i * 4 + 3] != expected.a;
    }
    return other;
}

TEST(Surface, ClearCoversEveryPixelOfALargeSurfaceAndDropsPendingDraws) {
    ThreadPool pool(3);
    for (auto [w, h] : {std::pair{517, 301}, std::pair{3, 2}, std::pair{4000, 9}}) {
        Surface s(w, h, 1, &pool);
        auto ctx = s.context();
        ctx.fill(Path::rect({0, 0, 2, 2}), Color::white());  // recorded, not yet run
        const Color grey = Color::rgb(0.2, 0.3, 0.4, 0.5);
        s.clear(grey);
        EXPECT_EQ(countOther(s, premultiplied(grey)), 0) << w << " x " << h;
        ctx.fill(Path::rect({0, 0, 2, 2}), Color::white());
        s.clear();
        EXPECT_EQ(countOther(s, PremulColor{}), 0) << w << " x " << h;
    }
}

const Gradient opaque{Color::rgb(0.1, 0.5, 0.9), Color::rgb(0.9, 0.2, 0.1)};
const Gradient seeThrough{Color::rgb(0.1, 0.5, 0.9), Color::rgb(0.9, 0.2, 0.1, 0.5)};

// A cleared surface that a draw then paints over opaquely need not be filled first; one only partly
// painted, or painted with some transparency, must show its clear colour, not last frame's pixels.
TEST(Surface, ClearUnderOpaqueGradientsMatchesAFreshSurface) {
    ThreadPool pool(3);
    struct Case {
        const char* name;
        std::vector<std::pair<Rect, const Gradient*>> rects;  // drawn in order
    };
    const Case cases[] = {
        {"covers all", {{{-3, -2, 700, 500}, &opaque}}},
        {"half a column short", {{{0.5, 0, 640, 480}, &opaque}}},
        {"short of the last rows", {{{0, 0, 640, 470.25}, &opaque}}},
        {"see-through", {{{0, 0, 640, 480}, &seeThrough}}},
        // Bands of a background within the rows a thread draws at once, each from the last one's edge.
        {"stacked, overlapping", {{{0, 0, 640, 80.5}, &opaque}, {{0, 80, 640, 400}, &opaque}}},
        {"stacked, a row apart", {{{0, 0, 640, 80.5}, &opaque}, {{0, 81.5, 640, 398.5}, &opaque}}},
        {"stacked, the second see-through", {{{0, 0, 640, 80.5}, &opaque}, {{0, 80, 640, 400}, &seeThrough}}},
    };
    for (const Case& c : cases) {
        const Color grey = Color::rgb(0.2, 0.3, 0.4);
        auto draw = [&](Surface& s) {
            s.clear(grey);
            for (const auto& [rect, gradient] : c.rects)
                s.context().fill(Path::rect(rect), Shading::linear(*gradient, {0, 0}, {200, 480}));
        };
        Surface used(640, 480, 1, &pool), fresh(640, 480, 1, &pool);
        used.context().fill(Path::rect({0, 0, 640, 480}), Color::rgb(1, 1, 1));
        used.pixels();  // last frame's pixels are white
        draw(used);
        draw(fresh);
        EXPECT_EQ(testing::differingFloats(used, fresh), 0) << c.name;
    }
}

// Draws under a later draw that paints whole bands opaquely are left out of those bands. Whether they
// were drawn in the same flush or read back before the covering draw, the pixels must be the same:
// nothing is left out that shows, under an edge that is not whole, a colour or gradient that lets
// light through, or a clip.
TEST(Surface, DrawsHiddenUnderAnOpaqueCoverMatchDrawingThemApart) {
    ThreadPool pool(3);
    struct Case {
        const char* name;
        Rect cover;
        Shading shading;
        bool clipped;
    };
    const Case cases[] = {
        {"opaque colour", {0, 100, 640, 300}, Shading(Color::rgb(0.3, 0.3, 0.3)), false},
        {"opaque gradient", {0, 100, 640, 300}, Shading::linear(opaque, {0, 0}, {0, 480}), false},
        {"fractional edges", {0.5, 100.25, 639, 299.5}, Shading(Color::rgb(0.3, 0.3, 0.3)), false},
        {"see-through colour", {0, 100, 640, 300}, Shading(Color::rgb(0.3, 0.3, 0.3, 0.6)), false},
        {"see-through gradient", {0, 100, 640, 300}, Shading::linear(seeThrough, {0, 0}, {200, 480}), false},
        {"clipped", {0, 100, 640, 300}, Shading(Color::rgb(0.3, 0.3, 0.3)), true},
    };
    for (const Case& c : cases) {
        auto draw = [&](Surface& s, bool apart) {
            s.clear(Color::rgb(0.1, 0.1, 0.2));
            auto ctx = s.context();
            ctx.fill(Path::disc({320, 240}, 200), Color::rgb(0.9, 0.1, 0.1));
            ctx.drawLayer([&](GraphicsContext& layer) {
                layer.addFilter(Filter::blur(10));
                layer.fill(Path::disc({200, 200}, 60), Color::rgb(0.1, 0.9, 0.1));
            });
            if (apart) s.pixels();
            auto cover = ctx;
            if (c.clipped) cover.clip(Path::rect({10, 0, 620, 480}));
            cover.fill(Path::rect(c.cover), c.shading);
            ctx.fill(Path::disc({320, 240}, 20), Color::rgb(0.9, 0.9, 0.1));
        };
        Surface together(640, 480, 1, &pool), apart(640, 480, 1, &pool);
        draw(together, false);
        draw(apart, true);
        EXPECT_EQ(testing::differingFloats(together, apart), 0) << c.name;
    }
}

// A last pass that wants no pixels kept may be handed bands drawn in scratch memory: it must see
// every band exactly as drawn into the surface itself, a clear, a blurred layer first in a band, a
// cover and the finish's own change included, on every thread.
TEST(Surface, ALastPassSeesTheSameBandsWhetherOrNotThePixelsAreKept) {
    ThreadPool pool(3);
    auto frame = [&](Surface& s, bool keep) {
        std::vector<float> seen(std::size_t(s.width()) * s.height() * 4, -1.f);
        s.clear(Color::rgb(0.1, 0.1, 0.2));
        auto ctx = s.context();
        ctx.drawLayer([&](GraphicsContext& layer) {
            layer.addFilter(Filter::blur(30));
            layer.fill(Path::rect({0, 0, 640, 480}), Color::rgb(0.3, 0.2, 0.6, 0.5));
        });
        ctx.fill(Path::disc({320, 240}, 150), Shading::linear(seeThrough, {0, 0}, {640, 480}));
        ctx.fill(Path::rect({0, 300, 640, 180}), Color::rgb(0.2, 0.4, 0.2));
        const std::size_t w = std::size_t(s.width());
        s.setLastPass([&](int y0, int y1,
                          const float* rows) { std::copy_n(rows, std::size_t(y1 - y0) * w * 4, &seen[y0 * w * 4]); },
                      keep);
        s.finishInBands([&](int y0, int y1, float* rows) {
            for (std::size_t i = 0; i < std::size_t(y1 - y0) * w * 4; i += 4) rows[i + 1] *= 0.5f;
        });
        EXPECT_TRUE(s.takeLastPass());
        return seen;
    };
    Surface kept(640, 480, 1, &pool), dropped(640, 480, 1, &pool);
    const std::vector<float> a = frame(kept, true), b = frame(dropped, false);
    EXPECT_TRUE(std::none_of(b.begin(), b.end(), [](float v) { return v == -1.f; }));  // every row passed
    EXPECT_EQ(a, b);
}

// A surface's flush takes as few of the pool's threads as keep it in time, and leaves the pool so;
// the pixels must not depend on how many took part, frame after frame, one included.
TEST(Surface, DrawsTheSamePixelsOnAnyNumberOfThePoolsThreads) {
    auto frames = [](ThreadPool& pool) {
        Surface s(640, 480, 1, &pool);
        std::vector<std::vector<float>> out;
        for (int f = 0; f < 12; ++f) {
            s.clear(Color::rgb(0.1, 0.1, 0.2));
            auto ctx = s.context();
            ctx.drawLayer([&](GraphicsContext& layer) {
                layer.addFilter(Filter::blur(12));
                for (int i = 0; i < 6; ++i)
                    layer.fill(Path::disc({60.0 + 90 * i, 100.0 + 10 * f}, 30), Color::rgb(0.9, 0.6, 0.2, 0.6));
            });
            ctx.fill(Path::disc({320, 240}, 150), Shading::linear(seeThrough, {0, 0}, {640, 480}));
            ctx.stroke(Path::line({0, 0}, {640, 480}), Color::rgb(0.9, 0.8, 0.2, 0.7), 3);
            out.emplace_back(s.pixels(), s.pixels() + std::size_t(640) * 480 * 4);
            EXPECT_GE(pool.activeThreads(), 1);
            EXPECT_LE(pool.activeThreads(), pool.threadCount());
        }
        return out;
    };
    // (A pool of one thread draws without bands, and its layers' edges round a little differently.)
    ThreadPool few(3), many(8);
    const auto expected = frames(few);
    many.limitThreads(1);
    EXPECT_EQ(frames(many), expected);
}

// Laying a whole surface into another happens at once, on all of the pool's threads; the limit the
// last flush chose must hold again afterwards, for the flushes that rely on it.
TEST(Surface, APaintAtOnceLeavesThePoolsLimitAsItFoundIt) {
    ThreadPool pool(4);
    Surface scene(800, 600, 1, &pool), frame(800, 600, 1, &pool);
    scene.context().fill(Path::rect({0, 0, 800, 600}), Color::rgb(0.2, 0.4, 0.6));
    pool.limitThreads(2);
    frame.context().drawSurface(scene, {0, 0, 800, 600}, 0.5);
    EXPECT_EQ(pool.activeThreads(), 2);
    EXPECT_NEAR(frame.pixel(400, 300).b, 0.3, 1e-6);
}

}  // namespace
}  // namespace quelm
