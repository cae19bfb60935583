#pragma once

// Makes this test program's allocations fail on demand, as they do when memory runs out.

#include <cstddef>

#include <sys/resource.h>

namespace quelm::testing {

// While one exists, allocations fail: all of them, or all after the first `succeeding`; or, made with
// `Only::onceOnThisThread`, the one after those on the thread that made it, and no other. Without the
// address sanitizer, those of the C libraries (malloc, calloc, realloc) fail too; with it, only C++'s
// operator new does (the sanitizer owns malloc), and glibc's record of a thread_local's destructor,
// which ends the process as glibc does when the allocation it needs fails. Either way, a thread's first
// use of a thread_local with a destructor ends the process while allocations fail.
class FailingAllocations {
public:
    enum class Only { no, onceOnThisThread };
    explicit FailingAllocations(long succeeding = 0, Only only = Only::no);
    // Those of every thread but the caller's fail, after the first `succeeding` of them (the caller looks
    // on from outside what it tests).
    static FailingAllocations onOtherThreads(long succeeding = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// While one exists, blocks of at least `bytes` fail as they do when address space runs out (ENOMEM):
// mappings of files in both builds, and malloc and its kin without the address sanitizer (see above).
class FailingLargeBlocks {
public:
    explicit FailingLargeBlocks(std::size_t bytes);
    ~FailingLargeBlocks();
    FailingLargeBlocks(const FailingLargeBlocks&) = delete;
    FailingLargeBlocks& operator=(const FailingLargeBlocks&) = delete;
};

// While one exists, no file descriptor can be had: every open fails with EMFILE, as when the process's
// table is full (the limit is lowered to the lowest free descriptor; those open stay open).
class NoDescriptorFree {
public:
    NoDescriptorFree();
    ~NoDescriptorFree();
    NoDescriptorFree(const NoDescriptorFree&) = delete;
    NoDescriptorFree& operator=(const NoDescriptorFree&) = delete;

private:
    rlimit saved_{};
};

// While one exists, every open of a file whose path holds `part` fails with EMFILE, as when no descriptor is
// free at that moment, and the rest open as ever: one file that cannot be had among many. Counts the opens
// it refused.
class RefusedFiles {
public:
    explicit RefusedFiles(const char* part);
    ~RefusedFiles();
    RefusedFiles(const RefusedFiles&) = delete;
    RefusedFiles& operator=(const RefusedFiles&) = delete;

    long refusals() const;
};

// Whether malloc and its kin fail with operator new (see above).
bool cAllocationsFail();

// C++ allocations (operator new) made and not yet freed, in both builds: what a thread leaves behind
// shows without a leak checker.
long liveAllocations();

// Allocations asked for since the last call, failed or not, while counting (see countAllocations).
void countAllocations(bool on);
long allocationsCounted();

}  // namespace quelm::testing
