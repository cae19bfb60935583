#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "canvas/Color.h"
#include "core/Geometry.h"

namespace quelm {

// Up to eight colour stops. Stops are evenly spaced unless locations are given. Colours are
// interpolated premultiplied, so a stop to clear fades without darkening.
struct Gradient {
    static constexpr int maxStops = 8;

    std::array<Color, maxStops> colors{};
    std::array<double, maxStops> locations{};
    int count = 0;

    Gradient() = default;
    Gradient(std::initializer_list<Color> colors);
    explicit Gradient(std::span<const Color> colors);
    static Gradient stops(std::initializer_list<std::pair<Color, double>> colorAndLocation);
    static Gradient stops(std::span<const std::pair<Color, double>> colorAndLocation);
};

// What a fill or a stroke paints with: a colour, or a gradient padded at both ends.
class Shading {
public:
    enum class Kind { color, linear, radial };

    Shading(Color c) : color_(c) {}  // NOLINT: implicit on purpose, ctx.fill(path, Color::rgb(...))
    static Shading color(Color c) { return Shading(c); }
    static Shading linear(const Gradient& g, Point start, Point end);
    // Concentric circles around `center`: t = 0 at startRadius, t = 1 at endRadius.
    static Shading radial(const Gradient& g, Point center, double startRadius, double endRadius);

    Kind kind() const { return kind_; }
    Color solidColor() const { return color_; }
    const Gradient& gradient() const;       // no stops for a colour
    Point start() const { return start_; }  // linear start, or radial centre
    Point end() const { return end_; }
    double startRadius() const { return startRadius_; }
    double endRadius() const { return endRadius_; }

private:
    Shading() = default;

    Kind kind_ = Kind::color;
    Color color_{};
    // Gradients only: a colour, made for nearly every draw, then costs no zeroing of unused stops.
    std::optional<Gradient> gradient_;
    Point start_{};
    Point end_{};
    double startRadius_ = 0;
    double endRadius_ = 0;
};

}  // namespace quelm
