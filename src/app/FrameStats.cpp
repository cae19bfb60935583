/*
 * Turns a window's shown frames into one report line per period, each period starting at the frame
 * that closed the last, with QUELM_STATS deciding whether any is kept.
 */
#include "app/FrameStats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quelm {

bool FrameStats::requested() {
    const char* v = std::getenv("QUELM_STATS");
    // Unset, empty or "0" leaves the figures off; any other value turns them on.
    return v && *v && std::strcmp(v, "0") != 0;
}

std::optional<std::string> FrameStats::frameShown(double now, double composeMs, double cpuSeconds) {
    if (!started_) {  // the first frame opens the first period
        started_ = true;
        periodStart_ = lastFrame_ = now;
        cpuStart_ = cpuSeconds;
        return std::nullopt;
    }
    ++frames_;
    longestGap_ = std::max(longestGap_, now - lastFrame_);
    slowestCompose_ = std::max(slowestCompose_, composeMs);
    lastFrame_ = now;
    const double elapsed = now - periodStart_;
    // At a 5 s period and 60 frames a second, the report comes with about the 300th frame counted:
    // 300 / 5 gives 60.0 frames/s.
    if (elapsed < period_) return std::nullopt;
    const double cpu = cpuSeconds - cpuStart_;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%.1f frames/s, longest gap %.1f ms, slowest frame %.1f ms, CPU %.1f ms a frame (%.0f %% of a core)",
                  frames_ / elapsed, longestGap_ * 1000, slowestCompose_, cpu * 1000 / frames_, cpu / elapsed * 100);
    periodStart_ = now;
    cpuStart_ = cpuSeconds;
    frames_ = 0;
    longestGap_ = slowestCompose_ = 0;
    return std::string(line);
}

}  // namespace quelm
