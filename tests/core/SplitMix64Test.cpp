#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/SplitMix64.h"

namespace quelm {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kTwo53 = 1ULL << 53;

// Inverse of the output mix, so a test can choose the exact value the next draw returns.
std::uint64_t inverseOf(std::uint64_t odd) {
    std::uint64_t x = odd;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
    return x;
}

std::uint64_t unmix(std::uint64_t z) {
    z ^= (z >> 31) ^ (z >> 62);
    z *= inverseOf(0x94D049BB133111EBULL);
    z ^= (z >> 27) ^ (z >> 54);
    z *= inverseOf(0xBF58476D1CE4E5B9ULL);
    z ^= (z >> 30) ^ (z >> 60);
    return z;
}

// A generator whose next value is exactly `value`.
SplitMix64 generatorYielding(std::uint64_t value) { return SplitMix64(unmix(value) - kGolden); }

TEST(SplitMix64, StreamMatchesPublishedValues) {
    SplitMix64 zero(0);
    EXPECT_EQ(zero.next(), 0xE220A8397B1DCDAFULL);

    SplitMix64 rng(1234567);
    EXPECT_EQ(rng.next(), 6457827717110365317ULL);
    EXPECT_EQ(rng.next(), 3203168211198807973ULL);
    EXPECT_EQ(rng.next(), 9817491932198370423ULL);

    SplitMix64 answer(42);
    EXPECT_EQ(answer.next(), 13679457532755275413ULL);
    EXPECT_EQ(answer.next(), 2949826092126892291ULL);
}

TEST(SplitMix64, SeedingStoresTheSeedAndSameSeedsGiveSameStreams) {
    SplitMix64 a(77), b(77);
    EXPECT_EQ(a.state, 77u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
    EXPECT_EQ(generatorYielding(0xDEADBEEFULL).next(), 0xDEADBEEFULL);
}

TEST(SplitMix64, RangeDrawEndsAreExact) {
    // x = 1 gives k = 0 (no rejection: the low product is 2^53 + 1, above the threshold).
    auto low = generatorYielding(1);
    EXPECT_EQ(rangeDraw(low, 0.08, 0.25), 0.08);
    // x = 2^64 - 1 gives k = 2^53, which returns hi itself rather than lo + (hi - lo).
    auto high = generatorYielding(UINT64_MAX);
    EXPECT_EQ(rangeDraw(high, 0.7, 1.3), 1.3);
}

TEST(SplitMix64, RangeDrawRoundsDeltaProductAndSumSeparately) {
    // k = 2^52 (x = 2^63 - 2^10 maps to it): lo + (hi - lo) * 0.5 with hi - lo rounded first.
    auto rng = generatorYielding(0x8000000000000000ULL);
    const std::uint64_t k = boundedDraw(rng, kTwo53 + 1);
    auto again = generatorYielding(0x8000000000000000ULL);
    const double unit = static_cast<double>(k) / 9007199254740992.0;
    EXPECT_EQ(rangeDraw(again, 0.08, 0.25), 0.08 + 0.16999999999999998 * unit);
    EXPECT_EQ(0.25 - 0.08, 0.16999999999999998);
    EXPECT_EQ(1.3 - 0.7, 0.6000000000000001);
}

TEST(SplitMix64, BoundedDrawRejectsBelowThreshold) {
    const std::uint64_t n = kTwo53 + 1;
    EXPECT_EQ((0 - n) % n, 9007199254738945ULL);  // 2^53 - 2047

    // x = 0 gives a low product of 0, below the threshold: the draw takes a second value.
    auto rng = generatorYielding(0);
    SplitMix64 copy = rng;
    copy.next();
    const std::uint64_t second = copy.next();
    const std::uint64_t expected = static_cast<std::uint64_t>((static_cast<unsigned __int128>(second) * n) >> 64);
    EXPECT_EQ(boundedDraw(rng, n), expected);
    EXPECT_EQ(rng.state, copy.state);

    // x = 1 gives a low product of 2^53 + 1, above the threshold: kept with one value.
    auto kept = generatorYielding(1);
    EXPECT_EQ(boundedDraw(kept, n), 0u);
    EXPECT_EQ(kept.state, generatorYielding(1).state + kGolden);
}

TEST(SplitMix64, IntegerDrawsAndPicks) {
    SplitMix64 rng(9);
    for (int i = 0; i < 2000; ++i) {
        const auto closed = intRangeDraw(rng, -3, 3);
        ASSERT_GE(closed, -3);
        ASSERT_LE(closed, 3);
        const auto open = intRangeDrawHalfOpen(rng, 5, 8);
        ASSERT_GE(open, 5);
        ASSERT_LT(open, 8);
    }
    // A closed draw a...b is a + bounded draw below b - a + 1 on the same stream.
    SplitMix64 a(5), b(5);
    EXPECT_EQ(intRangeDraw(a, 10, 20), 10 + static_cast<std::int64_t>(boundedDraw(b, 11)));
    const std::array<int, 4> items{4, 5, 6, 7};
    SplitMix64 c(5), d(5);
    EXPECT_EQ(pickElement<int>(c, items), items[boundedDraw(d, 4)]);
}

TEST(SplitMix64, UnitAndHalfOpenDraws) {
    auto top = generatorYielding(UINT64_MAX);
    EXPECT_EQ(unitDraw(top), 1.0 - 1.0 / 9007199254740992.0);
    auto zero = generatorYielding(0);
    EXPECT_EQ(unitDraw(zero), 0.0);

    // Half-open draws use the low 53 bits; all ones lands just below hi.
    auto lowBits = generatorYielding(kTwo53 - 1);
    const double x = halfOpenDraw(lowBits, 0.0, 1.0);
    EXPECT_LT(x, 1.0);
    EXPECT_EQ(x, (kTwo53 - 1) / 9007199254740992.0);
    // A value that would round onto hi is drawn again.
    auto rounds = generatorYielding(kTwo53 - 1);
    const double v = halfOpenDraw(rounds, 1e17, 1e17 + 16);
    EXPECT_LT(v, 1e17 + 16);
    EXPECT_GE(v, 1e17);
}

TEST(SplitMix64, SeededLayoutValuesRoundedToSinglePrecision) {
    // Houses: height 1.0...1.7, width 0.7...1.2, depth 0.6...1.0.
    SplitMix64 houses(1350);
    EXPECT_NEAR(rangeDrawFloat(houses, 1.0, 1.7), 1.5358, 5e-5);
    EXPECT_NEAR(rangeDrawFloat(houses, 0.7, 1.2), 1.1142, 5e-5);
    EXPECT_NEAR(rangeDrawFloat(houses, 0.6, 1.0), 0.8243, 5e-5);
    // Trees: x -6...6, z -5...5, scale 0.5...1.0.
    SplitMix64 trees(1351);
    EXPECT_NEAR(rangeDrawFloat(trees, -6, 6), 5.1704, 5e-5);
    EXPECT_NEAR(rangeDrawFloat(trees, -5, 5), -1.2270, 5e-5);
    EXPECT_NEAR(rangeDrawFloat(trees, 0.5, 1.0), 0.7505, 5e-5);
}

TEST(SplitMix64, TapSeed) {
    struct Case {
        double birth;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {0.0, 0},
        {1.2345, 1234},  // truncated towards zero
        {16777.216, 0},  // 2^24 ms wraps to 0 in the low 24 bits
        {16777.217, 1},
        {-0.5, 0},  // clock set back: clamped
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {1e30, 0},  // beyond 2^64 ms
    };
    for (const auto& c : cases) EXPECT_EQ(tapSeed(c.birth), c.seed) << c.birth;
}

}  // namespace
}  // namespace quelm
