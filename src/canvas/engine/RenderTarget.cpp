#include "canvas/engine/RenderTarget.h"

#include "canvas/engine/Commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelm::detail {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;
// Blocks this big are mapped for themselves rather than taken from the heap: freed, they go back to the
// system at once, with none of the allocator's locks taken and nothing left for a trim to find.
// The sanitised build keeps them on its heap, where overruns of a frame are caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMappedBytes = SIZE_MAX;
#else
constexpr std::size_t kMappedBytes = std::size_t(1) << 20;
#endif

std::size_t pagesFor(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
}  // namespace

void* allocatePixelMemory(std::size_t bytes) {
    if (bytes < kMappedBytes) {
        void* p = nullptr;
        if (posix_memalign(&p, 64, std::max<std::size_t>(bytes, 1)) != 0) throw std::bad_alloc();
        return p;
    }
    // Whole frames and the largest layers, which are written all over, in huge pages: smaller blocks are
    // often written in part, and a huge page is committed whole at its first write.
    const bool huge = bytes >= 8 * kHugePage;
    const std::size_t length = pagesFor(bytes), slack = huge ? kHugePage : 0;
    void* mapped = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* const base = static_cast<char*>(mapped);
    char* p = base;
    if (huge) {  // aligned to a huge page, the rest of the mapping given back
        p = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
        if (p > base) munmap(base, std::size_t(p - base));
        if (base + slack > p) munmap(p + length, std::size_t(base + slack - p));
#ifdef MADV_HUGEPAGE
        madvise(p, length, MADV_HUGEPAGE);  // only advice: without it the pages stay small
#endif
    }
    return p;
}

void freePixelMemory(void* p, std::size_t bytes) noexcept {
    if (bytes < kMappedBytes) {
        std::free(p);
    } else {
        munmap(p, pagesFor(bytes));
    }
}

namespace {

// The thread that frees the buffers the pools let go of, and trims the heap after. Started by the first
// pool, on the thread that first draws (the window's, in the application), whose priority it keeps: a
// trim holds the allocator's locks, which the window's threads take too. Never destroyed: trims may be
// asked for while the process exits.
class HeapTrimmer {
public:
    static HeapTrimmer& instance() {
        static auto* trimmer = new HeapTrimmer();
        return *trimmer;
    }

    // Only an economy: where no thread can be started, freed memory stays with glibc.
    void start() noexcept {
        if (started_.exchange(true)) return;
        try {
            std::thread([this] { loop(); }).detach();
        } catch (...) {
            started_ = false;
        }
    }
    void ask() noexcept {
        asked_.fetch_add(1, std::memory_order_release);
        asked_.notify_one();
    }
    // Takes the first of `stores` to free here, as many as it has room for; none while it is taking those
    // handed over before, which are left to the caller rather than waited for. Returns how many it took.
    std::size_t handOver(PixelStore* stores, std::size_t count) noexcept {
        if (!started_ || !lock_.try_lock()) return 0;
        std::size_t taken = 0;
        for (; taken < count && waitingCount_ < waiting_.size(); ++taken)
            waiting_[waitingCount_++] = std::move(stores[taken]);
        lock_.unlock();
        ask();
        return taken;
    }
    void waitForTrims() const {
        if (!started_) return;
        // Answered once the trims reach those asked so far; asks that come meanwhile move the trims past.
        const unsigned asked = asked_.load();
        while (static_cast<int>(trimmed_.load() - asked) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    HeapTrimmer() = default;
    void loop() {
        // Asks that come within this of one another are answered by the same trim.
        constexpr auto kGathering = std::chrono::milliseconds(250);
        unsigned answered = 0;
        for (;;) {
            asked_.wait(answered, std::memory_order_acquire);
            freeHandedOver();  // at once: memory let go of is often wanted again at once, at another size
            std::this_thread::sleep_for(kGathering);
            answered = asked_.load(std::memory_order_acquire);
            freeHandedOver();
            malloc_trim(0);
            trimmed_.store(answered);
        }
    }

    void freeHandedOver() noexcept {
        std::size_t count = 0;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            for (; count < waitingCount_; ++count) freeing_[count] = std::move(waiting_[count]);
            waitingCount_ = 0;
        }
        for (std::size_t i = 0; i < count; ++i) freeing_[i] = PixelStore();
    }

    static constexpr std::size_t kWaiting = 4 * BufferPool::kMaxFree;
    std::mutex lock_;
    std::array<PixelStore, kWaiting> waiting_;  // the first `waitingCount_`, to be freed
    std::size_t waitingCount_ = 0;
    std::array<PixelStore, kWaiting> freeing_;  // the trimmer's own
    std::atomic<bool> started_{false};
    std::atomic<unsigned> asked_{0};
    std::atomic<unsigned> trimmed_{0};
};

}  // namespace

void trimHeapSoon() noexcept { HeapTrimmer::instance().ask(); }

void waitForHeapTrims() { HeapTrimmer::instance().waitForTrims(); }

BufferPool::BufferPool() { HeapTrimmer::instance().start(); }

BufferPool& BufferPool::shared() {
    static BufferPool pool;
    return pool;
}

namespace {

// The pool's lock is held for a look through a short list, never for the heap: on contention, spin
// that long rather than sleep. Layers are drawn on every thread at once, and a sleep and a wake-up
// in the kernel cost more than the work they waited for.
class PoolLock {
public:
    explicit PoolLock(std::mutex& m) : m_(m) {
        for (int i = 0; i < 256; ++i) {
            if (m_.try_lock()) return;
            relax();
        }
        m_.lock();
    }
    ~PoolLock() { m_.unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }
    std::mutex& m_;
};

// Small buffers may be reused for smaller needs still: a fresh one costs more than the waste.
constexpr std::size_t kSmallSlackFloats = 16 * 1024;

// What a frame gives back it takes again on the next: two seconds is many frames, and a scene changes
// in about as long.
constexpr auto kKeepFree = std::chrono::seconds(2);

}  // namespace

PixelStore BufferPool::take(std::size_t floats) {
    PixelStore v;
    {
        PoolLock lock(mutex_);
        largestNow_ = std::max(largestNow_, floats);
        // The smallest free buffer that fits, and none more than twice the size: a small layer or
        // scratch row that took a big buffer would hold it while a big layer of the same frame
        // allocates, and faults in, fresh memory.
        std::size_t best = freeCount_;
        for (std::size_t i = 0; i < freeCount_; ++i) {
            const std::size_t c = free_[i].store.capacity();
            if (c >= floats && c <= 2 * floats + kSmallSlackFloats &&
                (best == freeCount_ || c < free_[best].store.capacity()))
                best = i;
        }
        if (best != freeCount_) v = takeFree(best);
    }
    // With room to spare: the same layer a little larger next frame still finds it.
    if (v.capacity() < floats) v.reserve(floats + floats / 8);
    v.resize(floats);
    return v;
}

void BufferPool::give(PixelStore&& v) noexcept {
    if (v.capacity() == 0) return;
    Dropped dropped;
    {
        PoolLock lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (freeCount_ < kMaxFree) {
            freeFloats_ += v.capacity();
            free_[freeCount_++] = {std::move(v), now};
        } else {
            // Full: the smallest of those kept and the one given goes.
            auto smallest = std::min_element(free_.begin(), free_.end(), [](const Free& a, const Free& b) {
                return a.store.capacity() < b.store.capacity();
            });
            if (smallest->store.capacity() < v.capacity()) {
                freeFloats_ += v.capacity() - smallest->store.capacity();
                std::swap(smallest->store, v);
                smallest->since = now;
            }
            dropped.add(std::move(v));
        }
        sweep(now, dropped);
        keepWithinBound(dropped);
    }
    letGo(dropped);
}

void BufferPool::dropIdle(std::chrono::milliseconds idle) noexcept {
    Dropped dropped;
    {
        PoolLock lock(mutex_);
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < freeCount_;) {
            if (now - free_[i].since < idle) {
                ++i;
                continue;
            }
            dropped.add(takeFree(i));
        }
    }
    letGo(dropped);
}

void BufferPool::letGo(Dropped& dropped) noexcept {
    if (dropped.count == 0) return;
    // Freed on the trimmer's thread, with the heap trimmed after; what it cannot take now is freed here.
    const std::size_t handed = HeapTrimmer::instance().handOver(dropped.stores.data(), dropped.count);
    for (std::size_t i = handed; i < dropped.count; ++i) dropped.stores[i] = PixelStore();
    if (handed == 0) trimHeapSoon();
}

std::size_t BufferPool::freeBytes() {
    PoolLock lock(mutex_);
    return freeFloats_ * sizeof(float);
}

PixelStore BufferPool::takeFree(std::size_t i) noexcept {
    PixelStore store = std::move(free_[i].store);
    freeFloats_ -= store.capacity();
    const std::size_t last = --freeCount_;
    if (i != last) free_[i] = std::move(free_[last]);
    free_[last].store = PixelStore();
    return store;
}

void BufferPool::sweep(Clock::time_point now, Dropped& dropped) noexcept {
    constexpr auto kEvery = std::chrono::milliseconds(500);
    if (now - swept_ < kEvery) return;
    swept_ = now;
    if (now - periodStart_ >= kKeepFree) {
        largestBefore_ = largestNow_;
        largestNow_ = 0;
        periodStart_ = now;
    }
    for (std::size_t i = 0; i < freeCount_;) {
        if (now - free_[i].since < kKeepFree) {
            ++i;
            continue;
        }
        dropped.add(takeFree(i));
    }
}

void BufferPool::keepWithinBound(Dropped& dropped) noexcept {
    const std::size_t largest = largestTaken();
    if (largest == 0) return;  // nothing taken yet: nothing known of what is needed
    // A take uses a buffer of at most twice its size: one larger than that for the largest take of late
    // belongs to a window that has since shrunk.
    const std::size_t usable = 2 * largest + kSmallSlackFloats;
    for (std::size_t i = 0; i < freeCount_;) {
        if (free_[i].store.capacity() <= usable) {
            ++i;
            continue;
        }
        dropped.add(takeFree(i));
    }
    const std::size_t bound = std::max(kFloorBytes / sizeof(float), kLargestKept * largest);
    while (freeFloats_ > bound && freeCount_ > 0) {
        // The one free for longest: a buffer of a size the window has grown past is not taken again.
        const auto oldest = std::min_element(free_.begin(), free_.begin() + std::ptrdiff_t(freeCount_),
                                             [](const Free& a, const Free& b) { return a.since < b.since; });
        const auto i = static_cast<std::size_t>(oldest - free_.begin());
        dropped.add(takeFree(i));
    }
}

void PixelBuffer::allocate(IntRect r, bool clearPixels) {
    release();
    if (r.empty()) return;
    rect = r;
    data = BufferPool::shared().take(std::size_t(r.area()) * 4);
    if (clearPixels) std::memset(data.data(), 0, data.size() * sizeof(float));
}

void PixelBuffer::release() {
    if (data.capacity()) BufferPool::shared().give(std::move(data));
    data = {};
    rect = {};
}

Target::Target() = default;
Target::~Target() = default;

bool Target::back(bool leaveClearing) {
    if (!isLayer || !alive || buffer.rect.contains(dirty)) return false;
    const bool fresh = !buffer.allocated();
    PixelBuffer next;
    next.allocate(buffer.rect.united(dirty), !(fresh && leaveClearing));
    if (buffer.allocated()) {
        const IntRect& old = buffer.rect;
        for (int y = old.y0; y < old.y1; ++y)
            std::memcpy(next.at(old.x0, y), buffer.at(old.x0, y), sizeof(float) * 4 * old.width());
    }
    buffer = std::move(next);
    return fresh && leaveClearing;
}

IntRect Clip::bounds() const {
    IntRect r = roundOut(x0, y0, x1, y1);
    if (mask) r = r.intersected(mask->rect);
    return r;
}

}  // namespace quelm::detail
