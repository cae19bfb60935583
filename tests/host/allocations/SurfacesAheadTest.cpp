// The thread that makes a window's surfaces ahead when memory runs out on it: the application runs on,
// and the surfaces are made at the next order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../../canvas/allocations/FailingAllocations.h"
#include "canvas/Surface.h"
#include "host/SurfacesAhead.h"

namespace quelm {
namespace {

using testing::FailingAllocations;

// Waits, without allocating, until `done` holds or a minute has passed.
template <typename Done>
bool within(Done done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SurfacesAhead, AnAllocationThatFailsOnItsThreadEndsNothingAndTheNextOrderIsMade) {
    EXPECT_EXIT(
        {
            SurfacesAhead ahead;
            {
                const FailingAllocations failing = FailingAllocations::onOtherThreads();
                ahead.order(1920, 1080, 1, 2);
                if (!within([&] { return ahead.failed(); })) std::exit(2);
            }
            if (ahead.take(1920, 1080, 1) || ahead.ordered()) std::exit(3);
            ahead.order(1920, 1080, 1, 2);  // the next change of scene
            if (ahead.failed()) std::exit(4);
            std::unique_ptr<Surface> made;
            if (!within([&] { return (made = ahead.take(1920, 1080, 1)) != nullptr; })) std::exit(5);
            std::exit(made->width() == 1920 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

// At whichever of the thread's allocations memory runs out (making a surface, or keeping it among those
// made), the order is given up and the next one is made; past the last of them, the order is made whole.
TEST(SurfacesAhead, AtEachAllocationOnItsThreadTheOrderIsMadeOrGivenUp) {
    EXPECT_EXIT(
        {
            for (long succeeding = 0; succeeding < 10'000; ++succeeding) {
                SurfacesAhead ahead;
                // Let go of once allocations succeed again.
                std::unique_ptr<Surface> first;
                std::unique_ptr<Surface> second;
                {
                    const FailingAllocations failing = FailingAllocations::onOtherThreads(succeeding);
                    ahead.order(64, 48, 1, 2);
                    const bool settled = within([&] {
                        if (!first) first = ahead.take(64, 48, 1);
                        if (first && !second) second = ahead.take(64, 48, 1);
                        return ahead.failed() || second;
                    });
                    if (!settled) std::exit(2);
                }
                if (!ahead.failed()) std::exit(0);  // made whole: no allocation of the path failed
                ahead.order(64, 48, 1, 1);
                if (!within([&] { return ahead.take(64, 48, 1) != nullptr; })) std::exit(3);
            }
            std::exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quelm
