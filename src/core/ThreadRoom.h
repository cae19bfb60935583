#pragma once

#include <string>

namespace quelm {

// How many more threads this process could start now, up to `most`: each is started with the least stack
// and waits until the others are, then all end. What it tells is the room left under a limit on threads
// and processes (the user's, a container's), which the stacks of so few hardly touch.
int startableThreads(int most);

// The limit on threads that binds this process, for a message ("this user may run 12 processes and threads
// at most"): the smallest of its control groups' (cgroup v2, or v1's pids controller, from its own group up)
// and its user's where the kernel applies that (not to the superuser, nor to a process that may exceed it, of the
// initial user namespace); the system's own where neither is set.
std::string threadLimit();

// Where threadLimit reads from: the files of /proc and /sys under `root`, and the limit on the user's
// processes and threads (RLIMIT_NPROC; negative for none).
struct ThreadLimitSources {
    std::string root;
    long long userLimit = -1;
};
std::string threadLimit(const ThreadLimitSources& sources);

}  // namespace quelm
