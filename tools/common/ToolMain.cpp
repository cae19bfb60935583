#include "ToolMain.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "StandardOutput.h"
#include "ToolArgs.h"
#include "core/ThreadRoom.h"

namespace quelm::tools {

namespace {

// Where not even a thread of the least stack can start now, the limit on threads is why; otherwise memory.
void reportThreadNotStarted(const char* name) {
    if (startableThreads(1) == 0)
        std::fprintf(stderr, "%s: a thread could not be started: the thread limit was reached (%s)\n", name,
                     threadLimit().c_str());
    else
        std::fprintf(stderr, "%s: out of memory (a thread could not be started)\n", name);
}

}  // namespace

int runTool(const char* name, const char* usage, const std::function<int()>& body) {
    // A write past the file-size limit fails with EFBIG, as any other failed write does, rather than
    // ending the tool with a half-written temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // The same for a reader gone away: the write fails with EPIPE and the tool says so.
    std::signal(SIGPIPE, SIG_IGN);
    holdClosedStandardStreams();
    try {
        return body();
    } catch (const HelpAsked&) {
        const std::string error = printToStandardOutput(usage);
        if (error.empty()) return 0;
        std::fprintf(stderr, "%s: could not print the usage: %s\n", name, error.c_str());
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n%s", name, error.what(), usage);
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", name);
    } catch (const std::length_error&) {
        std::fprintf(stderr, "%s: out of memory\n", name);
    } catch (const std::system_error& error) {
        // A thread the system could not start: a limit on threads, or no room for its stack.
        if (error.code() == std::errc::resource_unavailable_try_again || error.code() == std::errc::not_enough_memory)
            reportThreadNotStarted(name);
        else
            std::fprintf(stderr, "%s: %s\n", name, error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
    }
    return 1;
}

}  // namespace quelm::tools
