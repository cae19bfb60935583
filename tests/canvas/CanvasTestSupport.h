#pragma once

#include "canvas/Surface.h"

namespace quelm::testing {

// Sum of one channel (0..3) over the whole surface.
inline double channelSum(const Surface& s, int channel = 3) {
    const float* p = s.pixels();
    double sum = 0;
    for (long i = 0; i < long(s.width()) * s.height(); ++i) sum += p[i * 4 + channel];
    return sum;
}

}  // namespace quelm::testing
