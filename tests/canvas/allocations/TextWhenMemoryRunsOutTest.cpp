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
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "FailingAllocations.h"
#include "canvas/Surface.h"
#include "canvas/Text.h"
#include "canvas/engine/TextEngine.h"
#include "core/Clock.h"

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

// What laying a text out threw: nothing, std::bad_alloc or FontUnavailable. Told after, not while what is
// short still is: the sanitizer's checks and the test's own report need room and descriptors.
const char* failureOf(TextEngine& engine, const char* text, const Font& font) {
    try {
        engine.layout(text, font);
        return "nothing";
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    } catch (const FontUnavailable&) {
        return "FontUnavailable";
    }
}

// A face whose file cannot be had now, for want of room to map it or of a descriptor to open it: the layout
// fails (a CJK text, and a Latin one the same collection draws first), and the face opens once there is room
// or a descriptor free, rather than being left out for good for the boxes or another face's line height.
TEST(MemoryRunsOut, AFaceWhoseFileCannotBeHadNowIsTriedAgainNotTakenForAnUnreadableFont) {
    struct Case {
        const char* text;
        char32_t letter;
    };
    enum class Want { room, descriptor };
    for (const Want want : {Want::room, Want::descriptor}) {
        for (const Case c : {Case{"静かな夜", U'静'}, Case{"Quiet night", U'Q'}}) {
            SCOPED_TRACE(std::string(c.text) + (want == Want::room ? ", no room" : ", no descriptor"));
            TextEngine engine;
            const Font font = Font::serif(20, Weight::regular);
            const char* failure = nullptr;
            if (want == Want::room) {
                const testing::FailingLargeBlocks noRoom(std::size_t(8) << 20);  // the CJK collections, 16-28 MB
                failure = failureOf(engine, c.text, font);
            } else {
                const testing::NoDescriptorFree noDescriptor;
                failure = failureOf(engine, c.text, font);
            }
            EXPECT_STREQ(failure, want == Want::room ? "std::bad_alloc" : "FontUnavailable");
            const auto run = engine.layout(c.text, font);
            EXPECT_EQ(run->missingCharacters, 0);
            EXPECT_FALSE(run->outline.isEmpty());
            EXPECT_NE(engine.familyFor(c.letter, font).find("CJK"), std::string::npos);
        }
    }
}

// Text is left out, rather than thrown, only on a thread where a window that leaves it out is open, whichever
// of two windows closes first; once both are closed a tool's thread learns that memory ran out.
TEST(MemoryRunsOut, TextIsLeftOutOnlyWhileAWindowThatLeavesItOutIsOpen) {
    ManualClock clock;
    Surface surface(1, 1);
    const GraphicsContext& measurer = surface.context();
    const Text text("静かな夜", Font::serif(20));  // drawn from a CJK collection, 16-28 MB
    const auto measuredShortOfRoom = [&]() -> std::string {
        const testing::FailingLargeBlocks noRoom(std::size_t(8) << 20);
        try {
            return measurer.measure(text) == Size{} ? "left out" : "measured";
        } catch (const std::bad_alloc&) {
            return "thrown";
        }
    };
    auto first = std::make_unique<TextLeftOutWhileUnavailable>(clock);
    auto second = std::make_unique<TextLeftOutWhileUnavailable>(clock);
    first.reset();
    EXPECT_EQ(measuredShortOfRoom(), "left out");
    clock.advance(10);
    EXPECT_EQ(measuredShortOfRoom(), "left out");
    second.reset();
    EXPECT_EQ(measuredShortOfRoom(), "thrown");
    EXPECT_GT(measurer.measure(text).width, 0);
}

// One face whose file cannot be had, for a long time, among many that can: a window's frames go on drawing
// every other text in every frame, new texts among them; only the text that needs that face is left out,
// even when it changes each second as a clock's does; its file is asked for on a wait of its own, which
// grows while the refusals go on and which the other texts' successes do not shorten; once the file can be
// had the text comes back within that wait. The faces are weights and slants no other test asks for, so
// their files have not been opened before.
TEST(MemoryRunsOut, OnlyTheTextOfAFaceThatCannotBeHadWaitsAndOnAWaitOfItsOwn) {
    struct Case {
        const char* file;
        Font font;
    };
    for (const Case& c : {Case{"Inter-BlackItalic", Font::sans(14, Weight::black).italicized()},
                          Case{"JetBrainsMono-ThinItalic", Font::mono(10, Weight::ultraLight).italicized()}}) {
        SCOPED_TRACE(c.file);
        ManualClock clock;
        Surface surface(1, 1);
        const GraphicsContext& measurer = surface.context();
        const TextLeftOutWhileUnavailable window(clock);
        constexpr double kFrame = 1.0 / 60;
        const auto clockText = [&] { return "12:" + std::to_string(100 + int(clock.now()) % 60).substr(1); };

        auto refused = std::make_unique<testing::RefusedFiles>(c.file);
        int otherTextMissing = 0, refusedTextDrawn = 0;
        for (int frame = 0; frame < 60 * 60; ++frame, clock.advance(kFrame)) {
            otherTextMissing += measurer.measure(Text("Quiet night " + clockText(), Font::serif(13))).width > 0 ? 0 : 1;
            otherTextMissing += measurer.measure(Text("Still water", Font::sans(14))).width > 0 ? 0 : 1;
            refusedTextDrawn += measurer.measure(Text(clockText(), c.font)).width > 0 ? 1 : 0;
        }
        EXPECT_EQ(otherTextMissing, 0) << "texts of faces that could be had were left out";
        EXPECT_EQ(refusedTextDrawn, 0) << "the refused face's text was drawn in another face";
        // Asked at once, then after waits of 0.5, 1, 2, 4 and 8 s, and every 8 s from then on: 11 in the
        // minute; each frame at 60 a second, or each text's success, would make it hundreds.
        EXPECT_GE(refused->refusals(), 8) << "the face's file was given up on";
        EXPECT_LE(refused->refusals(), 12) << "the face's file was asked for more often than its wait allows";

        refused.reset();
        double back = 0;
        while (measurer.measure(Text(clockText(), c.font)).width <= 0 && back < 20) {
            clock.advance(kFrame);
            back += kFrame;
        }
        EXPECT_LE(back, 8 + kFrame) << "the text did not come back within its wait";
    }
}

// The fonts a configuration of fontconfig lists, as any program of the user sees them (from the caches when
// they are valid).
[[maybe_unused]] int fontsListedWith(const std::filesystem::path& configuration) {
    const std::string command = "FONTCONFIG_FILE='" + configuration.string() + "' fc-list : file index";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    int lines = 0;
    for (int c = 0; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
    ::pclose(pipe);
    return lines;
}

// A configuration of its own: a folder of fonts (a CJK collection of 26 MB and a Latin face of 0.7 MB) and
// a folder for its caches, none made yet.
[[maybe_unused]] std::filesystem::path fontConfiguration(const std::filesystem::path& dir, const char* caches) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "fonts");
    for (const char* font : {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
        if (!fs::exists(dir / "fonts" / fs::path(font).filename()))
            fs::create_symlink(font, dir / "fonts" / fs::path(font).filename());
    }
    const fs::path file = dir / (std::string(caches) + ".conf");
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
                        << "</dir><cachedir>" << (dir / caches).string() << "</cachedir></fontconfig>\n";
    return file;
}

// Runs `body` in a child process whose fontconfig configuration is `configuration` and whose address space is
// limited to `room` more than it holds (RLIM_INFINITY: to what it was).
template <class Body>
int withFonts(const std::filesystem::path& configuration, rlim_t room, Body body) {
    return inChild([&] {
        ::setenv("FONTCONFIG_FILE", configuration.c_str(), 1);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = room == RLIM_INFINITY ? limit.rlim_max : addressSpaceInUse() + room;
        setrlimit(RLIMIT_AS, &limit);
        body();
    });
}

// Where fontconfig has no cache of a folder of fonts, a run short of memory must not write one with the
// fonts it could not read left out: every later program would trust it. Here the run has room for the
// Latin face and not for the collection; the fonts listed afterwards are those a run with room lists.
TEST(MemoryRunsOut, ARunShortOfMemoryLeavesNoFontCacheWithFontsLeftOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than a limit leaves";
#else
    char name[] = "/tmp/quelm-font-caches-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
    const auto engineWith = [](const std::filesystem::path& configuration, rlim_t room) {
        return withFonts(configuration, room, [] {
            try {
                TextEngine engine;
            } catch (const std::bad_alloc&) {
            }
        });
    };

    const std::filesystem::path withRoom = fontConfiguration(dir, "with-room");
    EXPECT_EQ(engineWith(withRoom, RLIM_INFINITY), 0);
    // A run with room still writes them.
    EXPECT_TRUE(std::filesystem::exists(dir / "with-room") && !std::filesystem::is_empty(dir / "with-room"));
    const int all = fontsListedWith(withRoom);
    EXPECT_GT(all, 1);

    const std::filesystem::path shortOfMemory = fontConfiguration(dir, "short-of-memory");
    EXPECT_EQ(engineWith(shortOfMemory, rlim_t(12) << 20), 0);
    EXPECT_EQ(fontsListedWith(shortOfMemory), all);
    std::filesystem::remove_all(dir);
#endif
}

// fontconfig reads as fonts only what FreeType takes for one: a large file of another kind in a folder of
// fonts without a cache (a sparse archive of 64 GB, nothing on disk) asks no room, be it memory (the address
// sanitizer ends the process where a block that large is asked) or address space under a limit, and the
// engine starts with the folder's fonts.
TEST(MemoryRunsOut, ALargeFileThatIsNoFontAsksNoRoomToReadTheFonts) {
    char name[] = "/tmp/quelm-font-caches-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<rlim_t> rooms = {RLIM_INFINITY};  // the sanitizer needs more than a limit leaves
#else
    const std::vector<rlim_t> rooms = {RLIM_INFINITY, rlim_t(256) << 20};
#endif
    for (const rlim_t room : rooms) {
        SCOPED_TRACE(room == RLIM_INFINITY ? "no limit" : "256 MiB of address space more");
        const std::filesystem::path configuration = fontConfiguration(dir, room == RLIM_INFINITY ? "free" : "limited");
        std::ofstream(dir / "fonts" / "archive.img").close();
        std::filesystem::resize_file(dir / "fonts" / "archive.img", std::uintmax_t(64) << 30);
        const int status = withFonts(configuration, room, [] {
            try {
                TextEngine engine;
                _exit(engine.familyFor(U'Q', Font::sans(12)) == "DejaVu Sans" ? 0 : 3);
            } catch (const std::bad_alloc&) {
                _exit(4);
            }
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status)        ? strsignal(WTERMSIG(status))
                : WEXITSTATUS(status) == 4 ? "out of memory"
                                           : "no font of the folder");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quelm
