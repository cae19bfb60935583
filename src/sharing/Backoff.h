#pragma once

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

namespace quelm::sharing {

// Tries again what the system refused (no descriptor or no memory free), after a delay that doubles
// with each refusal up to kLastDelay: what keeps failing costs no busy loop, and what may succeed now
// is tried again soon.
class Backoff {
public:
    static constexpr std::chrono::milliseconds kFirstDelay{50}, kLastDelay{1000};

    explicit Backoff(std::function<void()> retry) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(retry));
    }
    Backoff(const Backoff&) = delete;
    Backoff& operator=(const Backoff&) = delete;

    // Tries again after the current delay, which then doubles; nothing more while a try is due.
    void failed() {
        if (timer_.isActive()) return;
        timer_.start(delay_);
        delay_ = std::min(delay_ * 2, kLastDelay);
    }
    // The next refusal waits the first delay again.
    void succeeded() { delay_ = kFirstDelay; }
    // No try is due any more, and the next refusal waits the first delay.
    void cancel() {
        timer_.stop();
        delay_ = kFirstDelay;
    }
    bool isDue() const { return timer_.isActive(); }

private:
    QTimer timer_;
    std::chrono::milliseconds delay_ = kFirstDelay;
};

}  // namespace quelm::sharing
