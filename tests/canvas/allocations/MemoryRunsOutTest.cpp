// The canvas when memory runs out: what runs in a destructor, and a thread's first scratch space, must
// neither allocate nor end the process; an allocation that fails is a std::bad_alloc for the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "FailingAllocations.h"
#include "canvas/GraphicsContext.h"
#include "canvas/Surface.h"
#include "canvas/ThreadPool.h"
#include "canvas/engine/Painter.h"
#include "canvas/engine/Rasterizer.h"
#include "canvas/engine/RenderTarget.h"

namespace quelm {
namespace {

using testing::FailingAllocations;

TEST(MemoryRunsOut, BuffersAreGivenBackWithoutAllocating) {
    detail::BufferPool pool;
    std::vector<detail::PixelStore> stores;
    for (std::size_t i = 0; i < detail::BufferPool::kMaxFree + 8; ++i) stores.push_back(pool.take(1000 + i));
    // More than the pool keeps: the last few push out the smallest.
    FailingAllocations failing;
    for (detail::PixelStore& store : stores) EXPECT_NO_THROW(pool.give(std::move(store)));
}

// Surfaces let go of while an out-of-memory error unwinds give their pixels back to the pool; were that
// to throw, the process would end in std::terminate. More of them than the pool keeps, so that some push
// others out.
TEST(MemoryRunsOut, SurfacesGoneWhileAnErrorUnwindsEndNothing) {
    EXPECT_EXIT(
        {
            ThreadPool pool(1);
            try {
                std::optional<FailingAllocations> failing;  // still failing as the surfaces go
                std::vector<Surface> surfaces;
                for (int i = 0; i < 120; ++i) surfaces.emplace_back(16 + i, 16, 1, &pool);
                surfaces.front().context().fill(Path::rect({0, 0, 8, 8}), Color::white());
                surfaces.front().pixels();
                failing.emplace();
                throw std::bad_alloc();
            } catch (const std::bad_alloc&) {
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A thread's first use of its scratch space must not need glibc to record a destructor: when that record
// cannot be made, glibc ends the process ("failed to register TLS destructor").
TEST(MemoryRunsOut, AThreadsFirstScratchSpaceFailsAsAnAllocation) {
    EXPECT_EXIT(
        {
            int outcome = 1;
            std::thread([&] {
                {
                    FailingAllocations failing;
                    try {
                        detail::scratchCoverage(256);
                        outcome = 2;  // nothing failed
                    } catch (const std::bad_alloc&) {
                        outcome = 0;
                    }
                }
                // With memory again, the same thread has its scratch space.
                float* coverage = detail::scratchCoverage(256);
                coverage[255] = 1;
                detail::Rasterizer::local().begin({0, 0, 8, 8});
            }).join();
            std::exit(outcome);
        },
        ::testing::ExitedWithCode(0), "");
}

// What a thread's scratch space held goes with the thread.
TEST(MemoryRunsOut, AThreadsScratchSpaceGoesWithIt) {
    const auto useScratch = [] {
        std::thread([] {
            detail::scratchCoverage(1 << 16);
            detail::scratchColors(1 << 16);
            detail::Rasterizer::local().begin({0, 0, 256, 256});
        }).join();
    };
    useScratch();  // what is made once a process
    const long before = testing::liveAllocations();
    for (int i = 0; i < 4; ++i) useScratch();
    EXPECT_EQ(testing::liveAllocations(), before);
}

}  // namespace
}  // namespace quelm
