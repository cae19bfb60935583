#pragma once

namespace quelm {

// Timing curves of the interface's animations, as cubic Béziers from (0,0) to (1,1).
enum class Curve { linear, easeIn, easeOut, easeInOut };

// Progress of the curve at time fraction x in 0...1 (clamped).
double ease(Curve curve, double x);

// A value animating from `from` to `to`, starting at `start` (clock seconds) for `duration`.
// A new animation starts from the value shown at that moment.
struct Animation {
    double from = 0;
    double to = 0;
    double start = 0;
    double duration = 0;
    Curve curve = Curve::linear;

    double valueAt(double now) const;
    bool finishedAt(double now) const { return now >= start + duration; }
    static Animation constant(double value) { return {value, value, 0, 0, Curve::linear}; }
};

}  // namespace quelm
