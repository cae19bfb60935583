// The chore thread that loads the OpenGL driver ahead, when memory runs out on it: at whichever of its
// allocations, it gives up quietly, and the context is made when it is needed.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "../../canvas/allocations/FailingAllocations.h"
#include "diorama/GlContext.h"
#include "diorama/WindowPriority.h"

namespace quelm::diorama {
namespace {

using testing::FailingAllocations;

std::optional<FailingAllocations> gFailing;
long gCountedAtDriver = -1;  // the allocations made before the driver was first called

}  // namespace
}  // namespace quelm::diorama

// The driver's first call. Allocations succeed from here on: the driver does not recover from every one
// that fails (its own locks are left held), which is why it is never called short of memory.
extern "C" const char* eglQueryString(EGLDisplay display, EGLint name) {
    using Query = const char* (*)(EGLDisplay, EGLint);
    if (quelm::diorama::gFailing) {
        quelm::diorama::gCountedAtDriver = quelm::testing::allocationsCounted();
        quelm::diorama::gFailing.reset();
    }
    static const auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "eglQueryString"));
    return real(display, name);
}

namespace quelm::diorama {
namespace {

// Loads the driver ahead with the chore thread's allocation after the first `succeeding` failing, and
// waits for it. Whether that allocation was asked for: none past the last of the path.
bool loadAheadFailingAfter(long succeeding) {
    unsetenv("LP_NUM_THREADS");  // the thread probe is part of the path
    std::atomic<bool> go{false};
    if (!window_priority::start()) std::exit(20);
    window_priority::post([&] {
        while (!go) std::this_thread::sleep_for(std::chrono::microseconds(100));
        testing::countAllocations(true);
        gFailing.emplace(succeeding, FailingAllocations::Only::onceOnThisThread);
    });
    GlContext::loadDriverAhead();
    go = true;
    window_priority::wait();
    const long counted = gFailing ? testing::allocationsCounted() : gCountedAtDriver;
    gFailing.reset();
    testing::countAllocations(false);
    return counted > succeeding;
}

// How a child process that runs `body` ends: its exit code, or 128 and the signal that ended it.
template <typename Body>
int inChild(Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kSurvived = 10, kPathDone = 0;

// Each allocation of the chore before the driver is called (the thread probe, the list of displays) fails
// in turn, each in a process of its own: the app goes on, and the context is made when it is needed.
TEST(DriverLoadedAhead, AtEachAllocationOnTheChoreThreadTheAppGoesOnAndTheContextIsMade) {
    long succeeding = 0;
    for (int ended = kSurvived; ended == kSurvived && succeeding < 10'000; ++succeeding) {
        ended = inChild([succeeding] {
            const bool failed = loadAheadFailingAfter(succeeding);
            const std::shared_ptr<GlContext> context = GlContext::shared();
            if (!context || !context->makeCurrent()) return 1;
            return failed ? kSurvived : kPathDone;
        });
        ASSERT_TRUE(ended == kSurvived || ended == kPathDone) << "allocation " << succeeding + 1 << ": " << ended;
    }
    EXPECT_GT(succeeding, 1);  // some allocation failed
}

}  // namespace
}  // namespace quelm::diorama
