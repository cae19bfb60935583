#include "canvas/engine/RenderTarget.h"

#include "canvas/engine/Commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quelm::detail {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
}

void* allocatePixelMemory(std::size_t bytes) {
    // Whole frames and the largest layers, which are written all over: smaller blocks are often written
    // in part, and a huge page is committed whole at its first write.
    const bool huge = bytes >= 8 * kHugePage;
    void* p = nullptr;
    if (posix_memalign(&p, huge ? kHugePage : 64, std::max<std::size_t>(bytes, 1)) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without it the pages stay small
#endif
    return p;
}

void freePixelMemory(void* p) noexcept { std::free(p); }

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

}  // namespace

PixelStore BufferPool::take(std::size_t floats) {
    PixelStore v;
    {
        PoolLock lock(mutex_);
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
        if (best != freeCount_) {
            v = std::move(free_[best].store);
            removeFree(best);
        }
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
            free_[freeCount_++] = {std::move(v), now};
        } else {
            // Full: the smallest of those kept and the one given goes.
            auto smallest = std::min_element(free_.begin(), free_.end(), [](const Free& a, const Free& b) {
                return a.store.capacity() < b.store.capacity();
            });
            if (smallest->store.capacity() < v.capacity()) {
                std::swap(smallest->store, v);
                smallest->since = now;
            }
            dropped.add(std::move(v));
        }
        sweep(now, dropped);
    }
    if (dropped.count == 0) return;
    for (std::size_t i = 0; i < dropped.count; ++i) dropped.stores[i] = PixelStore();
    // Freed blocks this big stay with glibc, which keeps what it once handed out, unless asked.
    malloc_trim(0);
}

void BufferPool::removeFree(std::size_t i) noexcept {
    const std::size_t last = --freeCount_;
    if (i != last) free_[i] = std::move(free_[last]);
    free_[last].store = PixelStore();
}

void BufferPool::sweep(Clock::time_point now, Dropped& dropped) noexcept {
    // What a frame gives back it takes again on the next: two seconds is many frames, and a scene changes
    // in about as long.
    constexpr auto kKeepFree = std::chrono::seconds(2);
    constexpr auto kEvery = std::chrono::milliseconds(500);
    if (now - swept_ < kEvery) return;
    swept_ = now;
    for (std::size_t i = 0; i < freeCount_;) {
        if (now - free_[i].since < kKeepFree) {
            ++i;
            continue;
        }
        dropped.add(std::move(free_[i].store));
        removeFree(i);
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
