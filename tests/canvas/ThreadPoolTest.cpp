#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "canvas/ThreadPool.h"

namespace quelm {
namespace {

using namespace std::chrono_literals;

// Runs one job and checks that it covered [0, count) exactly once with in-range, non-empty chunks.
void expectEachIndexOnce(ThreadPool& pool, int count, int minChunk) {
    std::vector<std::atomic<int>> visits(std::size_t(std::max(count, 0)));
    std::atomic<bool> badRange{false};
    pool.parallelFor(
        count,
        [&](int begin, int end) {
            if (begin < 0 || end > count || begin >= end) badRange = true;
            for (int i = std::max(begin, 0); i < std::min(end, count); ++i) visits[std::size_t(i)]++;
        },
        minChunk);
    EXPECT_FALSE(badRange) << "count " << count << " minChunk " << minChunk;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(visits[std::size_t(i)], 1) << "index " << i << " of " << count << " minChunk " << minChunk;
}

TEST(ThreadPool, VisitsEveryIndexExactlyOnceAcrossManyJobs) {
    for (int threads : {1, 2, 3, 8}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.threadCount(), threads);
        for (int round = 0; round < 20; ++round) {
            for (int count : {-3, 0, 1, 2, 7, 23, 64, 65, 97, 1000, 4099}) {
                for (int minChunk : {-1, 1, 3, 8, 33, 5000}) expectEachIndexOnce(pool, count, minChunk);
            }
        }
    }
}

TEST(ThreadPool, KeepsWorkingAfterWorkersFallAsleepRestOrAreWoken) {
    ThreadPool pool(4);
    for (int round = 0; round < 5; ++round) {
        if (round == 2) pool.rest();  // from now on workers sleep as soon as nothing is queued
        if (round == 3) pool.wake();  // roused without a job; the next job must still be whole
        if (round == 4) pool.rest();
        std::this_thread::sleep_for(20ms);  // long past the spin: the workers sleep
        // Each chunk waits until a second thread has joined in, so a worker must have been woken.
        std::mutex m;
        std::set<std::thread::id> threads;
        pool.parallelFor(12, [&](int, int) {
            const auto until = std::chrono::steady_clock::now() + 5s;
            for (;;) {
                {
                    std::lock_guard lock(m);
                    threads.insert(std::this_thread::get_id());
                    if (threads.size() >= 2) break;
                }
                if (std::chrono::steady_clock::now() > until) break;
                std::this_thread::sleep_for(100us);
            }
        });
        EXPECT_GE(threads.size(), 2u);
        // The caller outlasts its spin waiting for a slow chunk on a worker, and is woken.
        expectEachIndexOnce(pool, 1000, 1);
        std::atomic<int> done{0};
        pool.parallelFor(8, [&](int begin, int end) {
            std::this_thread::sleep_for(5ms);
            done += end - begin;
        });
        EXPECT_EQ(done, 8);
    }
}

TEST(ThreadPool, NestedCallsRunInlineOnTheCallingThread) {
    ThreadPool pool(4);
    std::atomic<int> nestedCalls{0}, wrong{0}, total{0};
    pool.parallelFor(16, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const auto outer = std::this_thread::get_id();
            pool.parallelFor(100, [&](int b, int e) {
                ++nestedCalls;
                if (std::this_thread::get_id() != outer || b != 0 || e != 100) ++wrong;
                total += e - b;
            });
        }
    });
    EXPECT_EQ(nestedCalls, 16);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(total, 1600);
}

TEST(ThreadPool, TwoCallingThreadsBothCompleteOneJobAtATime) {
    ThreadPool pool(4);
    std::atomic<int> running[2] = {0, 0};
    std::atomic<int> overlaps{0};
    std::atomic<long long> sums[2] = {0, 0};
    auto caller = [&](int me) {
        for (int job = 0; job < 300; ++job) {
            pool.parallelFor(257, [&](int begin, int end) {
                ++running[me];
                if (running[1 - me] != 0) ++overlaps;
                for (int i = begin; i < end; ++i) sums[me] += i;
                --running[me];
            });
        }
    };
    std::thread other(caller, 1);
    caller(0);
    other.join();
    EXPECT_EQ(overlaps, 0);
    for (auto& s : sums) EXPECT_EQ(s, 300LL * (256 * 257 / 2));
}

// The threads that ran the chunks of one job, each chunk slow enough that every thread free to
// take part does.
std::set<std::thread::id> threadsOfOneJob(ThreadPool& pool) {
    std::mutex m;
    std::set<std::thread::id> ids;
    pool.parallelFor(64, [&](int, int) {
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
    });
    return ids;
}

TEST(ThreadPool, ALimitKeepsJobsWholeOnFewerThreadsUntilItIsRaised) {
    ThreadPool pool(6);
    for (int limit : {1, 2, 4, 0, 3, 6}) {
        pool.limitThreads(limit);
        EXPECT_EQ(pool.activeThreads(), std::max(limit, 1));
        for (int count : {1, 7, 1000}) expectEachIndexOnce(pool, count, 1);
        const std::set<std::thread::id> ids = threadsOfOneJob(pool);
        EXPECT_LE(ids.size(), std::size_t(std::max(limit, 1))) << "limit " << limit;
        if (limit == 1) {
            EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
        }
    }
    // Raised while the others sleep beyond it: they wake and take part again.
    pool.limitThreads(1);
    threadsOfOneJob(pool);
    std::this_thread::sleep_for(20ms);
    pool.limitThreads(6);
    EXPECT_GT(threadsOfOneJob(pool).size(), 1u);
    // Destroyed with workers asleep beyond the limit.
    auto limited = std::make_unique<ThreadPool>(4);
    limited->limitThreads(1);
    expectEachIndexOnce(*limited, 100, 1);
    limited.reset();
}

TEST(ThreadPool, DestroysWithWorkersAwakeAsleepOrNeverUsed) {
    for (auto pause : {0ms, 1ms, 30ms}) {
        auto pool = std::make_unique<ThreadPool>(6);
        expectEachIndexOnce(*pool, 500, 1);
        std::this_thread::sleep_for(pause);
        pool.reset();
    }
    // Workers may not have started yet when a job, or the stop, is published.
    for (int i = 0; i < 50; ++i) {
        ThreadPool fresh(4);
        if (i % 2) expectEachIndexOnce(fresh, 64, 1);
    }
}

// Each chunk waits (up to a few seconds) until a second thread has joined the job, so both the
// caller and a worker run a share of it; then `throws` decides, from whether this thread is the
// caller, whether its chunk throws. A chunk that does not throw goes on a little after one has.
struct FailingJob {
    std::thread::id caller = std::this_thread::get_id();
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<bool> thrown{false};

    static void waitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100us);
    }

    void chunk(bool throws) {
        ++running;
        waitFor([&] {
            std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
            return threads.size() >= 2;
        });
        if (throws) {
            --running;
            thrown = true;
            throw std::runtime_error(std::this_thread::get_id() == caller ? "caller" : "worker");
        }
        waitFor([&] { return thrown.load(); });
        std::this_thread::sleep_for(2ms);
        --running;
    }
};

TEST(ThreadPool, AThrowingChunkEndsTheJobAfterEveryRunningChunkAndReachesTheCaller) {
    struct Case {
        const char* name;
        bool callerThrows, workerThrows;
    };
    const Case cases[] = {{"caller", true, false}, {"worker", false, true}, {"every", true, true}};
    ThreadPool pool(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool onAll : {false, true}) {
            pool.limitThreads(onAll ? 2 : 4);
            FailingJob job;
            std::string caught;
            try {
                const auto body = [&](int, int) {
                    const bool caller = std::this_thread::get_id() == job.caller;
                    job.chunk(caller ? c.callerThrows : c.workerThrows);
                };
                if (onAll)
                    pool.parallelForOnAll(64, body);
                else
                    pool.parallelFor(64, body);
            } catch (const std::runtime_error& e) {
                caught = e.what();
                // Nothing may still run against the job's state once the call unwinds.
                EXPECT_EQ(job.running, 0);
            }
            EXPECT_GE(job.threads.size(), 2u);
            // The one exception thrown, or either when both threads throw.
            EXPECT_TRUE(caught == c.name || (std::string(c.name) == "every" && !caught.empty())) << caught;
            EXPECT_EQ(pool.activeThreads(), onAll ? 2 : 4);  // a limit lifted for the job is back
            expectEachIndexOnce(pool, 1000, 1);              // and the pool goes on working
        }
    }
}

TEST(ThreadPool, PoolOfOneRunsEverythingInlineInOneCall) {
    ThreadPool pool(1);
    EXPECT_EQ(pool.threadCount(), 1);
    int calls = 0;
    const auto caller = std::this_thread::get_id();
    pool.parallelFor(1000, [&](int begin, int end) {
        ++calls;
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, 1000);
        EXPECT_EQ(std::this_thread::get_id(), caller);
    });
    EXPECT_EQ(calls, 1);
}

TEST(ThreadPool, TheSharedPoolKeepsItsSizeOnceMade) {
    const int made = ThreadPool::shared().threadCount();
    EXPECT_FALSE(ThreadPool::sizeShared(made + 3));
    EXPECT_EQ(ThreadPool::shared().threadCount(), made);
}

}  // namespace
}  // namespace quelm
