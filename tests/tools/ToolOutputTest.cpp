#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "TempDirTest.h"
#include "ToolOutput.h"

namespace quelm::tools {
namespace {

namespace fs = std::filesystem;

class WriteReplacing : public testing::TempDirTest {
protected:
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Writes `text` into the temporary file and reports `ok`.
    static std::function<bool(const std::string&)> writer(std::string text, bool ok = true) {
        return [text, ok](const std::string& temporary) {
            put(temporary, text);
            return ok;
        };
    }
};

TEST_F(WriteReplacing, ReplacesOnSuccessAndLeavesEverythingAsItWasOnFailure) {
    const fs::path target = dir / "frame.png";
    EXPECT_EQ(writeReplacing(target.string(), writer("first")), "");
    EXPECT_EQ(read(target), "first");
    ::chmod(target.c_str(), 0640);

    EXPECT_NE(writeReplacing(target.string(), writer("half", false)), "");
    EXPECT_EQ(read(target), "first");
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind

    EXPECT_EQ(writeReplacing(target.string(), writer("second")), "");
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(entries(), 1u);

    EXPECT_NE(writeReplacing((dir / "missing" / "x.png").string(), writer("x")), "");
}

// A path is named as any other value is: cut short, its control characters escaped.
TEST_F(WriteReplacing, PathsInMessagesAreCutShortAndEscaped) {
    const std::string deep = (dir / std::string(200, 'd') / std::string(200, 'e')).string() + "/\x1b[2J.png";
    const std::string paths[] = {
        (dir / "missing" / std::string(4'000, 'x')).string() + ".png",  // no such directory
        (dir / "missing\x1b]0;title\x07" / "x.png").string(),
        deep,
    };
    for (const std::string& path : paths) {
        const std::string error = writeReplacing(path, writer("x"));
        EXPECT_LT(error.size(), 200u) << error.substr(0, 300);
        EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
        EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
    }
}

TEST_F(WriteReplacing, AFailedWriteSaysWhyAndLeavesNoTemporaryFileWhateverTheWayOut) {
    const fs::path target = dir / "frame.png";
    put(target, "old");
    // Out of room halfway, as on a full disk.
    const std::string full = writeReplacing(target.string(), [](const std::string& temporary) {
        put(temporary, "half");
        std::ofstream device("/dev/full", std::ios::binary);
        device << std::string(1 << 16, 'x') << std::flush;
        return !device.fail();
    });
    EXPECT_EQ(full, "could not write \"" + target.string() + "\": no space left on device");
    // Out of memory halfway: the failure goes on to the tool's main, the temporary file goes away.
    EXPECT_THROW(writeReplacing(target.string(),
                                [](const std::string& temporary) -> bool {
                                    put(temporary, "half");
                                    throw std::bad_alloc();
                                }),
                 std::bad_alloc);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(), 1u);
}

// The temporary file is hidden beside the target, and its name is within the longest allowed
// however long the target's is.
TEST_F(WriteReplacing, TheTemporaryFileIsBesideTheTargetWithANameThatFits) {
    for (const std::size_t length : {1, 200, 247, 248, 255}) {
        SCOPED_TRACE(length);
        const fs::path target = dir / std::string(length, 'n');
        fs::path temporary;
        EXPECT_EQ(writeReplacing(target.string(),
                                 [&](const std::string& made) {
                                     temporary = made;
                                     return true;
                                 }),
                  "");
        EXPECT_EQ(temporary.parent_path(), dir);
        EXPECT_EQ(temporary.filename().string().substr(0, 2), ".n");
        EXPECT_LE(temporary.filename().string().size(), 255u);
        EXPECT_TRUE(fs::exists(target));
        fs::remove(target);
    }
}

// A signal that ends the tool while it writes (a megabyte written, more to come) removes the temporary file,
// and the tool ends as the signal says.
TEST_F(WriteReplacing, ASignalThatEndsTheToolMidWriteLeavesNoTemporaryFile) {
    const fs::path target = dir / "frame.png";
    put(target, "old");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int midWrite[2];
        ASSERT_EQ(::pipe(midWrite), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            for (const int each : {SIGTERM, SIGINT, SIGHUP}) std::signal(each, SIG_DFL);
            writeReplacing(target.string(), [&](const std::string& temporary) {
                put(temporary, std::string(1 << 20, 'x'));
                static_cast<void>(::write(midWrite[1], "w", 1));
                for (;;) ::pause();
                return true;
            });
            ::_exit(0);
        }
        ::close(midWrite[1]);
        char written = 0;
        EXPECT_EQ(::read(midWrite[0], &written, 1), 1);
        ::close(midWrite[0]);
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(entries(), 1u);
    }
}

// The folder renamed while the file is written: the write fails and the temporary file goes with it, wherever
// the folder is now. Made read-only instead (for a user the folder's permissions bind), the temporary file
// cannot go, and the message says so.
TEST_F(WriteReplacing, AFolderRenamedOrMadeReadOnlyMidWriteFailsAndSaysWhatWasLeft) {
    fs::permissions(dir, fs::perms::all);  // for the user the write may run as
    const fs::path folder = dir / "out", moved = dir / "moved";
    const fs::path target = folder / "frame.png";
    fs::create_directory(folder);
    const std::string renamed = writeReplacing(target.string(), [&](const std::string& temporary) {
        put(temporary, "half");
        fs::rename(folder, moved);
        return true;
    });
    EXPECT_EQ(renamed.find("could not write"), 0u) << renamed;
    EXPECT_EQ(renamed.find("was left"), std::string::npos) << renamed;
    EXPECT_TRUE(fs::is_empty(moved));

    fs::remove_all(moved);
    fs::create_directory(folder);
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The superuser writes in a read-only folder: the write is made as a user of its own.
        if (::geteuid() == 0 &&
            (::chown(folder.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const std::string readOnly = writeReplacing(target.string(), [&](const std::string& temporary) {
            put(temporary, "half");
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            return true;
        });
        static_cast<void>(::write(said[1], readOnly.data(), readOnly.size()));
        ::_exit(0);
    }
    ::close(said[1]);
    std::string readOnly;
    char buffer[512];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        readOnly.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readOnly.find("could not write"), 0u) << readOnly;
    EXPECT_NE(readOnly.find("; the temporary file \".frame.png."), std::string::npos) << readOnly;
    EXPECT_NE(readOnly.find("was left: permission denied"), std::string::npos) << readOnly;
    fs::permissions(folder, fs::perms::all);  // for the clean-up
}

TEST_F(WriteReplacing, FollowsLinksAndRefusesWhatIsNotARegularFile) {
    const fs::path file = dir / "real.png", link = dir / "link.png";
    put(file, "old");
    fs::create_symlink("real.png", link);
    EXPECT_EQ(writeReplacing(link.string(), writer("new")), "");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(file), "new");

    const fs::path device = dir / "device.png", subdir = dir / "sub";
    fs::create_symlink("/dev/full", device);
    fs::create_directory(subdir);
    for (const fs::path& target : {device, subdir, fs::path("/dev/full")}) {
        SCOPED_TRACE(target.string());
        bool called = false;
        const std::string error = writeReplacing(target.string(), [&](const std::string&) { return called = true; });
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_FALSE(called);
    }
    EXPECT_TRUE(fs::is_symlink(device));
    EXPECT_TRUE(fs::is_directory(subdir));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
}  // namespace quelm::tools
