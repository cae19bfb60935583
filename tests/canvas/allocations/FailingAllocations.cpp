#include "FailingAllocations.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace quelm::testing {

namespace {

std::atomic<bool> gFailing{false};
std::atomic<long> gSucceeding{0};
std::atomic<bool> gCounting{false};
std::atomic<long> gCounted{0};
// The one thread whose allocation fails, once; none while all do.
std::atomic<std::thread::id> gOnlyThread{};
// A thread that looks on while the others' allocations fail.
thread_local bool tSpared = false;

std::atomic<std::size_t> gFailingFrom{0};  // the size from which blocks fail; 0: none do

bool tooLarge(std::size_t bytes) {
    const std::size_t from = gFailingFrom.load(std::memory_order_relaxed);
    return from != 0 && bytes >= from;
}

// Whether the allocation asked for now fails.
bool failNow() {
    if (gCounting.load(std::memory_order_relaxed)) gCounted.fetch_add(1, std::memory_order_relaxed);
    if (!gFailing.load(std::memory_order_relaxed) || tSpared) return false;
    const std::thread::id only = gOnlyThread.load(std::memory_order_relaxed);
    if (only != std::thread::id() && only != std::this_thread::get_id()) return false;
    if (gSucceeding.fetch_sub(1, std::memory_order_relaxed) > 0) return false;
    return only == std::thread::id() || gFailing.exchange(false);
}

}  // namespace

FailingAllocations::FailingAllocations(long succeeding, Only only) {
    gSucceeding = succeeding;
    gOnlyThread = only == Only::onceOnThisThread ? std::this_thread::get_id() : std::thread::id();
    gFailing = true;
}

FailingAllocations FailingAllocations::onOtherThreads(long succeeding) {
    tSpared = true;
    return FailingAllocations(succeeding);
}

FailingAllocations::~FailingAllocations() {
    gFailing = false;
    gOnlyThread = std::thread::id();
    tSpared = false;
}

void countAllocations(bool on) {
    gCounted = 0;
    gCounting = on;
}

long allocationsCounted() { return gCounted; }

FailingLargeBlocks::FailingLargeBlocks(std::size_t bytes) { gFailingFrom = bytes; }
FailingLargeBlocks::~FailingLargeBlocks() { gFailingFrom = 0; }

NoDescriptorFree::NoDescriptorFree() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(lowestFree);
    rlimit none = saved_;
    none.rlim_cur = rlim_t(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &none);
}
NoDescriptorFree::~NoDescriptorFree() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

namespace {
// What a refused file's path holds; set before refusing starts and left alone while it lasts.
char gRefusedPart[256] = {};
std::atomic<bool> gRefusing{false};
std::atomic<long> gRefusals{0};

// Whether opening `path` fails now; counted when it does.
bool refusedNow(const char* path) {
    if (!gRefusing.load() || !path || !std::strstr(path, gRefusedPart)) return false;
    ++gRefusals;
    return true;
}
}  // namespace

RefusedFiles::RefusedFiles(const char* part) {
    std::strncpy(gRefusedPart, part, sizeof gRefusedPart - 1);
    gRefusals = 0;
    gRefusing = true;
}
RefusedFiles::~RefusedFiles() { gRefusing = false; }
long RefusedFiles::refusals() const { return gRefusals; }

}  // namespace quelm::testing

namespace {
using Mmap = void* (*)(void*, std::size_t, int, int, int, off_t);
// The mmap this program would call without the one below (the sanitizer's, else glibc's).
Mmap nextMmap() {
    static const Mmap next = reinterpret_cast<Mmap>(::dlsym(RTLD_NEXT, "mmap"));
    return next;
}
// Looked up before any test runs, while allocations succeed.
[[maybe_unused]] const Mmap gNextMmapFound = nextMmap();
}  // namespace

namespace {
using Open = int (*)(const char*, int, ...);
// The open this program would call without those below (the sanitizer's, else glibc's).
Open nextOpen(const char* name) { return reinterpret_cast<Open>(::dlsym(RTLD_NEXT, name)); }
const Open gNextOpen = nextOpen("open");

// The mode that follows the flags of an open that may create a file.
mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (quelm::testing::refusedNow(path)) {
        errno = EMFILE;
        return -1;
    }
    return gNextOpen(path, flags, mode);
}

// On a 64-bit system the two names open one call.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) noexcept {
    if (fd >= 0 && quelm::testing::tooLarge(length)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return nextMmap()(address, length, protection, flags, fd, offset);
}

using quelm::testing::failNow;
using quelm::testing::tooLarge;

namespace {

std::atomic<long> gLive{0};

// C++'s allocations, counted while they live. Without the sanitizer they fail in malloc, below.
void* allocate(std::size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    if (failNow()) return nullptr;
#endif
    void* p = std::malloc(n ? n : 1);
    if (p) gLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void* allocateOrThrow(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void release(void* p) {
    if (!p) return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

namespace quelm::testing {
long liveAllocations() { return gLive.load(); }
}  // namespace quelm::testing

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#if defined(__SANITIZE_ADDRESS__)

namespace quelm::testing {
bool cAllocationsFail() { return false; }
}  // namespace quelm::testing

// The destructor of a thread_local is recorded by glibc in a block it allocates, at the thread's first
// use of it; where that allocation fails glibc ends the process. The sanitizer's malloc never fails here,
// so the record fails as glibc's would, when told.
extern "C" {
int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso);

int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso) noexcept {
    if (failNow()) {
        constexpr char kMessage[] = "failed to register TLS destructor: out of memory\n";
        [[maybe_unused]] const auto written = ::write(2, kMessage, sizeof kMessage - 1);
        std::abort();
    }
    return __cxa_thread_atexit_impl(destructor, object, dso);
}
}

#else

namespace quelm::testing {
bool cAllocationsFail() { return true; }
}  // namespace quelm::testing

// glibc's own allocator under its other names; its internal calls (a thread_local's destructor record
// among them), and operator new, come here.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);

void* malloc(std::size_t n) noexcept {
    if (failNow() || tooLarge(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(n);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (failNow() || tooLarge(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t n) noexcept {
    if (failNow() || tooLarge(n)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, n);
}
}

#endif
