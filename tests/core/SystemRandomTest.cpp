#include <gtest/gtest.h>

#include <set>

#include "core/SystemRandom.h"

namespace quelm {
namespace {

TEST(SystemRandom, GeneratorsDifferAndFeedTheDrawForms) {
    std::set<std::uint64_t> firsts;
    for (int i = 0; i < 64; ++i) firsts.insert(systemRandom().next());
    EXPECT_EQ(firsts.size(), 64u);  // a collision among 64 random 64-bit values is practically impossible

    SplitMix64 rng = systemRandom();
    for (int i = 0; i < 1000; ++i) {
        const double v = rangeDraw(rng, -0.3, 0.3);
        EXPECT_GE(v, -0.3);
        EXPECT_LE(v, 0.3);
    }
}

}  // namespace
}  // namespace quelm
