#include "FailingAllocations.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace quelm::testing {

namespace {

std::atomic<bool> gFailing{false};
std::atomic<long> gSucceeding{0};
std::atomic<bool> gCounting{false};
std::atomic<long> gCounted{0};
thread_local bool tSpared = false;

// Whether the allocation asked for now fails.
bool failNow() {
    if (gCounting.load(std::memory_order_relaxed)) gCounted.fetch_add(1, std::memory_order_relaxed);
    if (!gFailing.load(std::memory_order_relaxed) || tSpared) return false;
    return gSucceeding.fetch_sub(1, std::memory_order_relaxed) <= 0;
}

}  // namespace

FailingAllocations::FailingAllocations(long succeeding) {
    gSucceeding = succeeding;
    gFailing = true;
}

FailingAllocations FailingAllocations::onOtherThreads() {
    tSpared = true;
    return FailingAllocations();
}

FailingAllocations::~FailingAllocations() {
    gFailing = false;
    tSpared = false;
}

void countAllocations(bool on) {
    gCounted = 0;
    gCounting = on;
}

long allocationsCounted() { return gCounted; }

}  // namespace quelm::testing

using quelm::testing::failNow;

#if defined(__SANITIZE_ADDRESS__)

namespace quelm::testing {
bool cAllocationsFail() { return false; }
}  // namespace quelm::testing

// The sanitizer's malloc stays; operator new goes through it, and fails when told.
namespace {
void* allocate(std::size_t n) {
    if (failNow()) return nullptr;
    return std::malloc(n ? n : 1);
}
void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#else

namespace quelm::testing {
bool cAllocationsFail() { return true; }
}  // namespace quelm::testing

// glibc's own allocator under its other names; its internal calls, and operator new, come here.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);

void* malloc(std::size_t n) noexcept {
    if (failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(n);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t n) noexcept {
    if (failNow()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, n);
}
}

#endif
