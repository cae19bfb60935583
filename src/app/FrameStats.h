#pragma once

#include <optional>
#include <string>

namespace quelm {

// What a window's frames cost, summed over a few seconds at a time: frames a second, the longest
// gap between two frames, the longest frame to compose, and the process's CPU time per frame.
// Turned on by QUELM_STATS=1 (see README.md).
class FrameStats {
public:
    explicit FrameStats(double period = 5) : period_(period) {}

    // Whether QUELM_STATS asks for the figures.
    static bool requested();

    // A frame was shown at `now` (seconds) after `composeMs` of composing, with the process's CPU
    // time at `cpuSeconds`. Returns the report line once a period has passed since the last one.
    std::optional<std::string> frameShown(double now, double composeMs, double cpuSeconds);

private:
    double period_;
    bool started_ = false;
    double periodStart_ = 0, cpuStart_ = 0, lastFrame_ = 0;
    int frames_ = 0;
    double longestGap_ = 0, slowestCompose_ = 0;
};

}  // namespace quelm
