// tonalyx-cli where a batch meets what would hold it or bring it down: playlists and score
// files that are FIFOs, endless devices or far too large are refused at once with their
// names; more jobs than cores are cut to the cores; and a system that refuses threads
// (a process limit) still gets a summary, with the work done by the workers that started
// and no half-written output. Every run is killed after a time limit, so that a run that
// would hang fails the test instead of holding it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/reference/text_file.h"
#include "run/scan_fixture.h"

using namespace scantest;
using namespace tonalyx;

namespace {

const fs::path cliPath = fs::path(TONALYX_BINARY_DIR) / "cli" / "tonalyx-cli";

// How a child is held in: a process limit (under a user id of its own when we are root,
// as root is not held by one) and a limit on its address space.
struct Limits {
    long processes = -1;     // RLIMIT_NPROC; -1: none
    long addressSpaceMb = 0; // RLIMIT_AS; 0: none
};

struct Outcome {
    bool ended = false; // false: it was still running at the time limit and was killed
    int exitCode = -1;  // -1 when it did not exit normally
    std::string err;
};

Outcome runBounded(const std::vector<std::string>& args, const fs::path& errFile, double seconds,
                   const Limits& limits = {}) {
    std::vector<std::string> all = {cliPath.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A user id nobody else runs processes as, so that the limit counts this child alone.
    const uid_t ownUser = 200000 + static_cast<uid_t>(::getpid() % 100000);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (limits.addressSpaceMb > 0) {
            const rlim_t bytes = static_cast<rlim_t>(limits.addressSpaceMb) * 1024 * 1024;
            const rlimit space{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &space);
        }
        if (limits.processes >= 0) {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(ownUser) != 0 || ::setuid(ownUser) != 0))
                _exit(125);
            const rlimit count{static_cast<rlim_t>(limits.processes), static_cast<rlim_t>(limits.processes)};
            ::setrlimit(RLIMIT_NPROC, &count);
        }
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome outcome;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            outcome.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!outcome.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = readFile(errFile);
    return outcome;
}

size_t partFilesIn(const fs::path& folder) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().find(".part") != std::string::npos ? 1 : 0;
    return count;
}

unsigned coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

class CliLimits : public ScanFolder {
protected:
    void SetUp() override {
        ScanFolder::SetUp();
        if (!fs::exists(cliPath))
            GTEST_SKIP() << "tonalyx-cli is not built at " << cliPath;
    }

    // count short recordings in folder/corpus.
    fs::path corpus(size_t count) {
        const fs::path corpusFolder = file("corpus");
        fs::create_directories(corpusFolder);
        for (size_t i = 0; i < count; ++i)
            stereoWav("corpus/r" + std::to_string(100 + i) + ".wav", steadyChord(44100, cMajor, 0.5));
        return corpusFolder;
    }
};

TEST_F(CliLimits, PlaylistsAndScoreFilesThatWouldBlockOrNeverEndAreRefused) {
    const fs::path fifoPlaylist = file("fifo.m3u");
    const fs::path fifoScores = file("fifo.csv");
    ASSERT_EQ(::mkfifo(fifoPlaylist.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoScores.c_str(), 0600), 0);
    const fs::path zeroPlaylist = file("zero.m3u");
    const fs::path zeroScores = file("zero.csv");
    fs::create_symlink("/dev/zero", zeroPlaylist);
    fs::create_symlink("/dev/zero", zeroScores);
    // Sparse: no disk space is taken.
    const fs::path largePlaylist = file("large.m3u");
    const fs::path largeScores = file("large.csv");
    for (const fs::path& large : {largePlaylist, largeScores}) {
        std::ofstream(large) << "x\n";
        fs::resize_file(large, static_cast<uintmax_t>(maxTextFileBytes) + 1);
    }
    const std::string notRegular = ": not a regular file\n";
    const std::string tooLarge = ": larger than 268435456 bytes\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string text;
    } cases[] = {
        {{"-x", fifoPlaylist.string(), "-rb"},
         3,
         "unable to read the playlist " + fifoPlaylist.string() + notRegular},
        {{"-x", zeroPlaylist.string(), "-rb"},
         3,
         "unable to read the playlist " + zeroPlaylist.string() + notRegular},
        {{"-x", largePlaylist.string(), "-rb"},
         3,
         "unable to read the playlist " + largePlaylist.string() + tooLarge},
        {{"--merge", fifoScores.string()},
         1,
         "unable to read the score file " + fifoScores.string() + notRegular},
        {{"--merge", zeroScores.string()},
         1,
         "unable to read the score file " + zeroScores.string() + notRegular},
        {{"--merge", largeScores.string()},
         1,
         "unable to read the score file " + largeScores.string() + tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The address space is held in, so that a run that reads without end fails soon.
#if defined(__SANITIZE_ADDRESS__)
        const Limits limits;
#else
        const Limits limits{-1, 1024};
#endif
        const Outcome run = runBounded(c.args, file("stderr.txt"), 20.0, limits);
        EXPECT_TRUE(run.ended) << "still running after 20 s: " << run.err;
        if (!run.ended)
            continue;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err, c.text);
    }
}

TEST_F(CliLimits, MoreJobsThanCoresAreCutToTheCores) {
    const unsigned cores = coreCount();
    const fs::path recordings = corpus(cores + 1);
    const fs::path out = file("out");
    const Outcome run =
        runBounded({"-x", recordings.string(), "--output-dir", out.string(), "-rb", "--jobs", "100000"},
                   file("stderr.txt"), 120.0);
    ASSERT_TRUE(run.ended) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string n = std::to_string(cores);
    EXPECT_EQ(
        run.err.rfind("tonalyx-cli: --jobs 100000 is more than the " + n + " cores; using " + n + "\n", 0),
        0u)
        << run.err;
    EXPECT_NE(run.err.find(std::to_string(cores + 1) + " files, 0 failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", " + n + " jobs)\n"), std::string::npos) << run.err;
    // A number within the cores is taken as it is, without a word.
    const Outcome one =
        runBounded({"-x", recordings.string(), "--output-dir", out.string(), "-rb", "--jobs", "1"},
                   file("stderr.txt"), 120.0);
    ASSERT_TRUE(one.ended) << one.err;
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.err.find("cores; using"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find(", 1 jobs)\n"), std::string::npos) << one.err;
}

TEST_F(CliLimits, ThreadsTheSystemRefusesEndInASummaryNotAnAbort) {
    const size_t count = 4;
    const size_t workers = std::min<size_t>(coreCount(), count);
    const fs::path recordings = corpus(count);
    // A child under a user id of its own must be able to write here.
    fs::permissions(folder, fs::perms::all);
    const struct {
        const char* name;
        long processes; // the child itself and the workers it may start
        bool rootOnly;  // a limit that counts this child alone needs a user id of its own
        int exitCode;
        std::string summary;
        std::string text;
        size_t outputs;
    } cases[] = {
        {"no worker can start", 1, false, 1,
         std::to_string(count) + " files, " + std::to_string(count) + " failed",
         "not started: no worker thread could be started (Resource temporarily unavailable)", 0},
        {"two workers start", 3, true, 0, std::to_string(count) + " files, 0 failed",
         "tonalyx-cli: only 2 of " + std::to_string(workers) +
             " worker threads could be started (Resource temporarily unavailable); the batch goes on with "
             "them\n",
         count},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && (::geteuid() != 0 || workers <= 2))
            continue;
        const fs::path out = file(std::string("out-") + std::to_string(c.processes));
        fs::create_directories(out);
        fs::permissions(out, fs::perms::all);
        const Outcome run = runBounded({"-x", recordings.string(), "--output-dir", out.string(), "-rb"},
                                       file("stderr.txt"), 120.0, Limits{c.processes, 0});
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find("Summary:\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
        EXPECT_EQ(partFilesIn(out), 0u);
        size_t outputs = 0;
        for (const auto& entry : fs::directory_iterator(out))
            outputs += entry.path().extension() == ".lab" ? 1 : 0;
        EXPECT_EQ(outputs, c.outputs);
    }
}

} // namespace
