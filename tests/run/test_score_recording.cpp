// Score recording: where lines go, appending without truncation, unchanged '%' texts,
// failures with their reasons, and writers waiting for the lock or a killed holder.
#include "platform/named_lock.h"
#include "platform/sync_holders.h"
#include "run/run_options.h"
#include "run/score_recording.h"
#include "support/lock_holder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Binary mode returns the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id is part of both the folder and the lock name, so test processes running side by
// side neither share files nor wait for each other. SetUp() creates the folder but not the scoring
// file, and several tests rely on its absence.
class ScoringFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tonalyx-scores-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind after a crash.
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "scores.csv";
        lockName = "TonalyxTest\\Scores-" + std::to_string(getpid());
    }
    void TearDown() override {
        fs::remove_all(folder);
        // The lock has a file of its own outside the test folder. Removing it is harmless if the
        // test never used the lock, since fs::remove does not treat a missing file as an error.
        fs::remove(namedLockPath(lockName));
    }
    fs::path folder;
    fs::path file;
    std::string lockName;
};

TEST_F(ScoringFolder, NoExperimentIdWritesNothing) {
    RunOptions o;
    o.scoringFile = file.string();
    std::string reason;
    // Without an experiment id recording is switched off, which counts as success and not as a
    // failure.
    EXPECT_TRUE(recordScoreLines(o, {"0.5,,song.wav\n"}, reason));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ScoringFolder, EmptyListWritesNothing) {
    RunOptions o;
    o.experimentId = "E1";
    o.scoringFile = file.string();
    std::string reason;
    // With an id but no lines the file is not even created.
    EXPECT_TRUE(recordScoreLines(o, {}, reason));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ScoringFolder, EmptyScoringFileSendsTheLineToStandardOutput) {
    RunOptions o;
    // The percent signs would be changed or misread if the line were ever used as a printf format,
    // so they have to come out exactly as they went in.
    o.experimentId = "E%d";
    o.scoringFile = "";
    std::string reason;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(recordScoreLines(o, {"0.25,E%d,100%.wav\n"}, reason));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.25,E%d,100%.wav\n");
}

TEST_F(ScoringFolder, TwoRunsAppendTwoLinesUnchanged) {
    // An existing line shows that the file is opened for appending. The lines bring their own line
    // ends; nothing is added between them.
    std::ofstream(file) << "earlier,line,kept.wav\n";
    RunOptions o;
    o.experimentId = "run%s";
    o.scoringFile = file.string();
    std::string reason;
    EXPECT_TRUE(recordScoreLines(o, {"0.5,run%s,a%n.wav\n"}, reason));
    EXPECT_TRUE(recordScoreLines(o, {"1,run%s,b.wav\n"}, reason));
    EXPECT_EQ(readAll(file), "earlier,line,kept.wav\n0.5,run%s,a%n.wav\n1,run%s,b.wav\n");
}

TEST_F(ScoringFolder, Failures) {
    std::string reason;
    // A null path is refused as invalid, whereas an empty path below is treated like any other
    // name and only fails when it has to be opened.
    EXPECT_FALSE(writeScoringFile(nullptr, {"x\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: invalid path");
    reason.clear();
    EXPECT_TRUE(writeScoringFile((folder / "never.csv").c_str(), {}, reason));
    EXPECT_FALSE(fs::exists(folder / "never.csv"));
    // An empty name is a path all the same: nothing to write succeeds, a line cannot be appended.
    EXPECT_TRUE(writeScoringFile("", {}, reason));
    EXPECT_FALSE(writeScoringFile("", {"x\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure (\"\": No such file or directory)");

    RunOptions o;
    o.experimentId = "E1";
    // The missing folder is not created on the way; the system's reason is passed on together with
    // the path.
    o.scoringFile = (folder / "missing" / "scores.csv").string();
    EXPECT_FALSE(recordScoreLines(o, {"0.5,E1,a.wav\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure (" + o.scoringFile +
                          ": No such file or directory)");
    o.scoringFile = folder.string(); // a folder cannot be appended to
    EXPECT_FALSE(recordScoreLines(o, {"0.5,E1,a.wav\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure (" + o.scoringFile + ": Is a directory)");
}

TEST_F(ScoringFolder, OnlyARegularFileIsWrittenAndNothingElseBlocksTheLock) {
    const fs::path fifo = folder / "scores.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader holds the FIFO open, so that an open for writing would succeed.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* path : {fifo.c_str(), "/dev/full", "/dev/null"}) {
        SCOPED_TRACE(path);
        // Not every system has both devices, so an absent one is passed over.
        if (!fs::exists(path))
            continue;
        std::string reason;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(writeScoringFileUnder(lockName.c_str(), 10000, path, {"0.5,E1,a.wav\n"}, reason));
        EXPECT_EQ(reason, std::string("WriteScoringFile: scoring file is not a regular file (") + path + ")");
        // The lock may be waited for up to 10 s, so finishing within one second shows that neither
        // the lock nor the open held the call up.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    }
    char byte = 0;
    // 0 means that no writer is connected and -1 that no data is ready; both prove that the pipe
    // is empty.
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(reader);
    // Without a reader the FIFO does not block the open either.
    std::string reason;
    // A plain open for writing waits until a reader appears, so a blocking open would hang the
    // test here.
    EXPECT_FALSE(writeScoringFileUnder(lockName.c_str(), 10000, fifo.c_str(), {"x\n"}, reason));
}

TEST_F(ScoringFolder, AWriteThatStopsShortIsTakenBackSoNoLineIsTorn) {
    {
        // The inner scope closes the stream, so the line is on disk before the file size is taken.
        std::ofstream out(file);
        out << "0.5,E1,a.wav\n";
    }
    const off_t before = static_cast<off_t>(fs::file_size(file));
    // A child whose files may grow by 10 bytes only: the kernel ends the 30-byte write
    // early, as a disk that fills does.
    const pid_t child = ::fork();
    // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child. Ignoring SIGXFSZ turns the overrun into a write error; by
    // default the signal would end the process.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        // The file holds 13 bytes, so the limit is 23 and the new line fits only in part.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(before + 10);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        // A failed assertion in the child would not reach the parent's test result, so the outcome
        // is handed over as the exit status.
        const bool ok = writeScoringFileUnder(lockName.c_str(), 10000, file.c_str(),
                                              {"0.757944,run43,demo-take-two.wav\n"}, reason);
        ::_exit(!ok && reason == "WriteScoringFile: scoring file write failure (" + file.string() +
                                     ": File too large)"
                    ? 0
                    : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status has a meaning only after a normal exit; a child ended by a signal fails here
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The ten bytes that still fitted are gone again, so the next append starts on a clean line.
    EXPECT_EQ(text.str(), "0.5,E1,a.wav\n");
}

TEST_F(ScoringFolder, WriterWaitsForTheHolder) {
    NamedMutex holder;
    ASSERT_TRUE(holder.create(lockName));
    // Taken by this thread and released by another, while the writer runs in this one. The lock
    // must therefore keep out a second user even within the same process.
    ASSERT_TRUE(holder.wait(0));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The temporary stream closes before the release, so the holder's line is in the file
        // before the writer can get in.
        std::ofstream(file, std::ios::app) << "holder\n";
        holder.release();
    });
    std::string reason;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(writeScoringFileUnder(lockName.c_str(), 5000, file.c_str(), {"writer\n"}, reason));
    auto took = std::chrono::steady_clock::now() - start;
    releaser.join();
    // The holder sleeps 300 ms, but the clock starts after its thread does, so a little less is
    // accepted.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_EQ(readAll(file), "holder\nwriter\n");
}

TEST_F(ScoringFolder, WriterGivesUpAfterTheLimit) {
    NamedMutex holder;
    ASSERT_TRUE(holder.create(lockName));
    ASSERT_TRUE(holder.wait(0));
    std::string reason;
    // The holder never lets go during the call, so only the 200 ms limit can end the wait. The
    // file is still absent afterwards because the lock comes before the open.
    EXPECT_FALSE(writeScoringFileUnder(lockName.c_str(), 200, file.c_str(), {"writer\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file lock not obtained within 200 ms");
    EXPECT_FALSE(fs::exists(file));
    holder.release();
}

TEST_F(ScoringFolder, KilledHolderDoesNotBlockTheWriter) {
    // The lock is held by a separate process, so killing it leaves no chance for an orderly
    // release.
    LockHolderProcess holder(lockName);
    ASSERT_TRUE(holder.ok());
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.kill();
    });
    std::string reason;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(writeScoringFileUnder(lockName.c_str(), 10000, file.c_str(), {"after kill\n"}, reason));
    auto took = std::chrono::steady_clock::now() - start;
    killer.join();
    // Far below the 10 s limit, so it was the holder's death that freed the lock and not a wait
    // that ran out.
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(readAll(file), "after kill\n");
}

} // namespace

TEST_F(ScoringFolder, AHeaderIsWrittenOnceAndAFileOfAnotherFormIsLeftAlone) {
    const std::string header = "\"score\",\"file\"\n";
    std::string reason;
    EXPECT_TRUE(
        appendScoreLinesWithHeader(lockName.c_str(), 5000, file.c_str(), header, {"\"1\",\"a\"\n"}, reason))
        << reason;
    // The second call finds the header in place and adds only its line.
    EXPECT_TRUE(
        appendScoreLinesWithHeader(lockName.c_str(), 5000, file.c_str(), header, {"\"0.5\",\"b\"\n"}, reason))
        << reason;
    EXPECT_EQ(readAll(file), header + "\"1\",\"a\"\n\"0.5\",\"b\"\n");
    // An empty file gets the header too; one of the plain form is refused, unchanged.
    const fs::path empty = folder / "empty.csv";
    // The braces matter: with parentheses the statement would declare a new stream named empty and
    // not create the file.
    std::ofstream{empty};
    EXPECT_TRUE(
        appendScoreLinesWithHeader(lockName.c_str(), 5000, empty.c_str(), header, {"\"1\",\"a\"\n"}, reason));
    EXPECT_EQ(readAll(empty), header + "\"1\",\"a\"\n");
    const fs::path plain = folder / "plain.csv";
    std::ofstream(plain) << "0.5,run1,a.wav\n";
    // Lines without the header mark the file as one of another form. It is refused as it stands,
    // since appending would mix two layouts in one file.
    EXPECT_FALSE(
        appendScoreLinesWithHeader(lockName.c_str(), 5000, plain.c_str(), header, {"\"1\",\"a\"\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file holds lines of another form (" + plain.string() + ")");
    EXPECT_EQ(readAll(plain), "0.5,run1,a.wav\n");
}
