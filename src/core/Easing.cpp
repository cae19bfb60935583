#include "core/Easing.h"

#include <algorithm>
#include <cmath>

namespace quelm {

namespace {

// x(s) and y(s) of a cubic Bézier with end points (0,0) and (1,1) and inner control points
// (x1,y1), (x2,y2); solve x(s) = x for s by Newton's method with bisection as the safety net.
double bezier(double a1, double a2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a1 + 3 * u * s * s * a2 + s * s * s;
}

double bezierSlope(double a1, double a2, double s) {
    const double u = 1 - s;
    return 3 * u * u * a1 + 6 * u * s * (a2 - a1) + 3 * s * s * (1 - a2);
}

double cubic(double x1, double y1, double x2, double y2, double x) {
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(x1, x2, s) - x;
        if (std::abs(err) < 1e-9) return bezier(y1, y2, s);
        const double slope = bezierSlope(x1, x2, s);
        if (std::abs(slope) < 1e-9) break;
        s -= err / slope;
    }
    double lo = 0, hi = 1;
    s = x;
    for (int i = 0; i < 60; ++i) {
        const double v = bezier(x1, x2, s);
        if (std::abs(v - x) < 1e-12) break;
        (v < x ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(y1, y2, s);
}

}  // namespace

double ease(Curve curve, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (curve) {
        case Curve::linear: return x;
        case Curve::easeIn: return cubic(0.42, 0, 1, 1, x);
        case Curve::easeOut: return cubic(0, 0, 0.58, 1, x);
        case Curve::easeInOut: return cubic(0.42, 0, 0.58, 1, x);
    }
    return x;
}

double Animation::valueAt(double now) const {
    if (duration <= 0 || now >= start + duration) return to;
    if (now <= start) return from;
    return from + (to - from) * ease(curve, (now - start) / duration);
}

}  // namespace quelm
