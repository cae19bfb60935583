/*
 * Decides whether each press extends the current multi-click or starts a new sequence.
 */
#include "host/ClickCounter.h"

#include <cmath>

namespace quelm {

int ClickCounter::press(Point p, double t) {
    // A fourth quick press starts again at one, because only counts one and two continue.
    const bool continues = count_ > 0 && count_ < 3 && t - lastTime_ <= interval_ &&
                           std::hypot(p.x - lastPoint_.x, p.y - lastPoint_.y) <= distance_;
    if (continues) {
        ++count_;
    } else {
        count_ = 1;
        ++sequence_;
    }
    lastTime_ = t;
    lastPoint_ = p;
    return count_;
}

}  // namespace quelm
