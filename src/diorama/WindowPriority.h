#pragma once

#include <functional>

// A thread of the window's priority for the diorama thread's chores that hold a lock of the whole
// process: the C library's lock on its libraries while the driver loads, the allocator's while memory
// is given back. The window's threads take those locks too, and the diorama thread yields to every
// other thread: held by it on a busy machine, they would wait for it a second and more.
namespace quelm::diorama::window_priority {

// Starts the thread with the caller's priority: called on the window's thread. Once a process; false
// where it could not start (tried again at the next call).
bool start() noexcept;
// Runs `chore` there, after those posted before it; on the calling thread, at once, when the thread
// was never started or has stopped (the process exits).
void post(std::function<void()> chore);
// Returns once no chore waits or runs.
void wait();

}  // namespace quelm::diorama::window_priority
