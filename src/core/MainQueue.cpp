#include "core/MainQueue.h"

#include <algorithm>
#include <utility>

namespace quelm {

void ManualMainQueue::after(double delaySeconds, std::function<void()> block) {
    std::lock_guard lock(mutex_);
    tasks_.push_back({clock_.now() + std::max(0.0, delaySeconds), nextOrder_++, std::move(block)});
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void ManualMainQueue::advance(double seconds) {
    std::unique_lock lock(mutex_);
    const double end = clock_.now() + seconds;
    for (;;) {
        auto earliest = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        if (earliest == tasks_.end() || earliest->due > end) break;
        Task task = std::move(*earliest);
        tasks_.erase(earliest);
        if (task.due > clock_.now()) clock_.set(task.due);
        // Unlocked while the block runs: it may schedule more work.
        lock.unlock();
        task.block();
        lock.lock();
    }
    if (end > clock_.now()) clock_.set(end);
}

}  // namespace quelm
