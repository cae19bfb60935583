// How many threads the software driver is told to start: a number the user set is left alone; anything else,
// which the driver would read as its default (a thread a processor, under any limit), is not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "diorama/GlContext.h"

namespace quelm::diorama {
namespace {

// Whether what the driver reads is unset or a number.
bool unsetOrANumber(const char* value) {
    return !value || (*value && std::string_view(value).find_first_not_of("0123456789") == std::string_view::npos);
}

TEST(DriverThreads, OnlyANumberTheUserSetIsLeftForTheDriver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a process of its own: the driver loads once a process
    const std::pair<const char*, bool> cases[] = {{"2", true},    {"0", true},   {"", false},
                                                  {"abc", false}, {"-3", false}, {"99999999999999999999", false},
                                                  {"4x", false}};
    for (const auto& [value, kept] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(
            {
                setenv("LP_NUM_THREADS", value, 1);
                const std::shared_ptr<GlContext> context = GlContext::shared();
                const char* read = std::getenv("LP_NUM_THREADS");
                const bool right = kept ? read && std::string_view(read) == value : unsetOrANumber(read);
                std::exit(context && right ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace quelm::diorama
