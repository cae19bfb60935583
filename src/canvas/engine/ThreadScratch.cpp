#include "canvas/engine/ThreadScratch.h"

#include <pthread.h>

#include <new>

namespace quelm::detail {

namespace {

thread_local ScratchLink* tlsScratch = nullptr;  // this thread's list, newest first

void freeScratch(void* first) {
    tlsScratch = nullptr;
    for (auto* link = static_cast<ScratchLink*>(first); link;) {
        ScratchLink* next = link->next;
        link->destroy(link);
        link = next;
    }
}

pthread_key_t scratchKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        if (pthread_key_create(&made, freeScratch) != 0) throw std::bad_alloc();
        return made;
    }();
    return key;
}

}  // namespace

void adoptScratch(ScratchLink* link) {
    const pthread_key_t key = scratchKey();
    link->next = tlsScratch;
    // A key's first value in a thread may need a block of the thread's own: it can fail.
    if (pthread_setspecific(key, link) != 0) throw std::bad_alloc();
    tlsScratch = link;
}

}  // namespace quelm::detail
