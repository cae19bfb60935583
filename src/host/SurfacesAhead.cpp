#include "host/SurfacesAhead.h"

#include <algorithm>
#include <exception>

namespace quelm {

SurfacesAhead::~SurfacesAhead() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool SurfacesAhead::fits(const Surface& s, const Order& o) const {
    return s.width() == o.width && s.height() == o.height && s.scale() == o.scale;
}

void SurfacesAhead::order(int width, int height, double scale, int count) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        const Order o{width, height, scale, count};
        // Surfaces of another size are of no use now; those of this size count towards the order.
        std::erase_if(made_, [&](const auto& s) { return !fits(*s, o); });
        wanted_ = o;
        failed_ = false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { loop(); });
            } catch (const std::exception&) {
                wanted_.reset();
                failed_ = true;
                return;
            }
        }
    }
    wake_.notify_one();
}

bool SurfacesAhead::failed() {
    const std::lock_guard<std::mutex> guard(lock_);
    return failed_;
}

bool SurfacesAhead::ordered() {
    const std::lock_guard<std::mutex> guard(lock_);
    return wanted_ || !made_.empty();
}

std::unique_ptr<Surface> SurfacesAhead::take(int width, int height, double scale) {
    const std::lock_guard<std::mutex> guard(lock_);
    const Order o{width, height, scale, 0};
    const auto it = std::find_if(made_.begin(), made_.end(), [&](const auto& s) { return fits(*s, o); });
    if (it == made_.end()) return nullptr;
    std::unique_ptr<Surface> surface = std::move(*it);
    made_.erase(it);
    if (wanted_ && fits(*surface, *wanted_)) wanted_->count = std::max(0, wanted_->count - 1);
    return surface;
}

void SurfacesAhead::drop() {
    std::vector<std::unique_ptr<Surface>> gone;  // let go of once the lock is
    const std::lock_guard<std::mutex> guard(lock_);
    wanted_.reset();
    gone.swap(made_);
}

std::unique_ptr<Surface> SurfacesAhead::make(const Order& o) noexcept {
    try {
        return std::make_unique<Surface>(o.width, o.height, o.scale);
    } catch (const std::exception&) {
        return nullptr;  // memory ran out: the window's thread makes it when it needs it
    }
}

void SurfacesAhead::loop() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (wanted_ && static_cast<int>(made_.size()) < wanted_->count); });
        if (stopping_) return;
        const Order o = *wanted_;
        lock.unlock();
        std::unique_ptr<Surface> surface = make(o);
        lock.lock();
        if (!surface) {
            giveUp(o);
            continue;
        }
        // Kept only if it is still wanted: the size may have changed again meanwhile, or the order gone.
        const bool wanted = wanted_ && fits(*surface, *wanted_) && static_cast<int>(made_.size()) < wanted_->count;
        if (wanted && keep(surface)) continue;
        if (wanted) giveUp(o);  // no room to keep it
        lock.unlock();
        surface.reset();
        lock.lock();
    }
}

bool SurfacesAhead::keep(std::unique_ptr<Surface>& surface) noexcept {
    try {
        made_.reserve(made_.size() + 1);
    } catch (const std::exception&) {
        return false;
    }
    made_.push_back(std::move(surface));
    return true;
}

void SurfacesAhead::giveUp(const Order& o) {
    // Nothing more is tried for this order: the next one, at the next change, tries afresh.
    if (wanted_ && wanted_->width == o.width && wanted_->height == o.height && wanted_->scale == o.scale) {
        wanted_.reset();
        failed_ = true;
    }
}

}  // namespace quelm
