#include "core/ThreadRoom.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// The first line of a file, empty where it cannot be read.
std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A limit written as a whole number ("max", or anything else, is none).
std::optional<long long> limitIn(const std::string& text) {
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (text.empty() || text.size() > 18 || !digits) return std::nullopt;
    return std::stoll(text);
}

std::vector<std::string> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> all;
    for (std::string field; in >> field;) all.push_back(field);
    return all;
}

// A field of mountinfo as it names a path: a blank, a tab, a line break or a backslash in it is written as a
// backslash and three octal digits ("\\040").
std::string unescaped(const std::string& field) {
    const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            const int code = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            text.push_back(static_cast<char>(code));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

// Whether the comma-separated `list` holds `item`.
bool listed(const std::string& list, std::string_view item) {
    std::istringstream in(list);
    for (std::string each; std::getline(in, each, ',');)
        if (each == item) return true;
    return false;
}

// Where the hierarchy that limits tasks is mounted (cgroup v2's, or v1's with the pids controller), and the
// group of its that its mount shows at the mount point.
struct GroupMount {
    std::string point, root;
};

std::optional<GroupMount> taskGroupMount(const std::string& root, bool version2) {
    std::ifstream mounts(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> before = fields(line.substr(0, dash)), after = fields(line.substr(dash + 3));
        if (before.size() < 5 || after.size() < 3) continue;
        const bool pids = listed(after[2], "pids");
        if (version2 ? after[0] == "cgroup2" : after[0] == "cgroup" && pids)
            return GroupMount{unescaped(before[4]), unescaped(before[3])};
    }
    return std::nullopt;
}

// The path of `group` as seen under a mount that shows `root`, where the group is in what the mount shows:
// "/a/b" under "/a" is "/b", and "/ab" is not under "/a".
std::optional<std::string> underMountRoot(const std::string& group, const std::string& root) {
    if (root == "/") return group;
    if (group.compare(0, root.size(), root) != 0) return std::nullopt;
    if (group.size() > root.size() && group[root.size()] != '/') return std::nullopt;
    return group.substr(root.size());
}

// A group's path and those of the groups above it, without the top's "/": "/a/b", "/a", "".
std::vector<std::string> groupAndParents(std::string group) {
    std::vector<std::string> all;
    while (!group.empty() && group != "/") {
        all.push_back(group);
        const std::size_t up = group.find_last_of('/');
        group.erase(up == std::string::npos ? 0 : up);
    }
    all.emplace_back();
    return all;
}

// The smallest pids.max from the process's own group up to the top of what is mounted, over both versions.
std::optional<long long> groupTaskLimit(const std::string& root) {
    std::optional<long long> smallest;
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t colon = line.find(':'), path = line.find(':', colon + 1);
        if (colon == std::string::npos || path == std::string::npos) continue;
        const std::string controllers = line.substr(colon + 1, path - colon - 1);
        const bool version2 = line.compare(0, colon, "0") == 0 && controllers.empty();
        if (!version2 && !listed(controllers, "pids")) continue;
        const std::optional<GroupMount> mount = taskGroupMount(root, version2);
        if (!mount) continue;
        const std::optional<std::string> group = underMountRoot(line.substr(path + 1), mount->root);
        if (!group) continue;
        for (const std::string& each : groupAndParents(*group)) {
            if (const auto limit = limitIn(firstLine(root + mount->point + each + "/pids.max")))
                smallest = std::min(smallest.value_or(*limit), *limit);
        }
    }
    return smallest;
}

// A line of uid_map: `count` user ids from `inside` in the process's user namespace are those from `outside` in
// its parent namespace.
struct UidRange {
    unsigned long long inside, outside, count;
};

std::vector<UidRange> uidMap(const std::string& root) {
    std::ifstream file(root + "/proc/self/uid_map");
    std::vector<UidRange> map;
    for (UidRange range{}; file >> range.inside >> range.outside >> range.count;) map.push_back(range);
    return map;
}

// The initial user namespace maps every id to itself; a map that cannot be read is a system without user
// namespaces, where every process is in the initial one.
bool initialNamespace(const std::vector<UidRange>& map) {
    return map.empty() || (map.size() == 1 && map[0].inside == 0 && map[0].outside == 0 && map[0].count == 4294967295);
}

// Whether `uid` inside the process's namespace is the superuser outside it.
bool superuserOutside(const std::vector<UidRange>& map, unsigned long long uid) {
    for (const UidRange& range : map)
        if (uid >= range.inside && uid - range.inside < range.count) return range.outside + (uid - range.inside) == 0;
    return false;
}

// Whether the kernel holds this process to its user's limit: not the superuser, nor a process with
// CAP_SYS_RESOURCE or CAP_SYS_ADMIN, of the initial user namespace. The Uid and CapEff of /proc/self/status are
// those inside the process's own namespace; a capability there is none in the initial one, and its root is the
// superuser only where its id is 0 outside too.
bool userLimitApplies(const std::string& root) {
    constexpr unsigned long long kSysAdmin = 1ull << 21, kSysResource = 1ull << 24;
    std::ifstream status(root + "/proc/self/status");
    std::optional<unsigned long long> realUid, capabilities;
    for (std::string line; std::getline(status, line);) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 2) continue;
        if (f[0] == "Uid:") realUid = std::strtoull(f[1].c_str(), nullptr, 10);
        if (f[0] == "CapEff:") capabilities = std::strtoull(f[1].c_str(), nullptr, 16);
    }
    if (const std::vector<UidRange> map = uidMap(root); !initialNamespace(map))
        return !realUid || !superuserOutside(map, *realUid);
    if (realUid == 0ull) return false;
    return !capabilities || (*capabilities & (kSysAdmin | kSysResource)) == 0;
}

// The most processes and threads the system runs: its limit on threads, or on process ids where smaller.
std::optional<long long> systemTaskLimit(const std::string& root) {
    const auto threads = limitIn(firstLine(root + "/proc/sys/kernel/threads-max"));
    const auto ids = limitIn(firstLine(root + "/proc/sys/kernel/pid_max"));
    if (threads && ids) return std::min(*threads, *ids);
    return threads ? threads : ids;
}

std::string mayRun(const std::string& who, long long most) {
    if (most == 1) return who + " may run 1 process or thread at most";
    return who + " may run " + std::to_string(most) + " processes and threads at most";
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

std::string threadLimit(const ThreadLimitSources& sources) {
    const std::optional<long long> group = groupTaskLimit(sources.root);
    std::optional<long long> user;
    if (sources.userLimit >= 0 && userLimitApplies(sources.root)) user = sources.userLimit;
    if (group && (!user || *group <= *user)) return mayRun("this control group", *group);
    if (user) return mayRun("this user", *user);
    if (const std::optional<long long> system = systemTaskLimit(sources.root)) return mayRun("the system", *system);
    return "the system's limit on threads was reached";
}

std::string threadLimit() {
    rlimit user{};
    const bool limited = getrlimit(RLIMIT_NPROC, &user) == 0 && user.rlim_cur != RLIM_INFINITY;
    return threadLimit({"", limited ? static_cast<long long>(user.rlim_cur) : -1});
}

}  // namespace quelm
