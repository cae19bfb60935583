#include "ToolOutput.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "ToolArgs.h"
#include "core/SystemRandom.h"
#include "core/Unicode.h"

namespace quelm::tools {

namespace fs = std::filesystem;

namespace {

std::string couldNotWrite(const std::string& path, int error) {
    return "could not write " + quotedShort(path) + (error != 0 ? ": " + reason(error) : "");
}

// What a signal that ends the tool finds of the temporary file, as it moves from state to state.
enum TemporaryState : int {
    kNoFile,     // nothing to remove
    kMaking,     // being made on the writer's thread, which holds the ending signals until its name is known
    kNamed,      // gName in gFolder, to be removed
    kEndingTool  // a signal is ending the tool: no file is to be made any more
};
std::atomic<int> gTemporary{kNoFile};
static_assert(std::atomic<int>::is_always_lock_free, "the state is read in a signal handler");
// The temporary file's folder, held open so that it is found however the folder is renamed, its name there, and
// the thread that makes it. One write at a time.
int gFolder = -1;
char gName[NAME_MAX + 1];
pid_t gWriter = 0;
// The actions the signals had before the write, and which of them were replaced for it: set aside here rather
// than on the writer's stack, where some ten kilobytes of them overran a small stack.
struct sigaction gBefore[NSIG];
bool gInstalled[NSIG];

// The signals whose default action ends the process, besides the real-time ones (SIGKILL cannot be caught).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

bool endsTheProcessByDefault(int signal) {
    return std::find(std::begin(kEndingSignals), std::end(kEndingSignals), signal) != std::end(kEndingSignals) ||
           (signal >= SIGRTMIN && signal <= SIGRTMAX);
}

// Removes the temporary file, then ends the tool as the signal would have. Async-signal-safe. A signal taken on
// another thread while the file is being made is passed to the writer's thread, which holds it until the file
// has its name and takes it then: the file is removed whichever thread the signal came to.
extern "C" void removeTemporaryAndEnd(int signal) {
    int state = kNoFile;
    if (!gTemporary.compare_exchange_strong(state, kEndingTool)) {
        if (state == kMaking) {
            ::syscall(SYS_tgkill, ::getpid(), gWriter, signal);
            return;
        }
        if (state == kNamed) ::unlinkat(gFolder, gName, 0);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);  // delivered as the handler returns, when the signal is no longer held
}

// While it lives, the signals that would end the tool remove the temporary file first, once it is made with
// make(). Only where the signal would end the tool as it is: one it ignores (as under nohup) stays ignored, and one
// it handles itself (as a sanitizer handles a crash, to report it) stays its own.
class RemovedOnSignals {
public:
    explicit RemovedOnSignals(int folder) {
        gFolder = folder;
        gTemporary = kNoFile;
        sigemptyset(&installed_);
        struct sigaction action {};
        action.sa_handler = removeTemporaryAndEnd;
        sigfillset(&action.sa_mask);  // one handler at a time: the first signal ends the tool
        for (int signal = 1; signal < NSIG; ++signal) {
            gInstalled[signal] = false;
            if (!endsTheProcessByDefault(signal) || ::sigaction(signal, nullptr, &gBefore[signal]) != 0) continue;
            const bool byDefault =
                (gBefore[signal].sa_flags & SA_SIGINFO) == 0 && gBefore[signal].sa_handler == SIG_DFL;
            gInstalled[signal] = byDefault && ::sigaction(signal, &action, nullptr) == 0;
            if (gInstalled[signal]) sigaddset(&installed_, signal);
        }
    }
    ~RemovedOnSignals() {
        gTemporary = kNoFile;
        for (int signal = 1; signal < NSIG; ++signal)
            if (gInstalled[signal]) ::sigaction(signal, &gBefore[signal], nullptr);
    }
    RemovedOnSignals(const RemovedOnSignals&) = delete;
    RemovedOnSignals& operator=(const RemovedOnSignals&) = delete;

    // Makes the file `name` in the folder as openat does, open for reading and writing, and from then on a signal
    // removes it: the signals are held on this thread from before the file is made until its name is known to the
    // handler, so that none comes between. The descriptor, or -1 with errno set.
    int make(const std::string& name) {
        sigset_t before;
        ::pthread_sigmask(SIG_BLOCK, &installed_, &before);
        gWriter = static_cast<pid_t>(::syscall(SYS_gettid));
        int state = kNoFile;
        int fd = -1;
        if (!gTemporary.compare_exchange_strong(state, kMaking)) {
            errno = EINTR;  // a signal is ending the tool on another thread
        } else {
            fd = ::openat(gFolder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) std::snprintf(gName, sizeof gName, "%s", name.c_str());
            gTemporary = fd >= 0 ? kNamed : kNoFile;  // the name is whole before a handler may read it
        }
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a signal held meanwhile removes the file now
        errno = error;
        return fd;
    }

private:
    sigset_t installed_;
};

// Removed on every way out, a thrown exception or an ending signal included, until it has been renamed into
// place; through its folder, which may have been renamed meanwhile.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {}
    ~TemporaryFile() { static_cast<void>(remove()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Makes the file in the folder with a name that was not taken, `pattern` with its last six characters
    // chosen at random, open for reading and writing for the caller to close; or gives the negated error number.
    int make(std::string pattern) {
        signals_.emplace(folder_);  // in place before the file is made, and told its name as it is made
        SplitMix64 random = systemRandom();
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
                pattern[i] = kNameLetters[boundedDraw(random, kNameLetters.size())];
            const int fd = signals_->make(pattern);
            if (fd >= 0) {
                name_ = std::move(pattern);
                made_ = true;
                return fd;
            }
            if (errno != EEXIST) break;
        }
        const int error = errno;
        signals_.reset();
        return -error;
    }
    // Removes the file, and only then lets a signal end the tool as it did before; what is left to say where
    // it could not be removed (the folder made read-only meanwhile).
    std::string remove() {
        if (!made_) return {};
        made_ = false;
        const bool removed = ::unlinkat(folder_, name_.c_str(), 0) == 0 || errno == ENOENT;
        const int error = errno;
        signals_.reset();
        if (removed) return {};
        return "; the temporary file " + quotedShort(name_) + " was left: " + reason(error);
    }
    // Renames it to `name` in its folder, in place of whatever is there; the error number where it could not be.
    int place(const std::string& name) {
        if (::renameat(folder_, name_.c_str(), folder_, name.c_str()) != 0) return errno;
        made_ = false;
        signals_.reset();
        return 0;
    }

private:
    static constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int folder_;
    std::string name_;
    bool made_ = false;
    std::optional<RemovedOnSignals> signals_;
};

// The temporary file open as a stream, closed with it.
class OpenFile {
public:
    explicit OpenFile(int fd) : file_(::fdopen(fd, "wb")) {
        if (!file_) ::close(fd);
    }
    ~OpenFile() {
        if (file_) std::fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::FILE* get() const { return file_; }
    // Writes out what is buffered, down to the disk, and closes it; false where any of that failed (errno says why).
    bool close() {
        std::FILE* file = std::exchange(file_, nullptr);
        const bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && ::fsync(::fileno(file)) == 0;
        const int error = errno;
        if (std::fclose(file) != 0) return false;
        errno = error;
        return written;
    }

private:
    std::FILE* file_;
};

// A descriptor of a folder, closed with it.
struct Folder {
    int fd;
    explicit Folder(const fs::path& path) : fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// The pattern the temporary file is named from in the folder: hidden, named after the target, its last six
// characters to be made unique. The name is cut short where the target's own is near the longest the file system
// allows, so that any name that can be written can be written through a temporary file.
std::string temporaryPattern(int folder, const std::string& name) {
    constexpr std::string_view kAround = "..XXXXXX";  // the dot before the name, and the unique ending
    const long allowed = ::fpathconf(folder, _PC_NAME_MAX);
    const std::size_t longest =
        allowed > 0 ? std::min<std::size_t>(static_cast<std::size_t>(allowed), NAME_MAX) : NAME_MAX;
    std::size_t keep = std::min(name.size(), longest > kAround.size() ? longest - kAround.size() : 0);
    // Not in the middle of a UTF-8 character, which takes at most four bytes.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() && isUtf8Continuation(name[keep]); ++back) --keep;
    std::string pattern(1, '.');
    pattern.append(name, 0, keep).append(".XXXXXX");
    return pattern;
}

}  // namespace

std::string reason(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

PixelSize pixelSize(Size points, double scale) {
    const double width = std::round(points.width * scale), height = std::round(points.height * scale);
    if (!(width >= 1 && height >= 1)) {
        throw UsageError("a frame of " + std::to_string(static_cast<std::int64_t>(width)) + " x " +
                         std::to_string(static_cast<std::int64_t>(height)) +
                         " pixels has nothing to draw; give a larger size or scale");
    }
    if (width * height > static_cast<double>(kMaxPixels)) {
        throw UsageError("a frame of " + std::to_string(static_cast<std::int64_t>(width)) + " x " +
                         std::to_string(static_cast<std::int64_t>(height)) + " pixels is more than the limit of " +
                         std::to_string(kMaxPixels) + " pixels (8192 x 8192)");
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

std::string writeReplacing(const std::string& path, const std::function<bool(std::FILE* file)>& write) {
    std::error_code error;
    fs::path target(path);
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
        if (hops == 40) return quotedShort(path) + ": too many symbolic links";
        const fs::path next = fs::read_symlink(target, error);
        if (error) return quotedShort(path) + ": " + error.message();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return quotedShort(path) + " is not a regular file; nothing was written";

    const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const Folder folder(directory);
    if (folder.fd < 0) return "cannot write in " + quotedShort(directory.string()) + ": " + reason(errno);
    TemporaryFile temporary(folder.fd);
    const int fd = temporary.make(temporaryPattern(folder.fd, target.filename().string()));
    if (fd < 0) return "cannot write in " + quotedShort(directory.string()) + ": " + reason(-fd);
    // What went wrong, named by its error number, and the temporary file removed.
    const auto failed = [&](int error) { return couldNotWrite(path, error) + temporary.remove(); };
    OpenFile file(fd);
    if (!file.get()) return failed(errno);
    // The new file gets the old one's permissions, or what a newly created file would get.
    mode_t mode = existing.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return failed(errno);
    errno = 0;
    if (!write(file.get()) || !file.close()) return failed(errno);
    if (const int renameError = temporary.place(target.filename().string()); renameError != 0)
        return failed(renameError);
    return {};
}

}  // namespace quelm::tools
