// The manual pages of both programs render without a warning and hold their sections
// and the long options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs groff and man as shell commands on the page sources and judges them by exit status and
// collected text. runCommand is the one way to the shell; haveProgram uses it first, so that a
// machine without the tool skips the test instead of failing it. The pages table says which files
// to check and which strings the text rendered by groff must hold.
const fs::path manFolder = fs::path(TONALYX_SOURCE_DIR) / "docs" / "man";

struct Rendered {
    int exitCode = -1;
    std::string text; // standard output and standard error together
};

// Runs a shell command line and collects what it printed.
Rendered runCommand(const std::string& command) {
    Rendered r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // exitCode is still -1 here, so a shell that did not start looks like a failed command.
    if (pipe == nullptr)
        return r;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.text.append(buffer, got);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code; a command ended by a signal counts as -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveProgram(const std::string& name) {
    return runCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

struct Page {
    const char* file;
    std::vector<std::string> holds;
};

const std::vector<Page> pages = {
    {"tonalyx-cli.1",
     {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "--lab FILE", "--json FILE", "--csv FILE",
      "--list-devices", "--version", "-o TRACE", "--speed PERCENT", "--pitch SEMITONES"}},
    {"tonalyx.1", {"NAME", "SYNOPSIS", "--version", "tonalyx-cli(1)"}},
};

} // namespace

TEST(ManPages, RenderWithoutWarnings) {
    if (!haveProgram("groff"))
        GTEST_SKIP() << "groff is not installed";
    for (const Page& page : pages) {
        const fs::path path = manFolder / page.file;
        ASSERT_TRUE(fs::exists(path)) << path;
        // -z drops the page itself and -ww turns on all warnings, so anything collected is a
        // complaint.
        const Rendered checked = runCommand("groff -man -Tutf8 -ww -z '" + path.string() + "'");
        EXPECT_EQ(checked.exitCode, 0) << page.file;
        EXPECT_EQ(checked.text, "") << page.file;
        // Plain text, so that the option names read as typed.
        const Rendered text = runCommand("groff -man -Tascii -P-cbou '" + path.string() + "'");
        EXPECT_EQ(text.exitCode, 0) << page.file;
        for (const std::string& expected : page.holds)
            EXPECT_NE(text.text.find(expected), std::string::npos) << page.file << ": " << expected;
    }
}

TEST(ManPages, ManReadsThemWithoutWarnings) {
    if (!haveProgram("man"))
        GTEST_SKIP() << "man is not installed";
    for (const Page& page : pages) {
        const fs::path path = manFolder / page.file;
        const Rendered r = runCommand("MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l '" + path.string() +
                                      "' 2>&1 >/dev/null");
        EXPECT_EQ(r.exitCode, 0) << page.file;
        EXPECT_EQ(r.text, "") << page.file;
    }
}
