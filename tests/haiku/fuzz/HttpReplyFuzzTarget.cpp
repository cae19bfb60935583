// The reply's fuzz target: built with libFuzzer by the fuzz_http_reply target, and replayed by
// test_haiku_fuzz.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "HttpReplyInvariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quelm::HttpReplyFuzzInput input(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const std::optional<std::string> fault = input.fault()) {
        std::fprintf(stderr, "HttpReply: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}
