// The diorama thread's chores on a thread of the window's priority: run in turn, off the thread that
// posts them, and waited for; the driver loaded there ahead of the context.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "diorama/GlContext.h"
#include "diorama/WindowPriority.h"

namespace quelm::diorama {
namespace {

TEST(WindowPriority, ChoresRunInTurnOffTheCallersThreadAndAreWaitedFor) {
    window_priority::start();
    window_priority::start();  // once a process
    std::vector<int> done;     // the chores' own until wait() returns
    std::thread::id ranOn;
    for (int k = 0; k < 3; ++k) {
        window_priority::post([&, k] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // still under way when waited for
            done.push_back(k);
            ranOn = std::this_thread::get_id();
        });
    }
    window_priority::wait();
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(WindowPriority, AContextIsMadeOnceTheDriverLoadedAheadHasLoaded) {
    GlContext::loadDriverAhead();
    GlContext::loadDriverAhead();  // once a process
    const std::shared_ptr<GlContext> context = GlContext::shared();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->makeCurrent());
}

}  // namespace
}  // namespace quelm::diorama
