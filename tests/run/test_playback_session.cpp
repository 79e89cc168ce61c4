// The playback session the detection window drives, with a real player on scan runs:
// the results it hands over (in order, the newest ten), the format and title of its
// snapshot, the thread's end notice, the failure text and the pause toggle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/playback_session.h"
#include "run/run_options.h"
#include "run/scan_fixture.h"

using namespace tonalyx;
using namespace scantest;

namespace {

class PlaybackSessionTest : public ScanFolder {
protected:
    static std::unique_ptr<RunOptions> parse(const std::vector<std::string>& args) {
        RunOptions* parsed = nullptr;
        EXPECT_EQ(parseRunOptions(args, parsed), 0) << (parsed ? parsed->errorText : "");
        return std::unique_ptr<RunOptions>(parsed);
    }

    static bool waitEnded(const PlaybackSession& session) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session.running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !session.running();
    }
};

TEST_F(PlaybackSessionTest, HandsOverTheNewestResultsInOrderWithTheRunsFormat) {
    // 14 and a half blocks, so 15 blocks: more than the run keeps.
    const fs::path wav = stereoWav("long.wav", steadyChord(44100, cMajor, 14.5 * blockFrames / 44100.0));
    std::atomic<int> endNotices{0};
    PlaybackSession session(parse({"-x", wav.string(), "-n", "-rb"}), nullptr, "long");
    EXPECT_TRUE(session.hasPlayer());
    EXPECT_FALSE(session.running());
    EXPECT_EQ(session.snapshot().format.samplesPerSec, 0u); // nothing taken yet

    session.start([&endNotices] { ++endNotices; });
    ASSERT_TRUE(waitEnded(session));
    EXPECT_EQ(session.errorText(), "");

    const std::vector<std::unique_ptr<DetectionResult>> results = session.takeResults();
    ASSERT_EQ(results.size(), 10u);
    // The newest ten, oldest first: the blocks 5 to 14, one block apart.
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i]->position.u.sample, (5 + i) * blockFrames) << i;
        if (i > 0) {
            EXPECT_NE(results[i]->sequenceNumber, results[i - 1]->sequenceNumber);
        }
    }
    EXPECT_TRUE(session.takeResults().empty()); // each result is handed over once

    const PlaybackSession::Snapshot snapshot = session.snapshot();
    EXPECT_EQ(snapshot.format.samplesPerSec, 44100u);
    EXPECT_EQ(snapshot.format.channels, 2u);
    EXPECT_EQ(snapshot.format.bitsPerSample, 16u);
    EXPECT_EQ(snapshot.title, "long");
    EXPECT_FALSE(snapshot.paused);

    EXPECT_TRUE(session.waitForEnd());
    // The notice is the thread's last act; it comes once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (endNotices == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(endNotices, 1);
}

// The window paces its results by the distance from one to the next: a block in the
// default mode, a hop in the improved mode (several results per block).
TEST_F(PlaybackSessionTest, TellsTheFramesFromOneResultToTheNextInEitherMode) {
    const fs::path wav = stereoWav("hops.wav", steadyChord(44100, cMajor, 6.0 * blockFrames / 44100.0));
    for (const bool improved : {false, true}) {
        std::unique_ptr<RunOptions> options = parse({"-x", wav.string(), "-n", "-rb"});
        options->improvedMode = improved;
        PlaybackSession session(std::move(options), nullptr, "hops");
        EXPECT_EQ(session.hopFrames(), 0) << "nothing taken yet";
        session.start();
        ASSERT_TRUE(waitEnded(session));
        ASSERT_EQ(session.errorText(), "");
        const std::vector<std::unique_ptr<DetectionResult>> results = session.takeResults();
        ASSERT_GE(results.size(), 2u) << improved;
        const int64_t hop = session.hopFrames();
        if (improved)
            EXPECT_LT(hop, blockFrames) << "several results per block";
        else
            EXPECT_EQ(hop, blockFrames);
        for (size_t i = 1; i < results.size(); ++i)
            EXPECT_EQ(int64_t{results[i]->position.u.sample} - int64_t{results[i - 1]->position.u.sample},
                      hop)
                << (improved ? "improved, result " : "default, result ") << i;
        EXPECT_TRUE(session.waitForEnd());
    }
}

TEST_F(PlaybackSessionTest, AFailedRunLeavesItsTextAndNoResults) {
    const std::string missing = file("missing.wav").string();
    PlaybackSession session(parse({"-x", missing, "-n", "-rb"}), nullptr, "missing");
    session.start();
    ASSERT_TRUE(waitEnded(session));
    EXPECT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.errorText(), "\nDetector error: unable to locate or read wave file (" + missing +
                                       "): No such file or directory\n");
    EXPECT_TRUE(session.takeResults().empty());
    EXPECT_EQ(session.snapshot().format.samplesPerSec, 0u);
}

TEST_F(PlaybackSessionTest, PauseTogglesAndShowsInTheSnapshot) {
    const fs::path wav = stereoWav("short.wav", steadyChord(44100, aMinor, 0.5));
    PlaybackSession session(parse({"-x", wav.string(), "-n", "-rb"}), nullptr, "short");
    EXPECT_FALSE(session.isPaused());
    session.togglePause();
    EXPECT_TRUE(session.isPaused());
    EXPECT_TRUE(session.snapshot().paused);
    session.togglePause();
    EXPECT_FALSE(session.isPaused());
    EXPECT_FALSE(session.snapshot().paused);
}

TEST_F(PlaybackSessionTest, WithoutOptionsThereIsNoPlayerAndTheThreadEndsAtOnce) {
    PlaybackSession session(nullptr, nullptr, "");
    EXPECT_FALSE(session.hasPlayer());
    session.start();
    ASSERT_TRUE(waitEnded(session));
    EXPECT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.errorText(), "");
    EXPECT_TRUE(session.takeResults().empty());
    session.togglePause();
    EXPECT_FALSE(session.isPaused());
}

} // namespace
