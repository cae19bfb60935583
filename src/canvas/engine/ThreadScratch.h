#pragma once

// Scratch space kept per thread without a thread_local that has a destructor: glibc records such a
// destructor at the thread's first use with an allocation, and ends the process when that allocation
// fails ("failed to register TLS destructor"). What a thread makes here is freed when it exits, through
// one thread-specific key.

#include <memory>
#include <type_traits>

namespace quelm::detail {

// One scratch object of a thread, in the list of those its exit frees.
struct ScratchLink {
    ScratchLink* next = nullptr;
    void (*destroy)(ScratchLink*) = nullptr;
};

// Puts `link` in this thread's list. Throws std::bad_alloc, leaving `link` to the caller, when the
// thread cannot have one.
void adoptScratch(ScratchLink* link);

// For a `static thread_local ThreadScratch<T>` where the scratch is used: the thread's T, made at its
// first get() (which may throw std::bad_alloc, as any allocation).
template <class T>
class ThreadScratch {
public:
    T& get() {
        static_assert(std::is_trivially_destructible_v<ThreadScratch>, "nothing for glibc to record");
        if (!held_) [[unlikely]]
            held_ = make();
        return *held_;
    }

private:
    struct Held : ScratchLink {
        T value{};
        ThreadScratch* slot = nullptr;
    };
    static void destroy(ScratchLink* link) {
        auto* held = static_cast<Held*>(link);
        held->slot->held_ = nullptr;  // the thread's own slot, still there while it exits
        delete held;
    }
    T* make() {
        auto held = std::make_unique<Held>();
        held->slot = this;
        held->destroy = &destroy;
        adoptScratch(held.get());
        return &held.release()->value;
    }

    T* held_ = nullptr;
};

}  // namespace quelm::detail
