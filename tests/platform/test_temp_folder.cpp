// The private per-user temporary folder: where it is, how it is made, and the
// folders it refuses (links, files, folders of another user).
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("tonalyx-tempfolder-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        saveVariable("XDG_RUNTIME_DIR", runtime);
        saveVariable("TMPDIR", tmpdir);
    }
    void TearDown() override {
        restoreVariable("XDG_RUNTIME_DIR", runtime);
        restoreVariable("TMPDIR", tmpdir);
        fs::remove_all(base);
    }
    static void saveVariable(const char* name, std::optional<std::string>& value) {
        const char* v = std::getenv(name);
        value = v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restoreVariable(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    fs::path base;
    std::optional<std::string> runtime, tmpdir;
};

TEST_F(TempFolderTest, LocationFollowsTheEnvironment) {
    const std::string uid = std::to_string(::getuid());
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(privateTempFolderPath(), fs::path("/run/user/1234/Tonalyx"));
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(privateTempFolderPath(), fs::path("/var/tmp/Tonalyx-" + uid));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(privateTempFolderPath(), fs::path("/tmp/Tonalyx-" + uid));
}

TEST_F(TempFolderTest, IsCreatedPrivateAndMadePrivateAgain) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", base.c_str(), 1);
    std::string error;
    const fs::path folder = preparePrivateTempFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(folder, base / ("Tonalyx-" + std::to_string(::getuid())));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(preparePrivateTempFolder(error), folder) << error;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TempFolderTest, RefusesLinksFilesAndMissingParents) {
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    std::string error;
    fs::create_directories(base / "elsewhere");
    fs::create_directory_symlink(base / "elsewhere", base / "Tonalyx");
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;

    fs::remove(base / "Tonalyx");
    std::ofstream(base / "Tonalyx") << "a file";
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

    ::setenv("XDG_RUNTIME_DIR", (base / "no" / "such").c_str(), 1);
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_FALSE(error.empty());
}

TEST_F(TempFolderTest, RefusesAFolderOfAnotherUser) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder that belongs to someone else";
    }
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    fs::create_directories(base / "Tonalyx");
    ASSERT_EQ(::chown((base / "Tonalyx").c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

} // namespace
