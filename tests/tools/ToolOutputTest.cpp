#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDirTest.h"
#include "ToolOutput.h"

namespace quelm::tools {
namespace {

namespace fs = std::filesystem;

class WriteReplacing : public testing::TempDirTest {
protected:
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static void put(std::FILE* file, const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
    }
    // Writes `text` into the temporary file and reports `ok`.
    static std::function<bool(std::FILE*)> writer(std::string text, bool ok = true) {
        return [text, ok](std::FILE* file) {
            put(file, text);
            return ok;
        };
    }
    // The name of the file open as `file`.
    static fs::path nameOf(std::FILE* file) {
        return fs::read_symlink("/proc/self/fd/" + std::to_string(::fileno(file)));
    }
};

TEST_F(WriteReplacing, ReplacesOnSuccessAndLeavesEverythingAsItWasOnFailure) {
    const fs::path target = dir / "frame.png";
    EXPECT_EQ(writeReplacing(target.string(), writer("first")), "");
    EXPECT_EQ(read(target), "first");
    ::chmod(target.c_str(), 0640);

    EXPECT_NE(writeReplacing(target.string(), writer("half", false)), "");
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind

    EXPECT_EQ(writeReplacing(target.string(), writer("second")), "");
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(entries(), 1u);

    EXPECT_NE(writeReplacing((dir / "missing" / "x.png").string(), writer("x")), "");
}

// A path is named as any other value is: cut short, its control characters escaped.
TEST_F(WriteReplacing, PathsInMessagesAreCutShortAndEscaped) {
    const std::string deep = (dir / std::string(200, 'd') / std::string(200, 'e')).string() + "/\x1b[2J.png";
    const std::string paths[] = {
        (dir / "missing" / std::string(4'000, 'x')).string() + ".png",  // no such directory
        (dir / "missing\x1b]0;title\x07" / "x.png").string(),
        deep,
    };
    for (const std::string& path : paths) {
        const std::string error = writeReplacing(path, writer("x"));
        EXPECT_LT(error.size(), 200u) << error.substr(0, 300);
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
        EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
    }
}

TEST_F(WriteReplacing, AFailedWriteSaysWhyAndLeavesNoTemporaryFileWhateverTheWayOut) {
    const fs::path target = dir / "frame.png";
    put(target, "old");
    // Out of room halfway, as on a full disk.
    const std::string full = writeReplacing(target.string(), [](std::FILE* file) {
        put(file, "half");
        std::ofstream device("/dev/full", std::ios::binary);
        device << std::string(1 << 16, 'x') << std::flush;
        return !device.fail();
    });
    EXPECT_EQ(full, "could not write \"" + target.string() + "\": no space left on device");
    // Out of memory halfway: the failure goes on to the tool's main, the temporary file goes away.
    EXPECT_THROW(writeReplacing(target.string(),
                                [](std::FILE* file) -> bool {
                                    put(file, "half");
                                    throw std::bad_alloc();
                                }),
                 std::bad_alloc);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(), 1u);
}

// The temporary file is hidden beside the target, and its name is within the longest allowed
// however long the target's is.
TEST_F(WriteReplacing, TheTemporaryFileIsBesideTheTargetWithANameThatFits) {
    for (const std::size_t length : {1, 200, 247, 248, 255}) {
        SCOPED_TRACE(length);
        const fs::path target = dir / std::string(length, 'n');
        fs::path temporary;
        EXPECT_EQ(writeReplacing(target.string(),
                                 [&](std::FILE* file) {
                                     temporary = nameOf(file);
                                     return true;
                                 }),
                  "");
        EXPECT_EQ(temporary.parent_path(), dir);
        EXPECT_EQ(temporary.filename().string().substr(0, 2), ".n");
        EXPECT_LE(temporary.filename().string().size(), 255u);
        EXPECT_TRUE(fs::exists(target));
        fs::remove(target);
    }
}

// A folder renamed and another made under its name, or a link to a folder pointed at another one.
struct Swap {
    const char* what;
    void (*make)(const fs::path& dir);  // makes dir/"out", where the write begins
    void (*swap)(const fs::path& dir);  // puts another folder at dir/"out"
    const char* began;                  // the folder the write began in, under dir
    const char* other;                  // the one at dir/"out" after the swap
};

const Swap kSwaps[] = {
    {"a folder renamed and another made in its place", [](const fs::path& dir) { fs::create_directory(dir / "out"); },
     [](const fs::path& dir) {
         fs::rename(dir / "out", dir / "began");
         fs::create_directory(dir / "out");
     },
     "began", "out"},
    {"a linked folder pointed elsewhere",
     [](const fs::path& dir) {
         fs::create_directory(dir / "began");
         fs::create_directory(dir / "other");
         fs::create_directory_symlink("began", dir / "out");
     },
     [](const fs::path& dir) {
         fs::remove(dir / "out");
         fs::create_directory_symlink("other", dir / "out");
     },
     "began", "other"},
};

// The names in `folder`.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// In a child process that stands for the tool: `signal` ends it as by default, with no core dump.
void endedByDefault(int signal) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// A signal whose default is to end the tool, ending it while it writes (a megabyte written, more to come), removes
// the temporary file, and the tool ends as the signal says; also where the folder was swapped before the write.
TEST_F(WriteReplacing, ASignalThatEndsTheToolMidWriteLeavesNoTemporaryFile) {
    const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN + 1};
    for (const int signal : signals) {
        for (const Swap* swap : {static_cast<const Swap*>(nullptr), &kSwaps[0], &kSwaps[1]}) {
            SCOPED_TRACE(::testing::Message() << strsignal(signal) << (swap ? ", " : "") << (swap ? swap->what : ""));
            const fs::path target = swap ? dir / "out" / "frame.png" : dir / "frame.png";
            if (swap) swap->make(dir);
            put(target, "old");
            int midWrite[2];
            ASSERT_EQ(::pipe(midWrite), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                endedByDefault(signal);
                writeReplacing(target.string(), [&](std::FILE* file) {
                    if (swap) swap->swap(dir);
                    put(file, std::string(1 << 20, 'x'));
                    static_cast<void>(::write(midWrite[1], "w", 1));
                    for (;;) ::pause();
                    return true;
                });
                ::_exit(0);
            }
            ::close(midWrite[1]);
            char written = 0;
            EXPECT_EQ(::read(midWrite[0], &written, 1), 1);
            ::close(midWrite[0]);
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            if (!swap) {
                EXPECT_EQ(read(target), "old");
                EXPECT_EQ(entries(), 1u);
                continue;
            }
            EXPECT_EQ(namesIn(dir / swap->began), std::vector<std::string>{"frame.png"});
            EXPECT_EQ(read(dir / swap->began / "frame.png"), "old");
            EXPECT_EQ(namesIn(dir / swap->other), std::vector<std::string>{});
            for (const char* each : {"out", swap->began, swap->other}) fs::remove_all(dir / each);
        }
    }
}

// Whether the thread `thread` of the process `process` has `signal` pending for it alone.
bool pendingForThread(pid_t process, pid_t thread, int signal) {
    std::ifstream status("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// A signal that comes the moment the temporary file has been made, before the write has told the signal handler its
// name, removes it all the same: on the writer's thread, and on another thread that takes it meanwhile (the canvas's
// workers, a driver's threads). The writer is traced and held at the end of the system call that makes the file
// while the signal is sent.
TEST_F(WriteReplacing, ASignalTheMomentTheTemporaryFileIsMadeLeavesNoTemporaryFile) {
    constexpr int kCannotTrace = 77;
    for (const bool anotherThread : {false, true}) {
        SCOPED_TRACE(anotherThread ? "with another thread" : "on the writer's thread alone");
        const fs::path target = dir / "frame.png";
        put(target, "old");
        const pid_t child = ::fork();
        if (child == 0) {
            endedByDefault(SIGTERM);
            if (anotherThread)
                std::thread([] {
                    for (;;) ::pause();
                }).detach();
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kCannotTrace);
            ::raise(SIGTRAP);  // for the parent to take over
            writeReplacing(target.string(), writer("new"));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace) GTEST_SKIP() << "ptrace is not permitted here";
        ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) << status;
        ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
        // On to the end of the openat that makes the temporary file (O_CREAT | O_EXCL), passing other signals on.
        bool makingTheFile = false;
        for (int passOn = 0;;) {
            ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, passOn), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the write ended without making a temporary file: " << status;
            passOn = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
            if (passOn != 0) continue;
            __ptrace_syscall_info call{};
            ASSERT_GT(::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call), 0);
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
                makingTheFile = call.entry.nr == SYS_openat &&
                                (call.entry.args[2] & (O_CREAT | O_EXCL)) == static_cast<unsigned>(O_CREAT | O_EXCL);
            } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && makingTheFile && call.exit.rval >= 0) {
                break;
            }
        }
        EXPECT_EQ(entries(), 2u);  // the target and the temporary file
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        // Another thread takes the signal while the writer is held: wait until it is dealt with there, by ending the
        // tool or by passing it on to the writer.
        bool ended = false;
        for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             anotherThread && !pendingForThread(child, child, SIGTERM);) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the other thread never dealt with the signal";
            if ((ended = ::waitpid(child, &status, WNOHANG) == child)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) {
            ASSERT_EQ(::ptrace(PTRACE_DETACH, child, nullptr, 0), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(entries(), 1u);  // no temporary file left behind
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
}

// The file goes whole into the folder the write began in, however that folder was swapped for another at its
// path meanwhile, and nothing is left in either.
// The most stack `call` takes, run on a thread of its own whose stack is painted beforehand: the same at each run
// of one build, whatever the limits and the address layout of the process.
std::size_t stackTakenBy(const std::function<void()>& call) {
    constexpr std::size_t kSize = std::size_t(1) << 20;
    constexpr unsigned char kPaint = 0xA5;
    void* stack = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return 0;
    std::memset(stack, kPaint, kSize);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstack(&attributes, stack, kSize);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started = ::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&call)) == 0;
    if (started) ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    std::size_t untouched = 0;
    while (untouched < kSize && bytes[untouched] == kPaint) ++untouched;
    ::munmap(stack, kSize);
    return started ? kSize - untouched : 0;
}

// A write takes little of the stack: the signal actions it sets aside (some ten kilobytes of them) once lived on the
// writer's stack, and a tool under a small `ulimit -s` died of it.
TEST_F(WriteReplacing, AWriteTakesLittleOfTheStack) {
    const fs::path target = dir / "frame.png";
    const std::size_t thread = stackTakenBy([] {});
    const std::size_t write = stackTakenBy([&] { EXPECT_EQ(writeReplacing(target.string(), writer("frame")), ""); });
    ASSERT_GT(write, thread);
    EXPECT_LT(write - thread, std::size_t(12) << 10) << write - thread << " bytes of stack";
    EXPECT_EQ(read(target), "frame");
}

TEST_F(WriteReplacing, AFolderSwappedMidWriteGetsTheWholeFileWhereTheWriteBegan) {
    for (const Swap& swap : kSwaps) {
        SCOPED_TRACE(swap.what);
        swap.make(dir);
        const std::string error = writeReplacing((dir / "out" / "frame.png").string(), [&](std::FILE* file) {
            swap.swap(dir);
            put(file, std::string(1 << 20, 'x'));
            return true;
        });
        EXPECT_EQ(error, "");
        EXPECT_EQ(namesIn(dir / swap.began), std::vector<std::string>{"frame.png"});
        EXPECT_EQ(read(dir / swap.began / "frame.png"), std::string(1 << 20, 'x'));
        EXPECT_EQ(namesIn(dir / swap.other), std::vector<std::string>{});
        for (const char* each : {"out", swap.began, swap.other}) fs::remove_all(dir / each);
    }
}

// The folder made read-only while the file is written (for a user the folder's permissions bind): the temporary
// file cannot go, and the message says so.
TEST_F(WriteReplacing, AFolderMadeReadOnlyMidWriteFailsAndSaysWhatWasLeft) {
    fs::permissions(dir, fs::perms::all);  // for the user the write may run as
    const fs::path folder = dir / "out";
    const fs::path target = folder / "frame.png";
    fs::create_directory(folder);
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The superuser writes in a read-only folder: the write is made as a user of its own.
        if (::geteuid() == 0 &&
            (::chown(folder.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const std::string readOnly = writeReplacing(target.string(), [&](std::FILE* file) {
            put(file, "half");
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            return true;
        });
        static_cast<void>(::write(said[1], readOnly.data(), readOnly.size()));
        ::_exit(0);
    }
    ::close(said[1]);
    std::string readOnly;
    char buffer[512];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        readOnly.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readOnly.find("could not write"), 0u) << readOnly;
    EXPECT_NE(readOnly.find("; the temporary file \".frame.png."), std::string::npos) << readOnly;
    EXPECT_NE(readOnly.find("was left: permission denied"), std::string::npos) << readOnly;
    fs::permissions(folder, fs::perms::all);  // for the clean-up
}

TEST_F(WriteReplacing, FollowsLinksAndRefusesWhatIsNotARegularFile) {
    const fs::path file = dir / "real.png", link = dir / "link.png";
    put(file, "old");
    fs::create_symlink("real.png", link);
    EXPECT_EQ(writeReplacing(link.string(), writer("new")), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(file), "new");

    const fs::path device = dir / "device.png", subdir = dir / "sub";
    fs::create_symlink("/dev/full", device);
    fs::create_directory(subdir);
    for (const fs::path& target : {device, subdir, fs::path("/dev/full")}) {
        SCOPED_TRACE(target.string());
        bool called = false;
        const std::string error = writeReplacing(target.string(), [&](std::FILE*) { return called = true; });
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(fs::is_symlink(device));
    EXPECT_TRUE(fs::is_directory(subdir));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
}  // namespace quelm::tools
