#pragma once

#include <ctime>

namespace quelm {

// CPU time used so far by the whole process, every thread of it, in seconds.
inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace quelm
