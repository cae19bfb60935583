#include "core/ThreadRoom.h"

#include <pthread.h>
#include <sys/resource.h>

#include <climits>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

namespace quelm {

namespace {

// The threads started to count them, holding on until all are counted.
struct Probes {
    std::mutex lock;
    std::condition_variable released;
    bool done = false;

    static void* wait(void* self) {
        auto& probes = *static_cast<Probes*>(self);
        std::unique_lock<std::mutex> guard(probes.lock);
        probes.released.wait(guard, [&] { return probes.done; });
        return nullptr;
    }
};

// The control group's own limit on its tasks (cgroup v2, or v1's pids controller), 0 where none is set.
long groupTaskLimit() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t colon = line.find(':'), path = line.find(':', colon + 1);
        if (colon == std::string::npos || path == std::string::npos) continue;
        const std::string controllers = line.substr(colon + 1, path - colon - 1);
        if (controllers != "pids" && !controllers.empty()) continue;
        const std::string root = controllers.empty() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/pids";
        std::ifstream max(root + line.substr(path + 1) + "/pids.max");
        long limit = 0;
        if (max >> limit) return limit;
    }
    return 0;
}

}  // namespace

int startableThreads(int most) {
    Probes probes;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 0;
    pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN);
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(most));
    for (pthread_t thread; static_cast<int>(started.size()) < most;) {
        if (pthread_create(&thread, &attributes, &Probes::wait, &probes) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    {
        const std::lock_guard<std::mutex> guard(probes.lock);
        probes.done = true;
    }
    probes.released.notify_all();
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    return static_cast<int>(started.size());
}

std::string threadLimit() {
    rlimit user{};
    if (getrlimit(RLIMIT_NPROC, &user) == 0 && user.rlim_cur != RLIM_INFINITY)
        return "this user may run " + std::to_string(user.rlim_cur) + " processes and threads at most";
    if (const long group = groupTaskLimit())
        return "this control group may run " + std::to_string(group) + " processes and threads at most";
    return "the system's limit on threads was reached";
}

}  // namespace quelm
