#pragma once

// Makes this test program's allocations fail on demand, as they do when memory runs out.

namespace quelm::testing {

// While one exists, allocations fail: all of them, or all after the first `succeeding`. Without the
// address sanitizer, those of the C libraries (malloc, calloc, realloc) fail too; with it, only C++'s
// operator new does (the sanitizer owns malloc).
class FailingAllocations {
public:
    explicit FailingAllocations(long succeeding = 0);
    // Those of every thread but the caller's fail (the caller looks on from outside what it tests).
    static FailingAllocations onOtherThreads();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// Whether malloc and its kin fail with operator new (see above).
bool cAllocationsFail();

// Allocations asked for since the last call, failed or not, while counting (see countAllocations).
void countAllocations(bool on);
long allocationsCounted();

}  // namespace quelm::testing
