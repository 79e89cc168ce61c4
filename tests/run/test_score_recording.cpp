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
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScoringFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tonalyx-scores-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "scores.csv";
        lockName = "TonalyxTest\\Scores-" + std::to_string(getpid());
    }
    void TearDown() override {
        fs::remove_all(folder);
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
    EXPECT_TRUE(o.recordScores({"0.5,,song.wav\n"}, reason));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ScoringFolder, EmptyListWritesNothing) {
    RunOptions o;
    o.experimentId = "E1";
    o.scoringFile = file.string();
    std::string reason;
    EXPECT_TRUE(o.recordScores({}, reason));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ScoringFolder, EmptyScoringFileSendsTheLineToStandardOutput) {
    RunOptions o;
    o.experimentId = "E%d";
    o.scoringFile = "";
    std::string reason;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(o.recordScores({"0.25,E%d,100%.wav\n"}, reason));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.25,E%d,100%.wav\n");
}

TEST_F(ScoringFolder, TwoRunsAppendTwoLinesUnchanged) {
    std::ofstream(file) << "earlier,line,kept.wav\n";
    RunOptions o;
    o.experimentId = "run%s";
    o.scoringFile = file.string();
    std::string reason;
    EXPECT_TRUE(o.recordScores({"0.5,run%s,a%n.wav\n"}, reason));
    EXPECT_TRUE(o.recordScores({"1,run%s,b.wav\n"}, reason));
    EXPECT_EQ(readAll(file), "earlier,line,kept.wav\n0.5,run%s,a%n.wav\n1,run%s,b.wav\n");
}

TEST_F(ScoringFolder, Failures) {
    std::string reason;
    EXPECT_FALSE(writeScoringFile(nullptr, {"x\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: invalid path");
    reason.clear();
    EXPECT_TRUE(writeScoringFile((folder / "never.csv").c_str(), {}, reason));
    EXPECT_FALSE(fs::exists(folder / "never.csv"));
    // An empty name is a path all the same: nothing to write succeeds, a line cannot be appended.
    EXPECT_TRUE(writeScoringFile("", {}, reason));
    EXPECT_FALSE(writeScoringFile("", {"x\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure");

    RunOptions o;
    o.experimentId = "E1";
    o.scoringFile = (folder / "missing" / "scores.csv").string();
    EXPECT_FALSE(o.recordScores({"0.5,E1,a.wav\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure");
    o.scoringFile = folder.string(); // a folder cannot be appended to
    EXPECT_FALSE(o.recordScores({"0.5,E1,a.wav\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file open failure");
}

TEST_F(ScoringFolder, FullDeviceIsAFailureNotASuccess) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string reason;
    EXPECT_FALSE(writeScoringFile("/dev/full", {"0.5,E1,a.wav\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file write failure");
}

TEST_F(ScoringFolder, WriterWaitsForTheHolder) {
    NamedMutex holder;
    ASSERT_TRUE(holder.create(lockName));
    ASSERT_TRUE(holder.wait(0));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(file, std::ios::app) << "holder\n";
        holder.release();
    });
    std::string reason;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(writeScoringFileUnder(lockName.c_str(), 5000, file.c_str(), {"writer\n"}, reason));
    auto took = std::chrono::steady_clock::now() - start;
    releaser.join();
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_EQ(readAll(file), "holder\nwriter\n");
}

TEST_F(ScoringFolder, WriterGivesUpAfterTheLimit) {
    NamedMutex holder;
    ASSERT_TRUE(holder.create(lockName));
    ASSERT_TRUE(holder.wait(0));
    std::string reason;
    EXPECT_FALSE(writeScoringFileUnder(lockName.c_str(), 200, file.c_str(), {"writer\n"}, reason));
    EXPECT_EQ(reason, "WriteScoringFile: scoring file lock not obtained within 200 ms");
    EXPECT_FALSE(fs::exists(file));
    holder.release();
}

TEST_F(ScoringFolder, KilledHolderDoesNotBlockTheWriter) {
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
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(readAll(file), "after kill\n");
}

} // namespace
