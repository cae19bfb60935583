#pragma once

// Renderer internals shared by the canvas's own files (not for scenes).

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "canvas/Color.h"
#include "core/Geometry.h"

namespace quelm {

class ThreadPool;

namespace detail {

struct CommandList;

struct IntRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : (long long)width() * height(); }
    bool contains(const IntRect& o) const {
        return o.empty() || (o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1);
    }
    IntRect intersected(const IntRect& o) const {
        IntRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? IntRect{} : r;
    }
    IntRect united(const IntRect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    IntRect expanded(int m) const { return empty() ? IntRect{} : IntRect{x0 - m, y0 - m, x1 + m, y1 + m}; }
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

// Pixel bounds (floor / ceil) of a real rectangle, kept within +-2^28 so that nothing overflows.
// Inline: every draw asks for it.
inline IntRect roundOut(double x0, double y0, double x1, double y1) {
    constexpr double kLimit = 1 << 28;
    if (!(x0 <= x1 && y0 <= y1)) return {};  // also NaN
    // Truncation, corrected by one where it rounded the wrong way (cheaper than floor and ceil).
    auto lo = [&](double v) {
        v = std::clamp(v, -kLimit, kLimit);
        const int i = int(v);
        return i - (double(i) > v ? 1 : 0);
    };
    auto hi = [&](double v) {
        v = std::clamp(v, -kLimit, kLimit);
        const int i = int(v);
        return i + (double(i) < v ? 1 : 0);
    };
    IntRect r{lo(x0), lo(y0), hi(x1), hi(y1)};
    return r.empty() ? IntRect{} : r;
}

// Pixel memory: small blocks from the heap, blocks of a megabyte and more mapped for themselves (freed,
// they go straight back to the system), those of 16 MB and more in huge pages, so that the frame that
// first needs one (a scene's first frame, a resized window) faults in a few pages rather than thousands
// of small ones, each a trip through the kernel: a new 1920×1080 scene's first frames took 0.3 s of CPU.
void* allocatePixelMemory(std::size_t bytes);
void freePixelMemory(void* p, std::size_t bytes) noexcept;

// Growing pixel storage leaves the new floats as they are: every user writes before it reads, and
// zeroing megabytes a layer only to overwrite them was a large share of a frame.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocatePixelMemory(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freePixelMemory(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelStore = std::vector<float, UninitializedAllocator<float>>;

// Float buffers reused across draws and frames, so layers and scratch space do not hit the heap. One
// not taken again for a couple of seconds goes back to the system: the scene that drew with it is gone.
// What is kept is bounded by bytes, in proportion to the largest buffer taken of late (a window's whole
// frame): a window dragged larger gives back a buffer at every size it passes, none of which is taken again.
class BufferPool {
public:
    BufferPool();
    PixelStore take(std::size_t floats);  // contents unspecified
    // Buffers come back from destructors, also while an out-of-memory error unwinds: giving one back
    // never allocates, never throws and never waits for the heap to be trimmed.
    void give(PixelStore&& v) noexcept;
    static BufferPool& shared();

    // At most this many are kept free: beyond what a heavy frame holds at once (fewer, and every frame
    // would allocate and fault in fresh pages).
    static constexpr std::size_t kMaxFree = 96;
    // And at most this many of the largest buffer taken in the last few seconds, in bytes, or the floor.
    static constexpr std::size_t kLargestKept = 3;
    static constexpr std::size_t kFloorBytes = std::size_t(64) << 20;
    // Lets go of the buffers free for at least `idle` (see Surface::releaseIdleMemory).
    void dropIdle(std::chrono::milliseconds idle) noexcept;
    std::size_t freeBytes();  // for tests

private:
    using Clock = std::chrono::steady_clock;
    struct Free {
        PixelStore store;
        Clock::time_point since;
    };
    // Buffers let go of under the lock, freed once it is let go.
    struct Dropped {
        std::array<PixelStore, kMaxFree + 1> stores;
        std::size_t count = 0;
        void add(PixelStore&& v) noexcept { stores[count++] = std::move(v); }
    };
    PixelStore takeFree(std::size_t i) noexcept;  // out of the free list
    // Moves the buffers free for too long into `dropped`, at most every so often.
    void sweep(Clock::time_point now, Dropped& dropped) noexcept;
    // The largest buffer taken in this keeping period and the one before, in floats.
    std::size_t largestTaken() const { return std::max(largestNow_, largestBefore_); }
    // Moves into `dropped` what no take of late could use, then the longest free until within the bound.
    void keepWithinBound(Dropped& dropped) noexcept;
    // Frees `dropped` on the trimmer's thread, or here what it cannot take.
    static void letGo(Dropped& dropped) noexcept;

    std::mutex mutex_;
    std::array<Free, kMaxFree> free_;  // the first `freeCount_`
    std::size_t freeCount_ = 0;
    std::size_t freeFloats_ = 0;  // the capacities of those
    Clock::time_point swept_{};
    std::size_t largestNow_ = 0, largestBefore_ = 0;
    Clock::time_point periodStart_{};
};

// Gives freed memory back to the system on a thread of its own, soon after it is asked: glibc keeps
// freed blocks unless asked, and the asking holds its locks while other threads wait for them. Asks
// that come while one waits or runs are answered by one trim. Never waits, never allocates.
void trimHeapSoon() noexcept;
// Returns once every trim asked for before the call has run, however many are asked for meanwhile (for tests).
void waitForHeapTrims();

// A rectangle of premultiplied RGBA float pixels placed at `rect` in its target's pixel space.
struct PixelBuffer {
    IntRect rect;
    PixelStore data;

    // Pixel (x, y), which must lie within rect; x may be rect.x1, the end of its row.
    float* at(int x, int y) { return data.data() + offset(x, y); }
    const float* at(int x, int y) const { return data.data() + offset(x, y); }
    bool allocated() const { return !rect.empty(); }
    void allocate(IntRect r, bool clearPixels);  // pooled storage
    std::size_t offset(int x, int y) const {
        assert(x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y < rect.y1);
        assert(data.size() >= std::size_t(rect.area()) * 4);
        return (std::size_t(y - rect.y0) * rect.width() + (x - rect.x0)) * 4;
    }
    void release();
    ~PixelBuffer() { release(); }
    PixelBuffer() = default;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    PixelBuffer(PixelBuffer&& o) noexcept : rect(o.rect), data(std::move(o.data)) { o.rect = {}; }
    PixelBuffer& operator=(PixelBuffer&& o) noexcept {
        if (this != &o) {
            release();
            rect = o.rect;
            data = std::move(o.data);
            o.rect = {};
        }
        return *this;
    }
};

// Where a context draws: a surface or a layer. Pixel space: the canvas at `pixelScale` pixels per
// point, origin at the canvas's top-left. A blurred layer may run at a lower resolution (level k is
// 2^-k of the surface's resolution).
struct Target {
    ThreadPool* pool = nullptr;
    Size canvasPoints;
    double surfaceScale = 1;  // pixels per point of the surface at level 0
    int level = 0;
    double pixelScale = 1;  // surfaceScale / 2^level
    IntRect limit;          // drawing never reaches outside this
    PixelBuffer buffer;     // the whole surface, or a layer's drawn area (see back())
    bool isLayer = false;
    bool alive = true;        // false once the owning surface is resized or gone
    bool sealed = false;      // a layer whose body has returned: its contexts draw nothing more
    IntRect dirty;            // what has been drawn into a layer
    double blurVariance = 0;  // sum of the blur filters' variances, in surface pixels squared
    IntRect layerBase;        // a layer's limit before any blur margin, at its parent's level
    int parentLevel = 0;
    bool canChangeLevel = false;
    std::unique_ptr<CommandList> commands;  // draws recorded and not yet run (see Commands.h)
    // A surface cleared to a colour is filled when its draws run, band by band as they are drawn.
    std::optional<std::array<float, 4>> pendingFill;
    // A surface's caller's own pass, fused with the next finish in bands (Surface::setLastPass).
    std::function<void(int, int, const float*)> lastPass;
    bool keepPixelsAfterLastPass = true;
    // How long a surface's flushes took on their count of threads (ms, smoothed over the last few,
    // `flushesTimed` of them), and the threads its next flush runs on (0: not known yet). See
    // Commands.cpp.
    double flushMs = 0;
    double lastFlushMs = 0;  // the last flush alone, on whatever count of threads
    int flushesTimed = 0;
    int flushThreads = 0;
    double frameShare = 1;  // of the flush budget (Surface::setFrameShare)
    bool lastPassRan = false;

    Target();
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Claims `r` (within the limit) for a draw; returns the part that can be drawn. A layer only
    // notes it: its pixels are allocated once, when its draws run (back()).
    IntRect prepare(IntRect r) {
        r = r.intersected(limit);
        if (r.empty() || !alive) return {};
        if (isLayer) {
            assert(!sealed);
            canChangeLevel = false;
            dirty = dirty.united(r);
            return r;
        }
        return r.intersected(buffer.rect);
    }
    // Makes sure everything claimed so far is backed by pixels, clear where new. With
    // `leaveClearing`, a buffer allocated afresh is left as it is and true returned: the caller
    // clears it (a flush clears band by band, while the band is in cache).
    bool back(bool leaveClearing = false);
};

// A coverage mask (one float per pixel) over `rect`; zero outside.
struct Mask {
    IntRect rect;
    std::vector<float> coverage;
    float at(int x, int y) const {
        assert(x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1);
        return coverage[std::size_t(y - rect.y0) * rect.width() + (x - rect.x0)];
    }
};

// The intersection of an axis-aligned rectangle (exact fractional edges) and an optional mask.
struct Clip {
    double pixelScale = 1;  // of the target it was made for
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::shared_ptr<const Mask> mask;

    IntRect bounds() const;
    // Coverage of the rectangle alone along one axis for pixel [p, p+1).
    static float axisCoverage(double lo, double hi, int p) {
        return float(std::clamp(std::min(hi, p + 1.0) - std::max(lo, double(p)), 0.0, 1.0));
    }
};

}  // namespace detail
}  // namespace quelm
