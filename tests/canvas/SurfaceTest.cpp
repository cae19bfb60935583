#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quelm
