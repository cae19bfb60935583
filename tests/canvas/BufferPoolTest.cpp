// The pool of pixel buffers: what it keeps while a window is dragged larger, and that freed memory goes
// back to the system off the thread that gave it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "canvas/engine/RenderTarget.h"

namespace {

std::atomic<int> gTrims{0};
std::atomic<bool> gTrimmedOnTestThread{false};
thread_local bool tOnTestThread = false;

}  // namespace

// Every trim of the program comes here first: counted, and noted if it ran on a test's own thread.
extern "C" int malloc_trim(std::size_t pad) {
    using Trim = int (*)(std::size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    gTrims.fetch_add(1);
    if (tOnTestThread) gTrimmedOnTestThread = true;
    return real ? real(pad) : 0;
}

namespace quelm {
namespace {

using detail::BufferPool;
using detail::PixelStore;

// The floats of a window's frame at w x h pixels.
std::size_t frameFloats(int w, int h) { return std::size_t(w) * std::size_t(h) * 4; }

// A window dragged larger in 8-pixel steps: at each size its frame takes a buffer and gives back the one of
// the size before, which nothing takes again. What the pool keeps stays within a few frames.
TEST(BufferPool, AWindowDraggedLargerLeavesAFewFramesFree) {
    BufferPool pool;
    PixelStore frame = pool.take(frameFloats(1600, 900));
    std::size_t mostFree = 0;
    for (int w = 1608, h = 908; w <= 2560; w += 8, h = std::min(h + 8, 1440)) {
        PixelStore next = pool.take(frameFloats(w, h));
        pool.give(std::move(frame));
        frame = std::move(next);
        mostFree = std::max(mostFree, pool.freeBytes());
    }
    const std::size_t largest = frameFloats(2560, 1440) * sizeof(float);
    EXPECT_LE(mostFree, BufferPool::kLargestKept * largest);
    EXPECT_GT(mostFree, 0u);  // a frame given back is still kept for the next
}

// Once a window has settled at a new size, what drawing gave back and has not taken again goes.
TEST(BufferPool, IdleBuffersAreLetGoOfWhenAsked) {
    BufferPool pool;
    for (std::size_t floats : {frameFloats(1024, 768), frameFloats(1032, 776)}) pool.give(pool.take(floats));
    ASSERT_GT(pool.freeBytes(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    pool.dropIdle(std::chrono::milliseconds(200));
    EXPECT_EQ(pool.freeBytes(), 0u);
}

// Giving buffers back never trims the heap on the giver's thread (the window's, which would wait for the
// allocator's locks); the trimmer answers a burst of asks with fewer trims.
TEST(BufferPool, GivingBackTrimsTheHeapOnAThreadOfItsOwn) {
    detail::waitForHeapTrims();
    tOnTestThread = true;
    gTrimmedOnTestThread = false;
    const int before = gTrims;
    constexpr int kAsks = 40;
    {
        BufferPool pool;
        std::vector<PixelStore> stores;
        for (std::size_t i = 0; i < BufferPool::kMaxFree + kAsks; ++i) stores.push_back(pool.take(1000 + i));
        for (PixelStore& store : stores) pool.give(std::move(store));  // the last ones push others out
    }
    detail::waitForHeapTrims();
    tOnTestThread = false;
    EXPECT_FALSE(gTrimmedOnTestThread);
    EXPECT_GE(gTrims - before, 1);
    EXPECT_LT(gTrims - before, kAsks);
}

// A test that waits for the trims asked so far is answered while another thread keeps asking for more.
TEST(BufferPool, WaitingForTrimsEndsWhileAnotherThreadKeepsAsking) {
    const BufferPool pool;  // starts the trimmer
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop) {
            detail::trimHeapSoon();
            std::this_thread::yield();
        }
    });
    const auto waited = std::make_shared<std::atomic<bool>>(false);  // outlives a waiter that never returns
    std::thread waiter([waited] {
        detail::waitForHeapTrims();
        *waited = true;
    });
    for (int i = 0; i < 6000 && !*waited; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    asker.join();
    EXPECT_TRUE(*waited);
    if (*waited) {
        waiter.join();
    } else {
        waiter.detach();  // it would wait for good
    }
}

}  // namespace
}  // namespace quelm
