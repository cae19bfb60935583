/*
 * Builds gradients and the shadings that carry them. A Gradient keeps up to maxStops colours, each
 * with a location in 0...1: the list constructors spread them evenly, while stops() takes given
 * locations and makes them usable. Shading's linear and radial factories record a kind, a copy of
 * the gradient and the geometry.
 */
#include "canvas/Shading.h"

#include <algorithm>
#include <cmath>

namespace quelm {

Gradient::Gradient(std::initializer_list<Color> list) : Gradient(std::span<const Color>(list.begin(), list.size())) {}

Gradient::Gradient(std::span<const Color> list) {
    count = int(std::min<std::size_t>(list.size(), maxStops));
    for (int i = 0; i < count; ++i) {
        colors[i] = list[i];
        // Evenly spaced: three colours sit at 0, 0.5 and 1. A single colour sits at 0, which also
        // avoids dividing by zero.
        locations[i] = count == 1 ? 0 : double(i) / (count - 1);
    }
}

Gradient Gradient::stops(std::initializer_list<std::pair<Color, double>> list) {
    return stops(std::span<const std::pair<Color, double>>(list.begin(), list.size()));
}

Gradient Gradient::stops(std::span<const std::pair<Color, double>> list) {
    Gradient g;
    g.count = int(std::min<std::size_t>(list.size(), maxStops));
    for (int i = 0; i < g.count; ++i) {
        g.colors[i] = list[i].first;
        // A NaN or infinite location becomes 0; others are clamped, so 1.4 becomes 1 and -0.2
        // becomes 0.
        const double loc = std::isfinite(list[i].second) ? std::clamp(list[i].second, 0.0, 1.0) : 0.0;
        // Locations never go backwards: a stop given out of order sits on the one before it.
        g.locations[i] = i > 0 ? std::max(loc, g.locations[i - 1]) : loc;
    }
    return g;
}

const Gradient& Shading::gradient() const {
    static const Gradient none;
    // A shading without a gradient returns one shared, default-constructed Gradient rather than
    // failing.
    return gradient_ ? *gradient_ : none;
}

Shading Shading::linear(const Gradient& g, Point start, Point end) {
    Shading s;
    s.kind_ = Kind::linear;
    s.gradient_ = g;
    s.start_ = start;
    s.end_ = end;
    return s;
}

Shading Shading::radial(const Gradient& g, Point center, double startRadius, double endRadius) {
    Shading s;
    s.kind_ = Kind::radial;
    s.gradient_ = g;
    s.start_ = center;
    // Both ends sit at the centre; only the radii differ.
    s.end_ = center;
    s.startRadius_ = startRadius;
    s.endRadius_ = endRadius;
    return s;
}

}  // namespace quelm
