/*
 * Turns raw 64-bit SplitMix64 outputs into bounded integers, closed and half-open reals, coins and
 * tap seeds. The integer and closed-range forms go through boundedDraw, whose rejections make the
 * number of values consumed vary. unitDraw and boolDraw use exactly one value, and halfOpenDraw
 * uses one per try.
 */
#include "core/SplitMix64.h"

#include <cmath>

namespace quelm {

namespace {
constexpr std::uint64_t kTwo53 = 1ULL << 53;
constexpr double kInvTwo53 = 1.0 / 9007199254740992.0;
}  // namespace

std::uint64_t boundedDraw(SplitMix64& rng, std::uint64_t n) {
    auto product = static_cast<unsigned __int128>(rng.next()) * n;
    auto low = static_cast<std::uint64_t>(product);
    if (low < n) {
        // Only reached when low < n. threshold is 2^64 mod n, the count of low products to reject:
        // for n = 6, 2^64 mod 6 is 4, so lows 0 to 3 are redrawn.
        const std::uint64_t threshold = (0 - n) % n;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(rng.next()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

double rangeDraw(SplitMix64& rng, double lo, double hi) {
    const std::uint64_t k = boundedDraw(rng, kTwo53 + 1);
    if (k == kTwo53) return hi;
    const double delta = hi - lo;
    const double unit = static_cast<double>(k) * kInvTwo53;
    const double scaled = delta * unit;
    return scaled + lo;
}

double halfOpenDraw(SplitMix64& rng, double lo, double hi) {
    const double delta = hi - lo;
    for (;;) {
        const double unit = static_cast<double>(rng.next() & (kTwo53 - 1)) * kInvTwo53;
        const double scaled = delta * unit;
        const double x = scaled + lo;
        if (x != hi) return x;
    }
}

float rangeDrawFloat(SplitMix64& rng, double lo, double hi) { return static_cast<float>(rangeDraw(rng, lo, hi)); }

double unitDraw(SplitMix64& rng) { return static_cast<double>(rng.next() >> 11) * kInvTwo53; }

std::int64_t intRangeDraw(SplitMix64& rng, std::int64_t a, std::int64_t b) {
    const auto delta = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    // a = INT64_MIN and b = INT64_MAX would make delta + 1 wrap to 0, so the full range returns
    // one raw value instead.
    if (delta == UINT64_MAX) return static_cast<std::int64_t>(rng.next());
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + boundedDraw(rng, delta + 1));
}

std::int64_t intRangeDrawHalfOpen(SplitMix64& rng, std::int64_t a, std::int64_t b) {
    const auto delta = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + boundedDraw(rng, delta));
}

bool boolDraw(SplitMix64& rng) { return ((rng.next() >> 17) & 1) == 0; }

std::uint64_t tapSeed(double birth) {
    const double ms = birth * 1000.0;
    // 2^64 as a double; anything at or above it cannot be converted either.
    if (!std::isfinite(ms) || ms < 0 || ms >= 18446744073709551616.0) return 0;
    // Truncated toward zero, then masked: a birth of 1.5 gives 1500 ms and a seed of 1500.
    return static_cast<std::uint64_t>(ms) & 0xFFFFFFULL;
}

}  // namespace quelm
