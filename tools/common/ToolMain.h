#pragma once

#include <functional>

namespace quelm::tools {

// Runs a tool's main body so that it never aborts: --help (HelpAsked) prints the usage on standard
// output and gives 0, or 1 where it could not be printed; a UsageError prints "<name>: <message>" and the
// usage and gives 2; running out of memory, a thread that cannot start (naming the limit on threads where
// that is why), or any other failure, prints a clear line and gives 1. A file grown past the file-size
// limit, or a pipe whose reader has gone away, is a failed write, never the signal that would end the
// tool; a standard stream the tool was started without is held on /dev/null (see
// holdClosedStandardStreams).
int runTool(const char* name, const char* usage, const std::function<int()>& body);

}  // namespace quelm::tools
