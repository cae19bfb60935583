#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quelm {

// A fixed set of worker threads that split row ranges of big canvas operations. The calling thread
// takes part in the work, so a pool of n threads runs n - 1 workers.
class ThreadPool {
public:
    explicit ThreadPool(int threads = 0);  // 0: one per hardware thread
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threadCount() const { return int(workers_.size()) + 1; }

    // Runs body(begin, end) over [0, count) in chunks across the pool and returns when all are done.
    // Runs inline when the pool has one thread, when count is small, or when called from a worker.
    void parallelFor(int count, const std::function<void(int begin, int end)>& body, int minChunk = 1);

    static ThreadPool& shared();  // one per process, sized to the hardware

private:
    void workerLoop();
    // Takes chunks of the current job until none are left; called with the lock held.
    void runChunks(std::unique_lock<std::mutex>& lock, const std::function<void(int, int)>& job);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int, int)>* job_ = nullptr;
    int jobCount_ = 0;
    int chunk_ = 1;
    int next_ = 0;
    int pending_ = 0;
    std::uint64_t generation_ = 0;
    std::atomic<std::uint64_t> published_{0};  // generation_, readable without the lock
    bool stopping_ = false;
};

}  // namespace quelm
