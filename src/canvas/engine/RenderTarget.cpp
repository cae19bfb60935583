#include "canvas/engine/RenderTarget.h"

#include "canvas/engine/Commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelm::detail {

BufferPool& BufferPool::shared() {
    static BufferPool pool;
    return pool;
}

PixelStore BufferPool::take(std::size_t floats) {
    std::lock_guard lock(mutex_);
    // The smallest free buffer that fits, so big layer buffers are not spent on small ones.
    std::size_t best = free_.size();
    for (std::size_t i = 0; i < free_.size(); ++i) {
        if (free_[i].capacity() >= floats && (best == free_.size() || free_[i].capacity() < free_[best].capacity()))
            best = i;
    }
    PixelStore v;
    if (best != free_.size()) {
        v = std::move(free_[best]);
        free_.erase(free_.begin() + std::ptrdiff_t(best));
    }
    // With room to spare: the same layer a little larger next frame still finds it.
    if (v.capacity() < floats) v.reserve(floats + floats / 8);
    v.resize(floats);
    return v;
}

void BufferPool::give(PixelStore&& v) {
    if (v.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(v));
    // Keep the pool bounded: drop the smallest buffers beyond what a heavy frame holds at once
    // (fewer, and every frame would allocate and fault in fresh pages).
    constexpr std::size_t kMaxFree = 96;
    if (free_.size() > kMaxFree) {
        auto smallest = std::min_element(free_.begin(), free_.end(),
                                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        free_.erase(smallest);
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
