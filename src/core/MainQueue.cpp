#include "core/MainQueue.h"

#include <algorithm>
#include <utility>

namespace quelm {

void ManualMainQueue::after(double delaySeconds, std::function<void()> block) {
    tasks_.push_back({clock_.now() + std::max(0.0, delaySeconds), nextOrder_++, std::move(block)});
}

void ManualMainQueue::advance(double seconds) {
    const double end = clock_.now() + seconds;
    for (;;) {
        auto earliest = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        if (earliest == tasks_.end() || earliest->due > end) break;
        Task task = std::move(*earliest);
        tasks_.erase(earliest);
        if (task.due > clock_.now()) clock_.set(task.due);
        task.block();
    }
    if (end > clock_.now()) clock_.set(end);
}

}  // namespace quelm
