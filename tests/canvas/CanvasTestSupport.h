#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "canvas/Surface.h"

namespace quelm::testing {

// The surface as a PNG file at `path`, to look at; false where it could not be written.
inline bool writePngFile(const Surface& s, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = writePng(s, file);
    return std::fclose(file) == 0 && written;
}

// Sum of one channel (0..3) over the whole surface.
inline double channelSum(const Surface& s, int channel = 3) {
    const float* p = s.pixels();
    double sum = 0;
    for (long i = 0; i < long(s.width()) * s.height(); ++i) sum += p[i * 4 + channel];
    return sum;
}

// How many floats of two surfaces of one size differ (-0 and 0 alike): 0 for the same picture.
inline long differingFloats(const Surface& a, const Surface& b) {
    const float *p = a.pixels(), *q = b.pixels();
    long differ = 0;
    for (long i = 0; i < long(a.width()) * a.height() * 4; ++i) differ += p[i] != q[i];
    return differ;
}

// The largest difference of any float of two surfaces of one size.
inline float largestDifference(const Surface& a, const Surface& b) {
    const float *p = a.pixels(), *q = b.pixels();
    float worst = 0;
    for (long i = 0; i < long(a.width()) * a.height() * 4; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
    return worst;
}

// A five-pointed star drawn in one stroke: its centre winds twice.
inline Path pentagram(Point centre, double radius) {
    Path star;
    for (int k = 0; k < 5; ++k) {
        const double a = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
        const Point q{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
        k ? star.line(q) : star.move(q);
    }
    star.closeSubpath();
    return star;
}

}  // namespace quelm::testing
