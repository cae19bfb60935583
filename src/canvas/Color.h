#pragma once

namespace quelm {

// An sRGB colour with a separate opacity, not premultiplied. Components may lie outside 0..1
// (extended range); they are kept as they are through every blend until the final 8-bit encode.
struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    static Color rgb(double r, double g, double b, double opacity = 1);                      // opacity clamped to 0..1
    static Color hsb(double hue, double saturation, double brightness, double opacity = 1);  // hue wraps
    static Color grey(double white, double opacity = 1);
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }

    Color opacity(double o) const;  // multiplies alpha by clamp(o, 0, 1)

    friend bool operator==(const Color&, const Color&) = default;
};

// A premultiplied colour, the form every pixel of a canvas holds.
struct PremulColor {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

PremulColor premultiplied(Color c);

}  // namespace quelm
