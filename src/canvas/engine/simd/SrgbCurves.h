#pragma once

#include <cmath>

// The sRGB transfer curves over 0..1 as polynomials, within 1e-5 of the exact curves (a fortieth of an
// 8-bit step): a few multiplies and adds where tables would need a look-up a value, which vectors
// cannot do. One value or eight, the float operations are the same, in the same order (no fused
// multiply-adds: the build sets -ffp-contract=off), so every path gives the same pixels.
namespace quelm::detail::srgb {

// Decode: v / 12.92 up to the knee; above it ((v + 0.055) / 1.055)^2.4 as a polynomial in u, the
// knee..1 range mapped onto -1..1.
inline constexpr float kDecodeKnee = 0.04045f, kDecodeSlope = float(1 / 12.92);
inline constexpr float kDecodeScale = 2.08431035f, kDecodeOffset = -1.08431035f;
inline constexpr float kDecode[7] = {0.233240902f,    0.466921061f,   0.272576869f,    0.0300854575f,
                                     -0.00367375556f, 0.00142183027f, -0.000575181388f};

// Encode: 12.92 l up to the knee; above it 1.055 l^(1/2.4) - 0.055, which is 1.055 t^(5/3) - 0.055 in
// t = l^(1/4), as a polynomial in u, the knee's t..1 mapped onto -1..1.
inline constexpr float kEncodeKnee = 0.0031308f, kEncodeSlope = 12.92f;
inline constexpr float kEncodeScale = 2.6196699f, kEncodeOffset = -1.6196699f;
inline constexpr float kEncode[6] = {0.418395638f,    0.487123698f,   0.100150466f,
                                     -0.00683715334f, 0.00167192623f, -0.000508678204f};

// The polynomials are evaluated in pairs of terms (c0 + c1 u) + u^2 (c2 + c3 u) + u^4 (...): half
// the dependent steps of Horner's rule, which is what bounds this work.

// v within 0..1.
inline float decode(float v) {
    const float u = v * kDecodeScale + kDecodeOffset, u2 = u * u, u4 = u2 * u2;
    const float lo = (kDecode[1] * u + kDecode[0]) + u2 * (kDecode[3] * u + kDecode[2]);
    const float hi = (kDecode[5] * u + kDecode[4]) + u2 * kDecode[6];
    return v <= kDecodeKnee ? v * kDecodeSlope : lo + u4 * hi;
}

// l within 0..1.
inline float encode(float l) {
    const float u = std::sqrt(std::sqrt(l)) * kEncodeScale + kEncodeOffset, u2 = u * u, u4 = u2 * u2;
    const float lo = (kEncode[1] * u + kEncode[0]) + u2 * (kEncode[3] * u + kEncode[2]);
    const float hi = kEncode[5] * u + kEncode[4];
    return l <= kEncodeKnee ? l * kEncodeSlope : lo + u4 * hi;
}

}  // namespace quelm::detail::srgb
