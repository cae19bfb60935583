#include "core/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quelm {

void ManualMainQueue::after(double delaySeconds, std::function<void()> block) {
    const double now = clock_.now();
    double due = now + std::max(0.0, delaySeconds);
    // So late on the clock that the delay is lost in rounding: the block still comes after this
    // moment, or a block that schedules itself again would run forever without the clock moving.
    if (delaySeconds > 0 && !(due > now)) due = std::nextafter(now, std::numeric_limits<double>::infinity());
    tasks_.push_back({due, nextOrder_++, std::move(block)});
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
