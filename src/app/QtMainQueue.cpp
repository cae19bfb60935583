/*
 * Keeps deferred blocks in a list, with one single-shot timer armed for the earliest; each timeout
 * runs every task now due, then arms the timer again.
 */
#include "app/QtMainQueue.h"

#include <algorithm>
#include <cmath>

namespace quelm {

QtMainQueue::QtMainQueue(const Clock& clock) : clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { runDue(); });
}

void QtMainQueue::after(double delaySeconds, std::function<void()> block) {
    // Negative delays count as zero.
    tasks_.push_back({clock_.now() + std::max(0.0, delaySeconds), nextOrder_++, std::move(block)});
    arm();
}

void QtMainQueue::runDue() {
    for (;;) {
        auto earliest = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        if (earliest == tasks_.end() || earliest->due > clock_.now()) break;
        // Taken out of the list before it runs, so a block that calls after() cannot invalidate
        // the iterator or be run twice.
        Task task = std::move(*earliest);
        tasks_.erase(earliest);
        task.block();
    }
    arm();
}

void QtMainQueue::arm() {
    if (tasks_.empty()) {
        timer_.stop();
        return;
    }
    const double due =
        std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) { return a.due < b.due; })->due;
    // Rounded up so the timer never fires early: a task 2.3 ms ahead waits 3 ms.
    const double ms = std::max(0.0, std::ceil((due - clock_.now()) * 1000));
    timer_.start(static_cast<int>(std::min(ms, 1e9)));
}

}  // namespace quelm
