// The private per-user folder of converted files: where it is (the user's cache
// folder, not the RAM-backed runtime folder), how it is made, and the folders it
// refuses (links, files, folders of another user, places where nothing can be made).
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

// Runs privateTempFolderPath and preparePrivateTempFolder under environments that each case sets
// up itself. SetUp saves the variables and makes a scratch folder named after the process id;
// TearDown puts the variables back and deletes the folder. The first function is compared by its
// path alone, the second also by what it leaves on disk or, when it refuses, by an empty path and
// the reason in its error string. The environment belongs to the whole process, so these cases
// must not run in parallel threads.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("tonalyx-tempfolder-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base);
        saveVariable("XDG_RUNTIME_DIR", runtime);
        saveVariable("TMPDIR", tmpdir);
        saveVariable("XDG_CACHE_HOME", cache);
        saveVariable("HOME", home);
    }
    void TearDown() override {
        restoreVariable("XDG_RUNTIME_DIR", runtime);
        restoreVariable("TMPDIR", tmpdir);
        restoreVariable("XDG_CACHE_HOME", cache);
        restoreVariable("HOME", home);
        fs::remove_all(base);
    }
    // Copies the text, because the pointer from getenv may become invalid once a case changes the
    // variable. An unset variable is kept as nullopt, which is distinct from one set to an empty
    // string.
    static void saveVariable(const char* name, std::optional<std::string>& value) {
        const char* v = std::getenv(name);
        value = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // The inverse of saveVariable: nullopt removes the variable, an empty string sets it to empty.
    // The location cases also use it to establish their environment.
    static void restoreVariable(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    fs::path base;
    std::optional<std::string> runtime, tmpdir, cache, home;
};

TEST_F(TempFolderTest, LocationFollowsTheEnvironment) {
    const std::string uid = std::to_string(::getuid());
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Copied into a path at once, since pw_dir points into storage that a later getpwuid call may
    // overwrite. The account entry does not depend on HOME, so it gives the expected folder when
    // HOME is missing or relative.
    const fs::path accountHome = account->pw_dir;
    struct Case {
        const char* name;
        std::optional<std::string> cache, home, runtime, tmp;
        fs::path expected;
    } cases[] = {
        {"the cache folder", "/home/u/.cache-x", "/home/u", "/run/user/1234", "/var/tmp",
         "/home/u/.cache-x/Tonalyx"},
        {"the runtime folder plays no part", std::nullopt, "/home/u", "/run/user/1234", std::nullopt,
         "/home/u/.cache/Tonalyx"},
        {"an empty cache variable", "", "/home/u", std::nullopt, std::nullopt, "/home/u/.cache/Tonalyx"},
        {"a relative cache variable is ignored", "cache", "/home/u", std::nullopt, std::nullopt,
         "/home/u/.cache/Tonalyx"},
        {"no HOME: the account's home", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         accountHome / ".cache" / "Tonalyx"},
        {"a relative HOME: the account's home", std::nullopt, "home", std::nullopt, std::nullopt,
         accountHome / ".cache" / "Tonalyx"},
    };
    for (const Case& c : cases) {
        // All four variables are set or removed for each case, so nothing carries over from the
        // case before or from the user's own session.
        restoreVariable("XDG_CACHE_HOME", c.cache);
        restoreVariable("HOME", c.home);
        restoreVariable("XDG_RUNTIME_DIR", c.runtime);
        restoreVariable("TMPDIR", c.tmp);
        EXPECT_EQ(privateTempFolderPath(), c.expected) << c.name;
    }
}

TEST_F(TempFolderTest, IsCreatedPrivateWithItsCacheFolderAndMadePrivateAgain) {
    ::setenv("XDG_CACHE_HOME", (base / "new" / "cache").c_str(), 1);
    std::string error;
    const fs::path folder = preparePrivateTempFolder(error);
    ASSERT_FALSE(folder.empty()) << error;
    EXPECT_EQ(folder, base / "new" / "cache" / "Tonalyx");
    // The mask drops the set-id and sticky bits, which leaves the plain access bits to compare
    // with 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A cache folder made for it is the user's alone too.
    EXPECT_EQ(fs::status(base / "new" / "cache").permissions() & fs::perms::all, fs::perms::owner_all);
    // Widens the folder to 0744; the second call must return the same path and bring it back to
    // 0700.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(preparePrivateTempFolder(error), folder) << error;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The home's usual cache folder.
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", (base / "home").c_str(), 1);
    // Only the home itself is made, so the call has to create both .cache and the folder inside
    // it.
    fs::create_directories(base / "home");
    EXPECT_EQ(preparePrivateTempFolder(error), base / "home" / ".cache" / "Tonalyx") << error;
    EXPECT_TRUE(fs::is_directory(base / "home" / ".cache" / "Tonalyx"));
}

TEST_F(TempFolderTest, RefusesLinksFilesAndPlacesWhereNothingCanBeMade) {
    ::setenv("XDG_CACHE_HOME", base.c_str(), 1);
    std::string error;
    fs::create_directories(base / "elsewhere");
    // The link leads to a real folder of the same user, so only its being a link can cause the
    // refusal.
    fs::create_directory_symlink(base / "elsewhere", base / "Tonalyx");
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;

    // Removes the link and not its target, which frees the name for a plain file.
    fs::remove(base / "Tonalyx");
    std::ofstream(base / "Tonalyx") << "a file";
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;

    // A cache folder below a file cannot be made.
    ::setenv("XDG_CACHE_HOME", (base / "Tonalyx" / "cache").c_str(), 1);
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(TempFolderTest, RefusesAFolderOfAnotherUser) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder that belongs to someone else";
    }
    ::setenv("XDG_CACHE_HOME", base.c_str(), 1);
    fs::create_directories(base / "Tonalyx");
    // The process is root here and could use the folder regardless of its owner, so the refusal
    // has to come from comparing owners and not from a failed access.
    ASSERT_EQ(::chown((base / "Tonalyx").c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_TRUE(preparePrivateTempFolder(error).empty());
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

} // namespace
