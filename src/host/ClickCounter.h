#pragma once

#include <cstdint>

#include "core/Geometry.h"

namespace quelm {

// Counts the presses of one multi-click: a press continues the click when it comes within the
// platform's interval and distance of the one before, up to a triple click. Each new click starts
// a new sequence, so a deferred two-click action can tell whether a third press came.
class ClickCounter {
public:
    void setLimits(double interval, double distance) {
        interval_ = interval;
        distance_ = distance;
    }
    double interval() const { return interval_; }

    // Records a press at time `t`; returns the click count it makes.
    int press(Point p, double t);

    int count() const { return count_; }
    std::uint64_t sequence() const { return sequence_; }

private:
    double interval_ = 0.4;
    double distance_ = 5;
    double lastTime_ = -1e9;
    Point lastPoint_;
    int count_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace quelm
