// The limit on threads a message names is the one that binds: a control group's, the smallest on the way up
// to the top of either version's hierarchy; the user's, where the kernel applies it; else the system's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/ThreadRoom.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// A mountinfo line for a cgroup v2 hierarchy at /sys/fs/cgroup. The fourth field is the mount's
// root within the hierarchy, and the type follows " - ".
const std::string kV2 = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
// Two cgroup v1 mounts, one per controller named in the super options. Only the pids mount limits
// tasks.
const std::string kV1 =
    "35 29 0:31 / /sys/fs/cgroup/pids rw,nosuid shared:14 - cgroup cgroup rw,pids\n"
    "36 29 0:32 / /sys/fs/cgroup/memory rw,nosuid shared:15 - cgroup cgroup rw,memory\n";
// The v1 controllers plus a v2 hierarchy at /sys/fs/cgroup/unified, mixed as on a hybrid layout.
const std::string kHybrid = kV1 + "37 29 0:33 / /sys/fs/cgroup/unified rw,nosuid - cgroup2 cgroup2 rw\n";
// Status text as /proc/self/status gives it. Uid lists the real, effective, saved and filesystem
// ids, and CapEff is the effective capability mask in hex.
const std::string kRoot = "Uid:\t0\t0\t0\t0\nCapEff:\t000001ffffffffff\n";
const std::string kUser = "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n";
// Only bit 24, CAP_SYS_RESOURCE, is set.
const std::string kUserWithSysResource = "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000001000000\n";
// Only bit 21, CAP_SYS_ADMIN, is set.
const std::string kUserWithSysAdmin = "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000200000\n";
// A process in the initial user namespace, and one in a namespace of its own whose root is user 1000 outside
// it (as `unshare -U -r` makes for that user), or the superuser (as it makes for the superuser).
const std::string kInitialNamespace = "         0          0 4294967295\n";
// A uid_map line gives the id inside, the id outside and the count. Here the single id 0 inside
// maps to 1000 outside.
const std::string kRootIsUser1000 = "         0       1000          1\n";
const std::string kRootIsRoot = "         0          0          1\n";

// files maps absolute paths to their contents, which are written under a temporary root. userLimit
// goes to threadLimit with that root, and named is the exact message expected.
struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // under the fake root
    long long userLimit;
    std::string named;
};

// Completes a case's files. The status is always replaced, while try_emplace keeps a uid_map the
// case already gives.
std::map<std::string, std::string> with(std::map<std::string, std::string> files, const std::string& status) {
    files["/proc/self/status"] = status;
    files.try_emplace("/proc/self/uid_map", kInitialNamespace);
    // The system messages name 32768, the pid_max written on the next line, not this threads-max.
    files["/proc/sys/kernel/threads-max"] = "192693\n";
    files["/proc/sys/kernel/pid_max"] = "32768\n";
    return files;
}

TEST(ThreadLimit, NamesTheLimitThatBinds) {
    const std::string group = "this control group may run ", user = "this user may run ",
                      at = " processes and threads at most";
    // A user's limit counts only where the kernel applies it. It is ignored for root in the
    // initial namespace and for a user holding CAP_SYS_RESOURCE or CAP_SYS_ADMIN, and -1 means no
    // limit. A mountinfo "\040" is an escaped blank. A mount root of /a does not hold /ab/c, so
    // roots match whole path components.
    const Case cases[] = {
        {"v2, a parent's limit smaller than the group's own, as root",
         with({{"/proc/self/cgroup", "0::/a/b\n"},
               {"/proc/self/mountinfo", kV2},
               {"/sys/fs/cgroup/a/b/pids.max", "max\n"},
               {"/sys/fs/cgroup/a/pids.max", "3\n"}},
              kRoot),
         96346, group + "3" + at},
        {"v1's pids controller, the group's own limit smaller than its parent's",
         with({{"/proc/self/cgroup", "9:memory:/x\n5:pids:/user.slice/x\n0::/\n"},
               {"/proc/self/mountinfo", kHybrid},
               {"/sys/fs/cgroup/pids/user.slice/x/pids.max", "50\n"},
               {"/sys/fs/cgroup/pids/user.slice/pids.max", "700\n"},
               {"/sys/fs/cgroup/memory/x/pids.max", "2\n"}},  // not the controller that limits tasks
              kUser),
         100, group + "50" + at},
        {"a user's limit smaller than the group's",
         with({{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", kV2}, {"/sys/fs/cgroup/a/pids.max", "50\n"}},
              kUser),
         12, user + "12" + at},
        {"no group limit, a user",
         with({{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", kV2}, {"/sys/fs/cgroup/a/pids.max", "max\n"}},
              kUser),
         12, user + "12" + at},
        {"no group limit, the superuser",
         with({{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", kV2}}, kRoot), 96346,
         "the system may run 32768" + at},
        {"a user who may exceed it (CAP_SYS_RESOURCE)", with({{"/proc/self/cgroup", "0::/\n"}}, kUserWithSysResource),
         12, "the system may run 32768" + at},
        {"a user who may exceed it (CAP_SYS_ADMIN)", with({}, kUserWithSysAdmin), 12, "the system may run 32768" + at},
        {"no limit on the user", with({}, kUser), -1, "the system may run 32768" + at},
        {"a namespace's root who is a user outside it", with({{"/proc/self/uid_map", kRootIsUser1000}}, kRoot), 5,
         user + "5" + at},
        {"a namespace's root who is the superuser outside it", with({{"/proc/self/uid_map", kRootIsRoot}}, kRoot), 5,
         "the system may run 32768" + at},
        {"a limit of one", with({}, kUser), 1, "this user may run 1 process or thread at most"},
        {"a blank in the mount point",
         with({{"/proc/self/cgroup", "0::/a\n"},
               {"/proc/self/mountinfo", "30 25 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw\n"},
               {"/sys/fs/my groups/a/pids.max", "7\n"}},
              kUser),
         12, group + "7" + at},
        {"a blank in the mount's root",
         with({{"/proc/self/cgroup", "0::/x y/a\n"},
               {"/proc/self/mountinfo", "30 25 0:26 /x\\040y /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
               {"/sys/fs/cgroup/a/pids.max", "7\n"}},
              kUser),
         12, group + "7" + at},
        {"a mount's root that begins the group's path but is not above it",
         with({{"/proc/self/cgroup", "0::/ab/c\n"},
               {"/proc/self/mountinfo", "30 25 0:26 /a /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
               {"/sys/fs/cgroup/pids.max", "3\n"}},  // the limit of /a, which does not hold /ab/c
              kUser),
         12, user + "12" + at},
    };
    // Each case gets a fresh directory, so no file from one case is seen by the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pattern = (fs::temp_directory_path() / "quelm-limits.XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it is given the string's writable
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path root = pattern;
        for (const auto& [path, text] : c.files) {
            // The substring up to the last '/' is the parent directory, so "/proc/self/status"
            // creates root/proc/self first.
            fs::create_directories((root.string() + path.substr(0, path.rfind('/'))));
            std::ofstream(root.string() + path) << text;
        }
        EXPECT_EQ(threadLimit({root.string(), c.userLimit}), c.named);
        // This still runs when the check fails, since EXPECT_EQ does not return early.
        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace quelm
