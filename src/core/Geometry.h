#pragma once

#include <cmath>

#include <algorithm>

namespace quelm {

// Points and sizes are in points; the origin is the top-left corner and y grows downwards.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The whole pixels a size in points covers at a device pixel ratio: rounded, at least one each way.
struct PixelSize {
    int width = 1;
    int height = 1;
};
inline PixelSize pixelSize(Size points, double scale) {
    return {std::max(1, static_cast<int>(std::lround(points.width * scale))),
            std::max(1, static_cast<int>(std::lround(points.height * scale)))};
}

}  // namespace quelm
