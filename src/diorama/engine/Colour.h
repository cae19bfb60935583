#pragma once

// Renderer internals (not for scenes): the colour curves the programs use, worked on the processor.

#include <algorithm>
#include <cmath>

#include "diorama/Math.h"
#include "diorama/Renderer.h"

namespace quelm::diorama {

inline Vec3 linear(Rgb c) { return {srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b)}; }
inline float luminance(Vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

// The shaders' sRGB curve (`encoded`, without its dither), the same approximation.
inline float encodedComponent(float x) {
    if (x < 0.0031308f) return x * 12.92f;
    const float s1 = std::sqrt(x), s2 = std::sqrt(s1), s3 = std::sqrt(s2);
    return 0.662002687f * s1 + 0.684122060f * s2 - 0.323583601f * s3 - 0.0225411470f * x;
}

// The shaders' tone curve (`present`, without its dither), for the colour the view is cleared to.
inline Vec3 presented(Vec3 c) {
    const float peak = std::max({c.x, c.y, c.z});
    return peak > 1e-6f ? c * ((1 - std::exp(-peak)) / peak) : c;
}

}  // namespace quelm::diorama
