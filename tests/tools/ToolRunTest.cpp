// Runs the command-line tools as a user would and checks what they say, what they return and what
// they leave on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "RunnerTest.h"
#include "TempDirTest.h"
#include "haiku/StoredHaiku.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;  // -1 when the tool died of a signal (an abort, for one)
    std::string output;
};

std::string quoted(const std::string& s) {
    std::string q(1, '\'');
    for (const char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

// `limits` is shell text run before the tool, e.g. a ulimit; `through` the command that runs it, e.g. prlimit.
Outcome run(const std::string& tool, const std::vector<std::string>& args, const std::string& limits = "",
            const std::string& through = "") {
    std::string command = limits;
    command.append(" exec ").append(through).append(" ").append(quoted(tool));
    for (const auto& a : args) command.append(" ").append(quoted(a));
    command.append(" 2>&1");
    Outcome result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

// `tool` under a limit prlimit sets ("--fsize=1000"), as a user would run it.
Outcome runLimited(const std::string& limit, const std::string& tool, std::vector<std::string> args,
                   const std::string& environment = "") {
    args.insert(args.begin(), {limit, tool});
    return run("prlimit", args, environment);
}

using Tools = quelm::tools::testing::TempDirTest;

TEST_F(Tools, BadCommandLinesAreRefusedWithAClearReason) {
    const std::string out = path("out");
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "10x10junk", "--out", out}, "10x10junk"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--scale", "5abc", "--out", out}, "5abc"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--time", "inf", "--out", out}, "--time"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--click", "1,2@nan", "--out", out}, "--click"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--click", "1,2@1e15", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--click", "1,2@1e308", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--click", "1,2@-1", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_RENDER, {"--scene", "\x1b[2Jgone", "--out", out}, "\\x1b[2Jgone"},
        // Shown reversed or not at all, were they printed as they are.
        {QUELM_RENDER,
         {"--scene", "txt.\u202Egnp\u2066\u200B\u2028", "--out", out},
         "txt.\\u202egnp\\u2066\\u200b\\u2028"},
        {QUELM_RENDER, {"--scene", std::string(100, '\x80'), "--out", out}, "\"\\x80\\x80\\x80"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "10x10", "--scale", "0.01", "--out", out}, "0 x 0"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "8192x8192", "--scale", "4", "--out", out}, "limit"},
        {QUELM_RENDER, {"--scene", "noSuchScene", "--out", out}, "noSuchScene"},
        {QUELM_RENDER, {"--scene", std::string(100'000, 'z'), "--out", out}, "unknown scene"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "1024*768", "--out", out}, "expected WxH"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--click", "1,2", "--out", out}, "expected X,Y@T"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--time", "1e15", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_RENDER, {"--contact-sheet", "--time", "-1", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--out"}, "--out needs a value"},
        {QUELM_RENDER, {"--contact-sheet", "--columns", "3x", "--out", out}, "3x"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--haiku", "1x", "--out", out}, "1x"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--scale", "2abc", "--out", out}, "2abc"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--scale", "0.0001", "--out", out}, "nothing to draw"},
        {QUELM_HAIKU_RENDER, {"--scene", "noSuchScene", "--out", out}, "noSuchScene"},
        {QUELM_HAIKU_RENDER, {"--scene", std::string(100'000, 'z'), "--out", out}, "unknown scene"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--time", "1e308", "--out", out}, "from 0 to 1e9 seconds"},
        {QUELM_AUDIO_RENDER, {"--mood", std::string(100'000, 'z'), "--seconds", "1", "--out", out}, "unknown mood"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--out", out, "--time"}, "--time needs a value"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--haiku", "1", "--model"}, "one of them only"},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--model", "--reply", out, "--out", out}, "one of them only"},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "5abc", "--out", out}, "5abc"},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "nan", "--out", out}, "--seconds"},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "0.00001", "--out", out}, "--seconds"},
        {QUELM_AUDIO_RENDER, {"--mood", "gloomy", "--seconds", "1", "--out", out}, "gloomy"},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--out", out, "--seconds"}, "--seconds needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome r = run(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output.substr(0, 1000);
        EXPECT_LT(r.output.size(), 1000u);  // a long argument is not printed back whole
        EXPECT_FALSE(fs::exists(out));
    }
}

// --help prints the tool's usage on standard output, with nothing on standard error, and is no error.
TEST_F(Tools, HelpPrintsTheUsage) {
    const std::pair<const char*, const char*> runs[] = {
        {QUELM_RENDER, "usage: quelm-render --scene RAW"},
        {QUELM_HAIKU_RENDER, "usage: quelm-haiku-render --scene RAW"},
        {QUELM_AUDIO_RENDER, "usage: quelm-audio-render --mood"},
    };
    for (const auto& [tool, says] : runs) {
        SCOPED_TRACE(tool);
        const Outcome r = run("sh", {"-c", "exec \"$0\" --help 2>/dev/null", tool});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(says), 0u) << r.output;
        EXPECT_EQ(run(tool, {"--help"}).output, r.output);  // nothing more on standard error
    }
}

TEST_F(Tools, AFailedWriteLeavesTheTargetAlone) {
    // A link to a device that refuses every write: once, a failed write removed the link itself.
    const std::string link = path("full.png");
    fs::create_symlink("/dev/full", link);
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "64x48", "--out", link}},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--scale", "0.1", "--out", link}},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "0.1", "--out", link}},
    };
    for (const auto& [tool, args] : runs) {
        SCOPED_TRACE(tool);
        const Outcome r = run(tool, args);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("full.png"), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(entries(), 1u);  // nothing else left behind
    }
}

TEST_F(Tools, AWriteThatRunsOutOfRoomSaysWhyAndLeavesNothingBehind) {
    // Under a file-size limit, as a shell or a container sets one: a write past it fails as on a full
    // disk, with its own reason, rather than the signal that comes with it ending the tool.
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "256x192", "--out", path("frame.png")}},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--scale", "0.25", "--out", path("haiku.png")}},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "0.1", "--out", path("mood.wav")}},
    };
    for (const auto& [tool, args] : runs) {
        SCOPED_TRACE(tool);
        const std::string& out = args.back();
        ASSERT_EQ(run(tool, args).exitCode, 0);
        const auto whole = fs::file_size(out);
        fs::remove(out);
        // Nothing at all, half of it, all but its last byte; then just enough.
        for (const auto limit : {decltype(whole){0}, whole / 2, whole - 1, whole}) {
            SCOPED_TRACE(limit);
            const Outcome r = runLimited("--fsize=" + std::to_string(limit), tool, args);
            if (limit == whole) {
                EXPECT_EQ(r.exitCode, 0) << r.output;
                EXPECT_EQ(fs::file_size(out), whole);
                fs::remove(out);
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("could not write \"" + out + "\": file too large"), std::string::npos) << r.output;
            EXPECT_EQ(entries(), 0u);
        }
    }
}

// A haiku that cannot be printed whole is an error, never a haiku reported as printed nor the end
// of the tool by a signal: into a file that may not grow, with no standard output at all, and into
// a pipe whose reader has gone away.
TEST_F(Tools, AHaikuThatCannotBePrintedIsAFailure) {
    int deadPipe[2];
    ASSERT_EQ(::pipe(deadPipe), 0);
    ::close(deadPipe[0]);  // no reader, in this process or any other
    struct Case {
        std::string redirect;
        const char* says;
    };
    const Case cases[] = {
        {">" + quoted(path("haiku.txt")), "could not print the haiku: file too large"},
        {">&-", "could not print the haiku: standard output is closed"},
        {">&" + std::to_string(deadPipe[1]), "could not print the haiku: broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        const Outcome r = run("sh",
                              {"-c", "exec prlimit --fsize=0 " + quoted(QUELM_HAIKU_RENDER) +
                                         " --scene saltLamp --model 2>&1 " + c.redirect},
                              "QUELM_LANGUAGE_MODEL_URL=http://127.0.0.1:1/v1");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    ::close(deadPipe[1]);
}

TEST_F(Tools, AGoodRunWritesTheFileWhole) {
    const std::string png = path("frame.png"), wav = path("mood.wav");
    const Outcome render =
        run(QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "+64x48", "--time", "3", "--out", png});
    EXPECT_EQ(render.exitCode, 0) << render.output;
    const Outcome audio = run(QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "0.5", "--out", wav});
    EXPECT_EQ(audio.exitCode, 0) << audio.output;
    std::ifstream in(png, std::ios::binary);
    std::string signature(8, '\0');
    in.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(fs::file_size(wav), 58u + 2 * 4 * 22050);
    EXPECT_EQ(entries(), 2u);
}

// What a run printed on standard output and on standard error, apart.
struct Printed {
    int exitCode = -1;
    std::string out;
    std::string errors;
};

Printed runApart(const std::string& tool, std::vector<std::string> args, const std::string& environment,
                 const std::string& errorsFile) {
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>" + quoted(errorsFile), tool});
    const Outcome r = run("sh", args, environment);
    std::ifstream in(errorsFile);
    return {r.exitCode, r.output, std::string(std::istreambuf_iterator<char>(in), {})};
}

// The haiku the tool printed, if it is one of the scene's stored haiku.
bool isStored(quelm::SceneKind scene, const std::string& printed) {
    const auto stored = quelm::fallbackHaiku(scene);
    return !printed.empty() &&
           std::find(stored.begin(), stored.end(), printed.substr(0, printed.size() - 1)) != stored.end();
}

class HaikuTool : public Tools {
protected:
    static void SetUpTestSuite() { application = std::make_unique<QCoreApplication>(argc, argv); }
    static void TearDownTestSuite() { application.reset(); }

    quelm::testing::FakeModelRunner server;

private:
    static inline int argc = 1;
    static inline char name[] = "test_tools";
    static inline char* argv[] = {name, nullptr};
    static inline std::unique_ptr<QCoreApplication> application;
};

// The model's haiku is printed as the card shows it; where the runner gives none, a stored one is,
// standard error says why and where, and the exit status says it is a stored one, with a picture
// asked for or not.
TEST_F(HaikuTool, SaysWhyTheRunnerGaveNoHaiku) {
    using Route = quelm::testing::FakeModelRunner::Route;
    const QByteArray good = quelm::testing::chatReply("**Amber** light\nOne\nTwo");
    const std::string url = server.url(), chat = url + "/chat/completions";
    QByteArray interimHeads;  // 25 KB of them, then a response
    for (int k = 0; k < 1'000; ++k) interimHeads += "HTTP/1.1 100 Continue\r\n\r\n";
    interimHeads += "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(good.size()) + "\r\n\r\n" + good;
    struct Case {
        const char* what;
        Route models;
        Route chat;
        std::string says;  // "" for the model's haiku
        std::string model = "first";
        std::string address = "";  // "" for the fake runner's
    };
    const Case cases[] = {
        {"a good reply", {}, {.body = good}, ""},
        {"no runner",
         {},
         {},
         "no runner answered at http://127.0.0.1:1/v1/chat/completions",
         "first",
         "http://127.0.0.1:1/v1"},
        {"a doubled path", {}, {}, "HTTP 404 from " + url + "/v1/chat/completions", "first", url + "/v1"},
        {"a server error", {}, {.status = 500, .body = good}, "HTTP 500 from " + chat},
        {"too many requests", {}, {.status = 429, .body = good}, "HTTP 429 from " + chat},
        {"a redirect",
         {},
         {.status = 302, .location = "/v1/moved"},
         "a redirect (HTTP 302) from " + chat + " is not followed"},
        {"a reply over its bound",
         {},
         {.kind = Route::Kind::chunked, .body = quelm::testing::chatReply(QString(20000, 'a'))},
         "the reply from " + chat + " passed its 16 KB bound on the body"},
        {"interim heads over their bound before the model list",
         {.kind = Route::Kind::raw, .body = interimHeads},
         {.body = good},
         "the reply from " + url + "/models passed its 16 KB bound on its heads",
         ""},
        {"an address with a password and no scheme",
         {},
         {},
         "the runner's address has no scheme: it must begin with http:// or https://",
         "first",
         "user:secret@127.0.0.1:8080/v1"},
        {"no model listed",
         {.body = R"({"object":"list","data":[]})"},
         {.body = good},
         "the runner at " + url + "/models named no model",
         ""},
    };
    server.route("/v1/v1/chat/completions", {.status = 404, .body = R"({"error":"not found"})"});
    server.route("/v1/moved", {.body = good});
    const std::string errors = path("errors.txt"), png = path("card.png");
    for (const Case& c : cases) {
        server.route("/v1/models", c.models);
        server.route("/v1/chat/completions", c.chat);
        const std::string environment = "QUELM_LANGUAGE_MODEL_URL=" + quoted(c.address.empty() ? url : c.address) +
                                        " QUELM_LANGUAGE_MODEL=" + quoted(c.model);
        for (const bool withPicture : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (withPicture ? ", with a picture" : ""));
            std::vector<std::string> args{"--scene", "saltLamp", "--scale", "0.1", "--model"};
            if (withPicture) args.insert(args.end(), {"--out", png});
            const Printed r = runApart(QUELM_HAIKU_RENDER, args, environment, errors);
            EXPECT_EQ(fs::exists(png), withPicture);
            fs::remove(png);
            if (c.says.empty()) {
                EXPECT_EQ(r.exitCode, 0) << r.errors;
                EXPECT_EQ(r.out, "Amber light\nOne\nTwo\n");
                EXPECT_EQ(r.errors, "");
                continue;
            }
            EXPECT_EQ(r.exitCode, 3) << r.errors;
            EXPECT_TRUE(isStored(quelm::SceneKind::saltLamp, r.out)) << r.out;
            EXPECT_EQ(r.errors, "quelm-haiku-render: the language model gave no haiku, so a stored one is shown: " +
                                    c.says + "\n");
        }
    }
    // --help says what the statuses mean.
    const Printed help = runApart(QUELM_HAIKU_RENDER, {"--help"}, "", errors);
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    EXPECT_NE(help.out.find("3 with --model, the model gave no haiku"), std::string::npos) << help.out;
}

// A name as long as the file system allows is written like any other, through a temporary file
// beside it whose own name is kept within that length.
TEST_F(Tools, AnOutputNameOfTheLongestLengthIsWritten) {
    const std::string longest(255 - 4, 'f'), cutInACharacter = std::string(244, 'f') + "\xc3\xa9\xc3\xa9\xc3\xa9";
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "64x48", "--out", path((longest + ".png").c_str())}},
        {QUELM_HAIKU_RENDER, {"--scene", "saltLamp", "--scale", "0.1", "--out", path((longest + ".png").c_str())}},
        {QUELM_AUDIO_RENDER, {"--mood", "cool", "--seconds", "0.1", "--out", path((longest + ".wav").c_str())}},
        {QUELM_RENDER,
         {"--scene", "cosmicDrift", "--size", "64x48", "--out", path((cutInACharacter + ".png").c_str())}},
    };
    for (const auto& [tool, args] : runs) {
        SCOPED_TRACE(tool);
        const Outcome r = run(tool, args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(fs::exists(args.back()));
        EXPECT_EQ(entries(), 1u);
        fs::remove(args.back());
    }
}

TEST_F(Tools, APathInAMessageIsCutShort) {
    const std::string out = (dir / std::string(1'000, 'd') / (std::string(4'000, 'f') + ".png")).string();
    const Outcome r = run(QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "64x48", "--out", out});
    EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 300);
    EXPECT_LT(r.output.size(), 300u) << r.output.substr(0, 300);
}

// Without OpenGL a diorama would be black: the tools say so and why, and write nothing.
TEST_F(Tools, ADioramaThatCannotBeDrawnIsAnErrorNotABlackPicture) {
    const std::string png = path("3d.png");
    // No driver to be found.
    const std::string noDriver = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json LIBGL_DRIVERS_PATH=/nonexistent";
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {QUELM_RENDER, {"--scene", "medievalVillage3D", "--size", "64x48", "--out", png}},
        {QUELM_RENDER, {"--contact-sheet", "--out", png}},
        {QUELM_HAIKU_RENDER, {"--scene", "jeonjuNight3D", "--scale", "0.1", "--out", png}},
    };
    // An address-space limit with room to spare does not change the reason: it is not memory.
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<std::string> limits{""};  // the address sanitizer cannot run under such a limit
#else
    const std::vector<std::string> limits{"", "--as=4294967296", "--as=107374182400"};
#endif
    for (const auto& [tool, args] : runs) {
        for (const std::string& limit : limits) {
            SCOPED_TRACE(args.front() + " " + limit);
            const Outcome r = limit.empty() ? run(tool, args, noDriver) : runLimited(limit, tool, args, noDriver);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("3D drawing is not available: no OpenGL 3.3 context could be made (EGL error 0x"),
                      std::string::npos)
                << r.output;
            EXPECT_FALSE(fs::exists(png));
        }
    }
}

// The command that runs a tool as a user would under a limit of `threads` processes and threads: the
// superuser is not held to it, so it runs the tool as a user of its own that runs nothing else (one for each
// `run`, so that runs at once do not count each other's threads); anyone else runs it as themselves.
std::string withThreadLimit(int threads, int run = 0) {
    const std::string limit = "prlimit --nproc=" + std::to_string(threads);
    if (::geteuid() != 0) return limit;
    const std::string user = std::to_string(3'000'000'000u + static_cast<unsigned>(::getpid()) % 100'000 * 64 + run);
    return "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups " + limit;
}

// The leak checker stops the process's threads from a thread of its own, which a thread limit may leave no
// room for: it is left out under one.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"";
#else
constexpr const char* kNoLeakCheck = "";
#endif

// Runs a diorama, which starts threads, under a limit of one process or thread, through `through` (a command that
// runs the tool): the tool names the limit.
void expectTheThreadLimitNamed(const std::string& out, const std::string& through) {
    const Outcome r = run(QUELM_RENDER, {"--scene", "medievalVillage3D", "--size", "64x48", "--out", out}, kNoLeakCheck,
                          withThreadLimit(1) + through);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("a thread could not be started: the thread limit was reached (this user may run 1 "
                            "process or thread at most)"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// No thread at all can start: the tool names the limit.
TEST_F(Tools, AThreadThatCannotStartNamesTheThreadLimit) {
    fs::permissions(dir, fs::perms::all);  // for the user the tool may run as
    expectTheThreadLimitNamed(path("3d.png"), "");
    EXPECT_EQ(entries(), 0u);
}

// In a user namespace of its own, the tool is its root, with every capability there: the kernel holds it to the
// limit of its user outside all the same, and the tool names that limit.
TEST_F(Tools, AThreadThatCannotStartInAUserNamespaceNamesTheUsersLimit) {
    if (std::system("unshare -U -r true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a user namespace cannot be made here (unshare -U -r is not permitted)";
    fs::permissions(dir, fs::perms::all);
    expectTheThreadLimitNamed(path("3d.png"), " unshare -U -r");
    EXPECT_EQ(entries(), 0u);
}

// With a few threads more than the tool starts itself, and fewer than the software OpenGL driver would start on
// two processors, the driver once waited for good for a thread it could not start. A diorama is drawn, or the
// tool says that the thread limit is why it is not.
TEST_F(Tools, ADioramaUnderAThreadLimitEndsWithAPictureOrTheLimitNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the limit counts every process of the user who runs it: only the superuser can run the tool "
                        "as a user of its own";
    fs::permissions(dir, fs::perms::all);
    // The tool's own threads: the main one, the canvas's pool (one less than the processors), the diorama thread.
    const int own = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) + 1;
    const std::string onTwoProcessors = own > 3 ? " taskset -c 0-1" : "";
    std::vector<std::string> outs;
    std::vector<std::string> commands;
    for (int spare = 0; spare < 3; ++spare) {
        outs.push_back(path(("3d-" + std::to_string(spare) + ".png").c_str()));
        // A hang would be killed long after the five minutes the tool waits for a frame at most.
        commands.push_back("timeout -s KILL 800 " + withThreadLimit(own + spare, spare) + onTwoProcessors);
    }
    // Side by side: each waits mostly for the driver.
    std::vector<std::future<Outcome>> outcomes;
    for (std::size_t k = 0; k < outs.size(); ++k)
        outcomes.push_back(std::async(std::launch::async, [&, k] {
            return run(QUELM_RENDER, {"--scene", "medievalVillage3D", "--size", "64x48", "--out", outs[k]},
                       kNoLeakCheck, commands[k]);
        }));
    for (std::size_t k = 0; k < outs.size(); ++k) {
        SCOPED_TRACE(commands[k]);
        const Outcome r = outcomes[k].get();
        if (r.exitCode == 0) {
            EXPECT_TRUE(fs::exists(outs[k]));
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("thread limit"), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(outs[k]));
        }
    }
}

TEST_F(Tools, RunningOutOfMemoryIsAnErrorNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    const std::string png = path("big.png");
    struct Case {
        const char* limits;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        // Address space for the program but not for a frame of 8192 x 8192 floats (1 GiB).
        {"ulimit -v 700000;", {"--scene", "cosmicDrift", "--size", "8192x8192", "--out", png}},
        // Every scene in turn, on the canvas's threads: one of them runs out in the middle of a frame.
        {"ulimit -v 300000;", {"--contact-sheet", "--out", png}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome r = run(QUELM_RENDER, c.args, c.limits);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // The sheet may run out on a flat scene's frame or where a diorama's driver would load.
        EXPECT_TRUE(r.output.find("out of memory") != std::string::npos ||
                    r.output.find("memory ran out") != std::string::npos)
            << r.output;
        EXPECT_FALSE(fs::exists(png));
    }
    // Room for the program but not for the OpenGL driver and its compiler.
    const Outcome diorama =
        run(QUELM_RENDER, {"--scene", "medievalVillage3D", "--size", "64x48", "--out", png}, "ulimit -v 307200;");
    EXPECT_EQ(diorama.exitCode, 1) << diorama.output;
    EXPECT_NE(diorama.output.find("3D drawing is not available: memory ran out while the OpenGL driver was loading"),
              std::string::npos)
        << diorama.output;
    EXPECT_FALSE(fs::exists(png));
    // So little that not every thread of the canvas can start: it makes do with fewer, and a failure
    // that follows is reported like any other. (Below about 45 MiB the loader cannot even map the
    // program's libraries, Unicode's tables among them.)
    const Outcome r =
        run(QUELM_RENDER, {"--scene", "cosmicDrift", "--size", "64x48", "--out", png}, "ulimit -v 50000;");
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.output;
#endif
}

// --reply reads a regular file only, and no more of it than a model's reply may be: a FIFO nobody
// writes to, a device without end and a directory are refused at once, naming the path.
TEST_F(Tools, TheHaikuRenderReadsAReplyFromARegularFileWithinItsBound) {
    const std::string fifo = path("fifo"), png = path("card.png"), good = path("good.txt"), big = path("big.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(good) << "# Haiku\nOne\nTwo\nThree\n";
    std::ofstream(big) << std::string(16385, 'a');
    // Were a read to wait or go on, the tool would end here rather than hold up the test for good.
    std::string limits = "(sleep 60; kill -9 $$) >/dev/null 2>&1 &";
#if !defined(__SANITIZE_ADDRESS__)
    limits += " ulimit -v 2000000;";  // and /dev/zero read without end would soon run out
#endif
    // A path as messages show it, quoted, and what follows it.
    const auto named = [](const std::string& shown, const char* then) {
        std::string text = "\"";
        text += shown;
        text += "\"";
        return text += then;
    };
    const char* notRegular = " is not a regular file; nothing was read";
    struct Case {
        std::string reply;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {fifo, 1, named(fifo, notRegular)},
        {"/dev/zero", 1, named("/dev/zero", notRegular)},
        {dir.string(), 1, named(dir.string(), notRegular)},
        {big, 1, named(big, " is longer than a model's reply may be (16384 bytes)")},
        {path("none\x1b[2J"), 1, named(path("none") + "\\x1b[2J", ": no such file or directory")},
        {"", 2, "--reply needs a file name"},
        {good, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Outcome r = run(QUELM_HAIKU_RENDER,
                              {"--scene", "saltLamp", "--scale", "0.1", "--reply", c.reply, "--out", png}, limits);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(fs::exists(png), c.exitCode == 0);
    }
}

}  // namespace
