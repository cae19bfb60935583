#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quelm {

// A list of observers called in subscription order. Observers may unsubscribe (themselves or
// others) while being notified; a removed observer is not called again.
template <typename... Args>
class Signal {
public:
    using Id = std::uint64_t;

    Id subscribe(std::function<void(Args...)> fn) {
        const Id id = ++lastId_;
        slots_.push_back({id, std::move(fn)});
        return id;
    }

    void unsubscribe(Id id) {
        for (auto& slot : slots_) {
            if (slot.id == id) slot.fn = nullptr;
        }
        if (depth_ == 0) compact();
    }

    void emit(Args... args) {
        ++depth_;
        // Observers added during the emission are not called for it.
        const std::size_t count = slots_.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (slots_[i].fn) {
                auto fn = slots_[i].fn;  // the slot may be cleared or the vector grown meanwhile
                fn(args...);
            }
        }
        if (--depth_ == 0) compact();
    }

    std::size_t size() const {
        std::size_t n = 0;
        for (const auto& slot : slots_) n += slot.fn ? 1 : 0;
        return n;
    }

private:
    struct Slot {
        Id id;
        std::function<void(Args...)> fn;
    };

    void compact() {
        std::erase_if(slots_, [](const Slot& s) { return !s.fn; });
    }

    std::vector<Slot> slots_;
    Id lastId_ = 0;
    int depth_ = 0;
};

}  // namespace quelm
