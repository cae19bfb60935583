#pragma once

#include <cstddef>

namespace quelm::detail {

// The background a scene is composed over, in premultiplied linear light.
struct ComposeBackground {
    float alpha;
    float linear[3];
};

// Composes pixels over the background eight at a time from the start of `count`, as the four-pixel
// baseline does it, lane for lane, while each eight are partly covered (0 < a, a != 1) with colours
// within the curves' range (0..1); returns how many it composed, a multiple of eight (the rest is
// left as it was). In place (d == s) too. For processors with AVX2 (see Cpu.h).
std::size_t composeRunAvx2(const float* s, float* d, std::size_t count, const ComposeBackground& b);
// The same sixteen at a time, for processors with AVX-512; returns a multiple of sixteen.
std::size_t composeRunAvx512(const float* s, float* d, std::size_t count, const ComposeBackground& b);
// How many pixels from the start of `count` are opaque (alpha exactly 1), sixteen at a time: the
// compose leaves them as they are. A multiple of sixteen. For processors with AVX-512.
std::size_t opaqueRunAvx512(const float* s, std::size_t count);

}  // namespace quelm::detail
