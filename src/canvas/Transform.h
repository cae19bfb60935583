#pragma once

#include "core/Geometry.h"

namespace quelm {

// An affine map: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static Transform identity() { return {}; }
    static Transform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform rotation(double radians);

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Point applyToVector(Point v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }

    // This map after `inner`: the result maps p to apply(inner.apply(p)).
    Transform concatenating(const Transform& inner) const;
    // Translate / rotate / scale first, then this map (local-space edits, as a context applies them).
    Transform translated(double dx, double dy) const { return concatenating(translation(dx, dy)); }
    Transform rotated(double radians) const { return concatenating(rotation(radians)); }
    Transform scaled(double sx, double sy) const { return concatenating(scale(sx, sy)); }

    double determinant() const { return a * d - b * c; }
    bool isInvertible() const;
    Transform inverted() const;  // identity when not invertible
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // True when the map keeps axis-aligned rectangles axis-aligned (no rotation or shear).
    bool isAxisAligned() const { return b == 0 && c == 0; }
    // The largest factor by which the map stretches a length (used for curve flattening).
    double maxScale() const;

    // The bounding box of a rectangle after mapping.
    Rect mapRect(Rect r) const;

    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace quelm
