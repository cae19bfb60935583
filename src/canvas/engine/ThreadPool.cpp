#include "canvas/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelm {

namespace {
thread_local bool tlsIsWorker = false;

// How long a worker spins for the next job before it sleeps. Most of a frame's jobs that follow
// closely follow within a few tens of µs; spinning through the longer gaps (the scene recording its
// next draws) cost 5-10 % of a frame's CPU and bought no wall time.
constexpr auto kWorkerSpin = std::chrono::microseconds(30);
// The caller waiting for the last chunks is the frame's critical path and a single thread: it
// spins longer rather than pay a wake-up.
constexpr auto kCallerSpin = std::chrono::microseconds(1000);

// Tells the core that this is a spin loop, so it neither floods the memory bus nor starves a
// sibling hyper-thread.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() or the spin time is over; returns done().
template <class Done>
bool spinUntil(std::chrono::microseconds spin, Done done) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {  // the clock now and then: it costs more than a look
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

constexpr std::uint64_t claimsWord(std::uint32_t job, int chunks) {
    return std::uint64_t(job) << 32 | std::uint32_t(chunks);
}
constexpr std::uint32_t jobOf(std::uint64_t claims) { return std::uint32_t(claims >> 32); }
constexpr int unclaimedOf(std::uint64_t claims) { return int(std::uint32_t(claims)); }

}  // namespace

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, 64);
    workers_.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) {
        // A thread the system cannot start (no memory left for its stack) is one worker fewer: the
        // pool runs its jobs on those it has, down to the calling thread alone.
        try {
            workers_.emplace_back([this, i] { workerLoop(i); });
        } catch (...) {
            break;
        }
    }
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    published_.fetch_add(1);
    published_.notify_all();
    limit_.store(1 << 30);
    limit_.notify_all();
    for (std::thread& t : workers_) t.join();
}

namespace {
std::atomic<int> sharedSize{0};
std::atomic<bool> sharedMade{false};
}  // namespace

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool((sharedMade.store(true), sharedSize.load()));
    return pool;
}

bool ThreadPool::sizeShared(int threads) {
    if (sharedMade.load()) return false;
    sharedSize.store(std::max(1, threads));
    return true;
}

void ThreadPool::workerLoop(int index) {
    tlsIsWorker = true;
    // Not the current value: a worker that starts late must not skip a job (or the stop) that was
    // published before it looked.
    std::uint32_t seen = 0;
    for (;;) {
        // Beyond the limit: asleep until it changes. A job published meanwhile is the others' to run.
        for (int limit = limit_.load(); index >= limit && !stopping_.load(); limit = limit_.load()) limit_.wait(limit);
        seen = waitForJob(seen);
        if (stopping_.load(std::memory_order_acquire)) return;
        if (index >= limit_.load(std::memory_order_relaxed)) continue;  // the limit fell while it slept
        runChunks(seen);
    }
}

void ThreadPool::limitThreads(int n) {
    n = std::max(n, 1);
    if (limit_.exchange(n) != n) limit_.notify_all();
}

std::uint32_t ThreadPool::waitForJob(std::uint32_t seen) {
    auto arrived = [&] { return published_.load(std::memory_order_acquire) != seen; };
    if (resting_.load(std::memory_order_relaxed) ? !arrived() : !spinUntil(kWorkerSpin, arrived)) {
        // Counted before the last look, so publish() sees a sleeper or the sleeper sees the job.
        sleepers_.fetch_add(1);
        published_.wait(seen);
        sleepers_.fetch_sub(1);
    }
    return published_.load(std::memory_order_acquire);
}

void ThreadPool::publish(std::uint32_t job, int chunks) {
    claims_.store(claimsWord(job, chunks), std::memory_order_release);
    published_.store(job);
    if (sleepers_.load() > 0) published_.notify_all();
}

void ThreadPool::wake() {
    resting_.store(false, std::memory_order_relaxed);
    if (workers_.empty() || sleepers_.load() == 0) return;
    // A job of no chunks: the sleepers wake, find nothing to claim, and spin for the next.
    std::lock_guard lock(callers_);
    ++lastJob_;
    claims_.store(claimsWord(lastJob_, 0), std::memory_order_release);
    published_.store(lastJob_);
    published_.notify_all();
}

void ThreadPool::rest() { resting_.store(true, std::memory_order_relaxed); }

void ThreadPool::runChunks(std::uint32_t job) {
    std::uint64_t claims = claims_.load(std::memory_order_acquire);
    for (;;) {
        if (jobOf(claims) != job || unclaimedOf(claims) == 0) return;
        if (!claims_.compare_exchange_weak(claims, claims - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot finish (and be replaced) before this chunk does, so its fields hold still.
        const int chunks = chunks_;
        const long long begin = (long long)(chunks - unclaimedOf(claims)) * chunk_;
        int ended = 1;
        try {
            (*body_)(int(begin), int(std::min<long long>(count_, begin + chunk_)));
        } catch (...) {
            ended += abandon(job);
        }
        if (finished_.fetch_add(ended) + ended == chunks && callerAsleep_.load()) finished_.notify_all();
        claims = claims_.load(std::memory_order_acquire);
    }
}

int ThreadPool::abandon(std::uint32_t job) {
    // Read by the caller only once every chunk has ended, which the count of finished chunks orders.
    if (!failed_.exchange(true)) error_ = std::current_exception();
    std::uint64_t claims = claims_.load(std::memory_order_acquire);
    while (unclaimedOf(claims) > 0) {
        // The job cannot be replaced while one of its chunks is still running: this one.
        if (claims_.compare_exchange_weak(claims, claimsWord(job, 0), std::memory_order_acq_rel))
            return unclaimedOf(claims);
    }
    return 0;
}

void ThreadPool::waitUntilFinished(int chunks) {
    if (spinUntil(kCallerSpin, [&] { return finished_.load(std::memory_order_acquire) == chunks; })) return;
    // Flagged before the last look, so the last chunk's thread sees it or this sees the chunk.
    callerAsleep_.store(true);
    for (int f = finished_.load(); f != chunks; f = finished_.load()) finished_.wait(f);
    callerAsleep_.store(false, std::memory_order_relaxed);
}

void ThreadPool::parallelFor(int count, const std::function<void(int, int)>& body, int minChunk) {
    if (count <= 0) return;
    minChunk = std::max(1, minChunk);
    const int threads = activeThreads();
    if (threads == 1 || tlsIsWorker || count <= minChunk) {
        body(0, count);
        return;
    }
    // At least four chunks a thread where there are enough, else one an item: jobs end when their
    // last chunk does, and a few items a chunk left over would keep every other thread waiting.
    const int chunk = std::max(minChunk, count / (threads * 4));
    const int chunks = (count - 1) / chunk + 1;
    std::lock_guard lock(callers_);
    body_ = &body;
    count_ = count;
    chunk_ = chunk;
    chunks_ = chunks;
    finished_.store(0, std::memory_order_relaxed);
    publish(++lastJob_, chunks);
    tlsIsWorker = true;  // nested parallelFor from the body runs inline
    runChunks(lastJob_);
    waitUntilFinished(chunks);
    tlsIsWorker = false;
    if (failed_.load(std::memory_order_relaxed)) {
        failed_.store(false, std::memory_order_relaxed);
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
}

void ThreadPool::parallelForOnAll(int count, const std::function<void(int, int)>& body, int minChunk) {
    if (tlsIsWorker || workers_.empty()) {  // inline anyway: the limit is the outer job's
        parallelFor(count, body, minChunk);
        return;
    }
    // The limit comes back however the job ends.
    struct Restore {
        ThreadPool& pool;
        int before;
        ~Restore() {
            if (pool.limit_.exchange(before) != before) pool.limit_.notify_all();
        }
    } restore{*this, limit_.load()};
    limitThreads(threadCount());
    parallelFor(count, body, minChunk);
}

void ThreadPool::parallelForRows(int rows, long long workPerRow, const std::function<void(int, int)>& body,
                                 long long minChunkWork) {
    const long long perRow = std::max(1LL, workPerRow);
    const long long minRows = (std::max(1LL, minChunkWork) + perRow - 1) / perRow;
    parallelFor(rows, body, int(std::min<long long>(minRows, std::max(rows, 1))));
}

}  // namespace quelm
