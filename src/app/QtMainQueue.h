#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QTimer>

#include "core/Clock.h"
#include "core/MainQueue.h"

namespace quelm {

// Deferred one-shot blocks on the Qt event loop: due in order of their time, ties in the order
// they were scheduled, delays measured on the monotonic clock.
class QtMainQueue final : public QObject, public MainQueue {
public:
    explicit QtMainQueue(const Clock& clock);

    void after(double delaySeconds, std::function<void()> block) override;

private:
    void runDue();
    void arm();

    struct Task {
        double due;
        std::uint64_t order;
        std::function<void()> block;
    };
    const Clock& clock_;
    std::vector<Task> tasks_;
    std::uint64_t nextOrder_ = 0;
    QTimer timer_;
};

}  // namespace quelm
