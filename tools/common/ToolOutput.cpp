#include "ToolOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ToolArgs.h"

namespace quelm::tools {

namespace fs = std::filesystem;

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
        if (hops == 40) return path + ": too many symbolic links";
        const fs::path next = fs::read_symlink(target, error);
        if (error) return path + ": " + error.message();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return path + " is not a regular file; nothing was written";

    const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string temporary = (directory / name).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot write in " + directory.string() + ": " + std::strerror(errno);
    // The new file gets the old one's permissions, or what a newly created file would get.
    mode_t mode = existing.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const bool prepared = ::fchmod(fd, mode) == 0;
    ::close(fd);
    if (!prepared || !write(temporary)) {
        ::unlink(temporary.c_str());
        return "could not write " + path;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "could not write " + path + ": " + reason;
    }
    return {};
}

}  // namespace quelm::tools
