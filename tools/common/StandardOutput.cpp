#include "StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ToolOutput.h"

namespace quelm::tools {

namespace {

bool standardOutputClosed = false;

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

void holdClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!isClosed(fd)) continue;
        if (fd == STDOUT_FILENO) standardOutputClosed = true;
        // Takes the lowest free number, which is `fd`: those below it are open by now.
        ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    }
}

std::string printToStandardOutput(std::string_view text) {
    if (standardOutputClosed) return "standard output is closed";
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (!std::ferror(stdout)) return {};
    return reason(errno != 0 ? errno : EIO);
}

}  // namespace quelm::tools
