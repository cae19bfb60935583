// A file that cannot be had among many that can: preloaded into a program, it makes every open of a file
// whose path holds QUELM_REFUSED_FILE fail with EMFILE, as when no descriptor is free at that moment, and
// lets every other open through. QUELM_REFUSED_COUNT=N refuses only the first N; QUELM_REFUSED_LOG=FILE
// appends a line for each refusal (seconds on the monotonic clock and the path), to count how often a
// program asks for the file. For instance:
//
//   LD_PRELOAD=build/release/bench/refused-files/libquelm-refused-files.so QUELM_REFUSED_FILE=/inter/Inter-
//   QUELM_REFUSED_LOG=refused.txt build/release/bench/soak/quelm-bench-soak --path "W2 R14 W2 A W60"
//
// (one command line).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<long> gRefused{0};

using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void logRefusal(const char* path) {
    const char* log = std::getenv("QUELM_REFUSED_LOG");
    if (!log) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[4200];
    const int length = std::snprintf(line, sizeof line, "%ld.%03ld refused %s\n", static_cast<long>(now.tv_sec),
                                     now.tv_nsec / 1000000, path);
    const int fd = next<Open>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (length > 0) {
        [[maybe_unused]] const auto written = ::write(fd, line, std::min(std::size_t(length), sizeof line - 1));
    }
    ::close(fd);
}

// Whether opening `path` fails now, with errno set when it does.
bool refused(const char* path) {
    const char* part = std::getenv("QUELM_REFUSED_FILE");
    if (!part || !*part || !path || !std::strstr(path, part)) return false;
    if (const char* count = std::getenv("QUELM_REFUSED_COUNT"); count && gRefused.load() >= std::atol(count))
        return false;
    ++gRefused;
    logRefusal(path);
    errno = EMFILE;
    return true;
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return refused(path) ? -1 : next<Open>("open")(path, flags, mode);
}

// On a 64-bit system the two names open one call.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return refused(path) ? -1 : next<OpenAt>("openat")(folder, path, flags, mode);
}

}  // extern "C"
