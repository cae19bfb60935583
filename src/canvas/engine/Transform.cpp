/*
 * Affine 2D transform arithmetic, with a, b, c, d as the linear part and tx, ty as the
 * translation; inversion and maxScale build on determinant(). concatenating(m) maps a point
 * through m first, then through this transform.
 */
#include "canvas/Transform.h"

#include <algorithm>
#include <cmath>

namespace quelm {

Transform Transform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

Transform Transform::concatenating(const Transform& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b,        a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
}

bool Transform::isInvertible() const {
    const double det = determinant();
    return std::isfinite(det) && det != 0 && std::isfinite(tx) && std::isfinite(ty);
}

Transform Transform::inverted() const {
    // A singular or non-finite transform yields a default-constructed transform rather than
    // infinities.
    if (!isInvertible()) return {};
    const double inv = 1 / determinant();
    const double ia = d * inv, ib = -b * inv, ic = -c * inv, id = a * inv;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

double Transform::maxScale() const {
    // The largest singular value of the linear part.
    const double s = a * a + b * b + c * c + d * d;
    const double det = determinant();
    const double disc = std::sqrt(std::max(0.0, s * s / 4 - det * det));
    return std::sqrt(std::max(0.0, s / 2 + disc));
}

Rect Transform::mapRect(Rect r) const {
    const Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                        apply({r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    // The result bounds all four mapped corners, since under rotation or skew any corner may be
    // the extreme.
    for (const Point& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace quelm
