#include "ToolOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "ToolArgs.h"

namespace quelm::tools {

namespace fs = std::filesystem;

namespace {

std::string couldNotWrite(const std::string& path, int error) {
    return "could not write " + quotedShort(path) + (error != 0 ? ": " + reason(error) : "");
}

// Removed on every way out, a thrown exception included, until it has been renamed into place.
struct TemporaryFile {
    std::string path;
    bool made = false;
    ~TemporaryFile() {
        if (made) ::unlink(path.c_str());
    }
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
    for (int back = 0; back < 3 && keep > 0 && keep < name.size() && (name[keep] & 0xC0) == 0x80; ++back) --keep;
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
    TemporaryFile temporary{temporaryPattern(directory, target.filename().string())};
    const int fd = ::mkstemp(temporary.path.data());
    if (fd < 0) {
        const int error = errno;
        return "cannot write in " + quotedShort(directory.string()) + ": " + reason(error);
    }
    temporary.made = true;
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
        return couldNotWrite(path, error);
    }
    ::close(fd);
    errno = 0;
    if (!write(temporary.path)) return couldNotWrite(path, errno);
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) return couldNotWrite(path, errno);
    temporary.made = false;  // it is the target now
    return {};
}

}  // namespace quelm::tools
