#include "canvas/ThreadPool.h"

#include <algorithm>
#include <chrono>

namespace quelm {

namespace {
thread_local bool tlsIsWorker = false;

// How long a worker stays awake for the next job before it sleeps. A frame hands out many short
// jobs in a row, and waking a sleeping thread costs more than most of them; between frames the
// workers sleep.
constexpr auto kStayAwake = std::chrono::microseconds(200);
}  // namespace

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, 64);
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(0);
    return pool;
}

void ThreadPool::workerLoop() {
    tlsIsWorker = true;
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stopping_ && generation_ == seen) {
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kStayAwake;
            while (published_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            lock.lock();
        }
        wake_.wait(lock, [&] { return stopping_ || (job_ && generation_ != seen); });
        if (stopping_) return;
        seen = generation_;
        runChunks(lock, *job_);
    }
}

void ThreadPool::runChunks(std::unique_lock<std::mutex>& lock, const std::function<void(int, int)>& job) {
    while (next_ < jobCount_) {
        const int begin = next_;
        const int end = std::min(jobCount_, begin + chunk_);
        next_ = end;
        ++pending_;
        lock.unlock();
        job(begin, end);
        lock.lock();
        if (--pending_ == 0 && next_ >= jobCount_) done_.notify_all();
    }
}

void ThreadPool::parallelFor(int count, const std::function<void(int, int)>& body, int minChunk) {
    if (count <= 0) return;
    minChunk = std::max(1, minChunk);
    if (workers_.empty() || tlsIsWorker || count <= minChunk) {
        body(0, count);
        return;
    }
    // About three chunks per thread balances uneven rows without much hand-off.
    const int chunk = std::max(minChunk, (count + threadCount() * 3 - 1) / (threadCount() * 3));
    std::unique_lock lock(mutex_);
    // One job at a time: a second caller (another window's frame) waits for the first.
    done_.wait(lock, [&] { return job_ == nullptr; });
    job_ = &body;
    jobCount_ = count;
    chunk_ = chunk;
    next_ = 0;
    pending_ = 0;
    ++generation_;
    published_.store(generation_, std::memory_order_release);
    wake_.notify_all();
    tlsIsWorker = true;  // nested parallelFor from the body runs inline
    runChunks(lock, body);
    done_.wait(lock, [&] { return pending_ == 0; });
    tlsIsWorker = false;
    job_ = nullptr;
    done_.notify_all();
}

}  // namespace quelm
