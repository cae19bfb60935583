#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Clock.h"

namespace quelm {

// One-shot deferred work on the main thread. Blocks run once, in order of their due time (ties in
// order of scheduling), and are never cancelled.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void after(double delaySeconds, std::function<void()> block) = 0;
};

// A queue in virtual time for tests and tools: nothing runs until `advance` moves its clock.
class ManualMainQueue final : public MainQueue {
public:
    explicit ManualMainQueue(ManualClock& clock) : clock_(clock) {}

    void after(double delaySeconds, std::function<void()> block) override;

    // Moves the clock forward by `seconds`, stopping at each due block to run it with the clock
    // showing its due time. Blocks scheduled while advancing run too if they fall due in time.
    void advance(double seconds);
    // Runs what is due now without moving the clock.
    void runDue() { advance(0); }

    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        double due;
        std::uint64_t order;
        std::function<void()> block;
    };

    ManualClock& clock_;
    std::vector<Task> tasks_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace quelm
