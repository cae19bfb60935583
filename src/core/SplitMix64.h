#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelm {

// The seeded generator every scene draws its layout from. Seeding stores the seed unmixed.
struct SplitMix64 {
    std::uint64_t state;

    explicit constexpr SplitMix64(std::uint64_t seed) : state(seed) {}

    constexpr std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

// The draw forms. Each consumes the stream exactly as the layouts expect, so keep them bit-exact.

// Uniform integer in 0 ..< n (n >= 1): multiply-high with rejection of the biased low products.
std::uint64_t boundedDraw(SplitMix64& rng, std::uint64_t n);

// Real in the closed range lo...hi: k = boundedDraw(2^53 + 1); k == 2^53 gives hi exactly.
double rangeDraw(SplitMix64& rng, double lo, double hi);

// Real in the half-open range lo..<hi from the low 53 bits of one value, drawn again if it lands on hi.
double halfOpenDraw(SplitMix64& rng, double lo, double hi);

// Closed-range draw rounded to single precision, as the 3D layouts use their values.
float rangeDrawFloat(SplitMix64& rng, double lo, double hi);

// Top 53 bits over 2^53: a real in [0, 1) from exactly one value.
double unitDraw(SplitMix64& rng);

// Integer in the closed range a...b.
std::int64_t intRangeDraw(SplitMix64& rng, std::int64_t a, std::int64_t b);

// Integer in the half-open range a..<b (b > a).
std::int64_t intRangeDrawHalfOpen(SplitMix64& rng, std::int64_t a, std::int64_t b);

// The index of a random element of a list of `count` entries (count >= 1).
inline std::size_t pickIndex(SplitMix64& rng, std::size_t count) {
    return static_cast<std::size_t>(intRangeDrawHalfOpen(rng, 0, static_cast<std::int64_t>(count)));
}

template <typename T>
const T& pickElement(SplitMix64& rng, std::span<const T> items) {
    return items[pickIndex(rng, items.size())];
}

// A coin: true when bit 17 of one value is clear.
bool boolDraw(SplitMix64& rng);

// A layer's decorations are drawn from a fresh generator made from a fixed seed every frame.
constexpr SplitMix64 frameSeed(std::uint64_t seed) { return SplitMix64(seed); }

// The seed of a tap record: its birth in whole milliseconds, low 24 bits. A birth that is negative
// (the clock set back) or not finite counts as 0, so it never reaches the unsigned conversion.
std::uint64_t tapSeed(double birth);

}  // namespace quelm
