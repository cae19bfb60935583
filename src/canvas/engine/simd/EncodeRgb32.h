#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm::detail {

// The window's 32-bit encode (encodeOverBlackRgb32), eight pixels at a time, for processors with
// AVX2 (see Cpu.h): `over` (or null) laid source-over each pixel first, then clamped, scaled by
// 255 and rounded as the baseline does it, lane for lane. Returns how many leading pixels it did
// (a multiple of eight); the caller does the rest.
std::size_t encodeRgb32Avx2(const float* pixels, const float* over, std::size_t count, std::uint32_t* out);
// As above, each pixel's colour times keep[i] instead of a shade laid over it.
std::size_t encodeScaledRgb32Avx2(const float* pixels, const float* keep, std::size_t count, std::uint32_t* out);
// Both sixteen pixels at a time, for processors with AVX-512; they return a multiple of sixteen.
std::size_t encodeRgb32Avx512(const float* pixels, const float* over, std::size_t count, std::uint32_t* out);
std::size_t encodeScaledRgb32Avx512(const float* pixels, const float* keep, std::size_t count, std::uint32_t* out);

}  // namespace quelm::detail
