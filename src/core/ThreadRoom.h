#pragma once

#include <string>

namespace quelm {

// How many more threads this process could start now, up to `most`: each is started with the least stack
// and waits until the others are, then all end. What it tells is the room left under a limit on threads
// and processes (the user's, a container's), which the stacks of so few hardly touch.
int startableThreads(int most);

// The limit on threads that binds this process, for a message ("this user may run 12 processes and threads
// at most"); the system's own limit where no other is set.
std::string threadLimit();

}  // namespace quelm
