/*
 * Reads the system wall clock as fractional seconds and shifts it from the Unix epoch to the epoch
 * the constant names.
 */
#include "host/ReferenceDateClock.h"

#include <chrono>

namespace quelm {

double ReferenceDateClock::now() const {
    constexpr double kSecondsFrom1970To2001 = 978307200;
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since1970).count() - kSecondsFrom1970To2001;
}

}  // namespace quelm
