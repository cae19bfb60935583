#include "ToolOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "ToolArgs.h"
#include "core/Unicode.h"

namespace quelm::tools {

namespace fs = std::filesystem;

namespace {

std::string couldNotWrite(const std::string& path, int error) {
    return "could not write " + quotedShort(path) + (error != 0 ? ": " + reason(error) : "");
}

// The temporary file being written, for a signal that ends the tool meanwhile: its folder, held open so that
// it is found however the folder is renamed, and its name there. One write at a time.
volatile std::sig_atomic_t gWriting = 0;
int gFolder = -1;
char gName[NAME_MAX + 1];
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Removes the temporary file, then ends the tool as the signal would have. Async-signal-safe.
extern "C" void removeTemporaryAndEnd(int signal) {
    if (gWriting) ::unlinkat(gFolder, gName, 0);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While it lives, the signals that end a tool remove the temporary file first. A signal the tool ignores (as
// under nohup) stays ignored.
class RemovedOnSignals {
public:
    RemovedOnSignals(int folder, const std::string& name) {
        gFolder = folder;
        std::snprintf(gName, sizeof gName, "%s", name.c_str());
        gWriting = 1;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = removeTemporaryAndEnd;
            sigemptyset(&action.sa_mask);
            installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &before_[i]) == 0 &&
                            before_[i].sa_handler != SIG_IGN && ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~RemovedOnSignals() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            if (installed_[i]) ::sigaction(kEndingSignals[i], &before_[i], nullptr);
        gWriting = 0;
    }
    RemovedOnSignals(const RemovedOnSignals&) = delete;
    RemovedOnSignals& operator=(const RemovedOnSignals&) = delete;

private:
    struct sigaction before_[std::size(kEndingSignals)]{};
    bool installed_[std::size(kEndingSignals)] = {};
};

// Removed on every way out, a thrown exception or an ending signal included, until it has been renamed into
// place; through its folder, which may have been renamed meanwhile.
class TemporaryFile {
public:
    TemporaryFile(int folder, std::string path)
        : folder_(folder), path_(std::move(path)), name_(fs::path(path_).filename().string()) {}
    ~TemporaryFile() { static_cast<void>(remove()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    // Makes the file, open for the caller to close, or gives the negated error number.
    int make() {
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) return -errno;
        name_ = fs::path(path_).filename().string();
        made_ = true;
        signals_.emplace(folder_, name_);
        return fd;
    }
    // Removes the file; what is left to say where it could not be (the folder made read-only meanwhile).
    std::string remove() {
        if (!made_) return {};
        made_ = false;
        signals_.reset();
        if (::unlinkat(folder_, name_.c_str(), 0) == 0 || errno == ENOENT) return {};
        return "; the temporary file " + quotedShort(name_) + " was left: " + reason(errno);
    }
    // It is the target now.
    void placed() {
        made_ = false;
        signals_.reset();
    }

private:
    int folder_;
    std::string path_, name_;
    bool made_ = false;
    std::optional<RemovedOnSignals> signals_;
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

// The pattern mkstemp makes the temporary file from: hidden, beside the target and named after it. The
// name is cut short where the target's own is near the longest the file system allows, so that any name
// that can be written can be written through a temporary file.
std::string temporaryPattern(const fs::path& directory, const std::string& name) {
    constexpr std::string_view kAround = "..XXXXXX";  // the dot before the name, and the unique ending
    const long allowed = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t longest = allowed > 0 ? static_cast<std::size_t>(allowed) : NAME_MAX;
    std::size_t keep = std::min(name.size(), longest > kAround.size() ? longest - kAround.size() : 0);
    // Not in the middle of a UTF-8 character, which takes at most four bytes.
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() && isUtf8Continuation(name[keep]); ++back) --keep;
    std::string pattern(1, '.');
    pattern.append(name, 0, keep).append(".XXXXXX");
    return (directory / pattern).string();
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

std::string writeReplacing(const std::string& path, const std::function<bool(const std::string& temporary)>& write) {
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
    TemporaryFile temporary(folder.fd, temporaryPattern(directory, target.filename().string()));
    const int fd = temporary.make();
    if (fd < 0) return "cannot write in " + quotedShort(directory.string()) + ": " + reason(-fd);
    // The new file gets the old one's permissions, or what a newly created file would get.
    mode_t mode = existing.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        return couldNotWrite(path, error) + temporary.remove();
    }
    ::close(fd);
    errno = 0;
    if (!write(temporary.path())) {
        const int error = errno;
        return couldNotWrite(path, error) + temporary.remove();
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        const int error = errno;
        return couldNotWrite(path, error) + temporary.remove();
    }
    temporary.placed();
    return {};
}

}  // namespace quelm::tools
