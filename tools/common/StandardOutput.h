#pragma once

#include <string>
#include <string_view>

namespace quelm::tools {

// Puts /dev/null in the place of each standard stream the tool was started without, so that no file
// or connection it opens takes that number and has text meant for the terminal written into it.
// Standard output is remembered as closed. runTool calls it first.
void holdClosedStandardStreams();

// Writes `text` whole to standard output and flushes it. Returns an error message, empty on success:
// "standard output is closed" for a tool started without one, else why the write failed ("broken
// pipe" where the reader has gone away, "file too large", "no space left on device").
std::string printToStandardOutput(std::string_view text);

}  // namespace quelm::tools
