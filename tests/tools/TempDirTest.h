/*
 * Gives each test its own fresh directory under the system temporary directory, made in SetUp and
 * removed with everything in it in TearDown. path names a file in that directory, and entries
 * counts what it holds.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quelm::tools::testing {

// A fresh directory for each test, removed with everything in it afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quelm-tools.XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern must be a writable string, and
        // it becomes dir only once creation succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }

    std::filesystem::path dir;
};

}  // namespace quelm::tools::testing
