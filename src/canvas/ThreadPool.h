#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quelm {

// A fixed set of worker threads that split row ranges of big canvas operations. The calling thread
// takes part in the work, so a pool of n threads runs n - 1 workers.
//
// A frame hands out many short jobs in a row, so the hand-off avoids the kernel: workers spin on an
// atomic for a short while before they sleep, take chunks with an atomic, and are only woken (and
// only wake the caller) when someone actually sleeps. Between frames there is nothing to wait for:
// after rest() workers sleep as soon as nothing is queued, until wake() rouses them for the next.
class ThreadPool {
public:
    // 0: one per hardware thread. Fewer when the system cannot start that many (see threadCount).
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threadCount() const { return int(workers_.size()) + 1; }
    // The threads jobs run on now, the caller's included (see limitThreads).
    int activeThreads() const { return std::min(threadCount(), limit_.load(std::memory_order_relaxed)); }
    // Lets only `n` threads (at least 1, the caller's included) take part in the jobs that follow; the
    // other workers sleep until the limit is raised. A job that needs no more threads to end in time
    // costs less on fewer: they contend less for memory, and fewer wait at its end.
    void limitThreads(int n);

    // Runs body(begin, end) over [0, count) in chunks across the pool and returns when all are done.
    // Runs inline when the pool has one thread, when count is small, or when called from a worker.
    // One job at a time: a second calling thread waits for the first job to finish.
    // A chunk that throws (a frame too large for memory) ends the job: no chunk starts after it, the
    // call waits for those already running, and then throws the first exception again.
    void parallelFor(int count, const std::function<void(int begin, int end)>& body, int minChunk = 1);
    // The same on all of the pool's threads, whatever the limit, which holds again afterwards: for
    // work done at once, outside the flushes the limit was chosen for.
    void parallelForOnAll(int count, const std::function<void(int begin, int end)>& body, int minChunk = 1);

    // Rows of `workPerRow` each (pixels, taps, ...), split so that each chunk holds at least
    // `minChunkWork`: below that, handing a chunk to another thread costs more than it saves.
    void parallelForRows(int rows, long long workPerRow, const std::function<void(int begin, int end)>& body,
                         long long minChunkWork);

    static ThreadPool& shared();  // one per process, sized to the hardware
    // Sizes the shared pool as on a machine of `threads` hardware threads (a benchmark of a smaller
    // machine); only before anything has used it: false, and nothing changes, once it exists.
    static bool sizeShared(int threads);

    // Work is about to come (a frame starts): sleeping workers wake now, so the first job does not
    // wait for them, and spin between jobs again.
    void wake();
    // No work is expected for a while (a frame is done): workers sleep once nothing is queued.
    void rest();

private:
    void workerLoop(int index);
    // Waits (spinning, then sleeping) until a job after `seen` is published; returns its number.
    std::uint32_t waitForJob(std::uint32_t seen);
    // Takes chunks of job `job` until none are left (or a later job has replaced it).
    void runChunks(std::uint32_t job);
    // Keeps the exception being handled if it is the job's first, and takes every chunk not yet
    // claimed away from the job; returns how many those were.
    int abandon(std::uint32_t job);
    void waitUntilFinished(int chunks);
    void publish(std::uint32_t job, int chunks);

    std::vector<std::thread> workers_;
    std::mutex callers_;  // held by the thread whose job is running

    // The job, written by its caller before it is published and left alone until it is finished.
    const std::function<void(int, int)>* body_ = nullptr;
    int count_ = 0;
    int chunk_ = 1;
    int chunks_ = 0;
    std::uint32_t lastJob_ = 0;  // jobs are numbered from 1
    std::exception_ptr error_;   // the job's first exception, set by the thread that raised `failed_`
    std::atomic<bool> failed_{false};

    // Each on its own cache line, so workers spinning on `published_` do not slow the claims.
    // `claims_`: the job's number in the high half, its chunks not yet claimed in the low half. One
    // word, so a worker that arrives late can never claim a chunk of a later job.
    alignas(64) std::atomic<std::uint64_t> claims_{0};
    alignas(64) std::atomic<int> finished_{0};             // chunks of the current job run to the end
    alignas(64) std::atomic<std::uint32_t> published_{0};  // the latest job's number
    std::atomic<int> sleepers_{0};                         // workers asleep on `published_`
    std::atomic<bool> callerAsleep_{false};                // the caller sleeps on `finished_`
    std::atomic<bool> stopping_{false};
    std::atomic<bool> resting_{false};
    std::atomic<int> limit_{1 << 30};  // workers 1 .. limit_ - 1 take part
};

}  // namespace quelm
