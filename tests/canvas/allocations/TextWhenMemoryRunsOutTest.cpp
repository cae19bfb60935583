// Fonts and shaping when memory runs out, under an address-space limit: the first layout of a text
// (fontconfig's, FreeType's, HarfBuzz's and the engine's own allocations) must end in a run or a
// std::bad_alloc, and once memory is back the text is drawn: no face is lost for good.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"

namespace quelm {
namespace {

// Latin, a symbol, scripts the main face lacks, a letter with a mark no face has with it, right-to-left
// text and an emoji: the chain's faces, fallback faces, the colour face, grapheme clusters and the
// bidirectional order are all looked up.
const std::string kText = "Quiet \u2726 \u0915\u093F z\u0308 \u05E9\u05DC\u05D5\u05DD 12 \U0001F44B\U0001F3FD";

// The width of the text's ink, in ems.
[[maybe_unused]] double inkOf(TextEngine& engine) {
    return engine.layout(kText, Font::serif(20, Weight::light))->outline.boundingRect().width;
}

// Runs `body` in a child process; its exit status as waitpid gives it.
template <class Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The process's address space now, in bytes.
[[maybe_unused]] rlim_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// Each run lays the text out in a child process whose address space is limited to a little more than it
// holds: from nothing more up to several MiB more, in steps of 16 KiB.
TEST(MemoryRunsOut, TextLaysOutOrFailsAsAnAllocationWhereverMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than a limit leaves";
#else
    TextEngine engine;  // the configuration and font list loaded; no face opened yet

    constexpr rlim_t kStep = 16 << 10, kMost = rlim_t(4) << 20;
    std::vector<std::string> wrong;
    for (rlim_t more = 0; more <= kMost; more += kStep) {
        const int status = inChild([&] {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            const rlimit unlimited = limit;
            limit.rlim_cur = addressSpaceInUse() + more;
            setrlimit(RLIMIT_AS, &limit);
            try {
                inkOf(engine);
            } catch (const std::bad_alloc&) {
            }
            setrlimit(RLIMIT_AS, &unlimited);
            _exit(inkOf(engine) > 0 ? 0 : 3);
        });
        if (WIFSIGNALED(status))
            wrong.push_back(std::to_string(more >> 10) + " KiB more: " + strsignal(WTERMSIG(status)));
        else if (WEXITSTATUS(status) == 3)
            wrong.push_back(std::to_string(more >> 10) + " KiB more: nothing drawn once memory was back");
        else if (WEXITSTATUS(status) != 0)
            wrong.push_back(std::to_string(more >> 10) + " KiB more: exit " + std::to_string(WEXITSTATUS(status)));
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << kMost / kStep + 1
                               << " limits; first: " << (wrong.empty() ? "" : wrong.front());
#endif
}

// A face whose file there is no room to map: the layout fails as an allocation (a CJK text, and a Latin one
// the same collection draws first), and the face opens once there is room rather than being left out for
// good for the boxes or another face's line height.
TEST(MemoryRunsOut, AFaceWithoutRoomForItsFileIsAnAllocationFailureNotAnUnreadableFont) {
    struct Case {
        const char* text;
        char32_t letter;
    };
    for (const Case c : {Case{"静かな夜", U'静'}, Case{"Quiet night", U'Q'}}) {
        SCOPED_TRACE(c.text);
        TextEngine engine;
        const Font font = Font::serif(20, Weight::regular);
        {
            const testing::FailingLargeBlocks noRoom(std::size_t(8) << 20);  // the CJK collections, 16-28 MB
            EXPECT_THROW(engine.layout(c.text, font), std::bad_alloc);
        }
        const auto run = engine.layout(c.text, font);
        EXPECT_EQ(run->missingCharacters, 0);
        EXPECT_FALSE(run->outline.isEmpty());
        EXPECT_NE(engine.familyFor(c.letter, font).find("CJK"), std::string::npos);
    }
}

}  // namespace
}  // namespace quelm
