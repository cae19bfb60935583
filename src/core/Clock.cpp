/*
 * Gives steady-clock seconds from an unspecified epoch, and one process-wide RealClock built on
 * first use.
 */
#include "core/Clock.h"

#include <chrono>

namespace quelm {

double RealClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RealClock& RealClock::shared() {
    static RealClock clock;
    return clock;
}

}  // namespace quelm
