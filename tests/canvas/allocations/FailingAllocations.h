#pragma once

// Makes this test program's allocations fail on demand, as they do when memory runs out.

namespace quelm::testing {

// While one exists, allocations fail: all of them, or all after the first `succeeding`; or, made with
// `Only::onceOnThisThread`, the one after those on the thread that made it, and no other. Without the
// address sanitizer, those of the C libraries (malloc, calloc, realloc) fail too; with it, only C++'s
// operator new does (the sanitizer owns malloc).
class FailingAllocations {
public:
    enum class Only { no, onceOnThisThread };
    explicit FailingAllocations(long succeeding = 0, Only only = Only::no);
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
