// Play runs from the option vector to the closed device, with the scripted backend as
// a fast sound card: block counts, stop and pause, the device checks and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "audio/wave_writer.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "support/recording_sink.h"
#include "support/scripted_backend.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t blockFrames = 16384;
// A stereo 16-bit frame takes 4 bytes, so one block is 16384 * 4 = 65536 bytes. A mono block is
// half of that.
constexpr size_t stereoBlockBytes = blockFrames * 4;

// Polls every 2 ms until the condition holds or the time is up, and returns false on a timeout
// instead of failing, so callers wrap it in an assertion.
bool eventually(const std::function<bool()>& condition, int milliseconds = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, so that a condition that came true during the final sleep
    // still counts.
    return condition();
}

// Sample bytes that are never 0, so that what the card played can be told apart
// from the silence it plays while it waits.
wavtest::Bytes audibleBytes(size_t count) {
    // The fixed seed gives the same bytes on every run, so a failed comparison can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(1, 255);
    wavtest::Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(byte(random));
    return bytes;
}

// Drops every zero byte, wherever it stands: the card's idle silence and a block's padding alike.
// The result equals the file's data because audibleBytes makes no zeros; with ordinary samples,
// real sound would be lost too.
wavtest::Bytes withoutSilence(const std::vector<uint8_t>& played) {
    wavtest::Bytes sound;
    for (uint8_t b : played)
        if (b != 0)
            sound.push_back(b);
    return sound;
}

// A test writes a wave file, passes it to makeRun, usually starts the backend's pump, and then
// runs the player either in place or on a second thread. What was published is read from the sink,
// what was played from the backend.
class PlayLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder =
            fs::temp_directory_path() / ("tonalyx-play-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The player goes before the folder that holds its wave file is removed.
        player.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // With declaredSize the data chunk's header can claim another length than the bytes that
    // follow it; without it the header is left to match the data.
    fs::path writeFile(const std::string& name, const wavtest::Bytes& data, uint16_t channels = 2,
                       std::optional<uint32_t> declaredSize = std::nullopt) {
        const fs::path path = folder / name;
        wavtest::Chunk chunk = wavtest::dataChunk(data);
        chunk.declaredSize = declaredSize;
        EXPECT_TRUE(
            wavtest::writeBytes(path, wavtest::riffFile({wavtest::fmtChunk(1, channels, 44100, 16), chunk})));
        return path;
    }

    // Parses "-p file -n -rb" plus the extra options and makes the run's player.
    void makeRun(const fs::path& file, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-p", file.string(), "-n", "-rb"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunOptions* parsed = nullptr;
        ASSERT_EQ(parseRunOptions(args, parsed), 0) << parsed->errorText;
        // A test may call makeRun several times. The old player was built on the old options and
        // sink, so it has to go before either is replaced.
        player.reset();
        options.reset(parsed);
        sink = std::make_unique<runtest::RecordingSink>();
        player = std::make_unique<AnalysisRun>(*options, session);
        player->addSink(*sink);
    }

    // The thread works on the fixture's player, so a test joins it before it checks the final
    // state or lets the fixture be torn down.
    std::thread runInBackground() {
        return std::thread([this] { player->runAndCapture(); });
    }

    size_t published() { return sink->count(); }
    std::vector<uint32_t> publishedPositions() { return sink->positions(); }

    // Positions count frames, not bytes: blockStarts(3) gives 0, 16384, 32768, whatever the number
    // of channels.
    static std::vector<uint32_t> blockStarts(uint32_t count) {
        std::vector<uint32_t> starts;
        for (uint32_t i = 0; i < count; ++i)
            starts.push_back(i * blockFrames);
        return starts;
    }

    // Members are destroyed in reverse order: the player, declared last, goes first, while the
    // sink, options, session and backend still exist.
    ScriptedBackend backend;
    fs::path folder;
    SessionState session;
    std::unique_ptr<RunOptions> options;
    std::unique_ptr<runtest::RecordingSink> sink;
    std::unique_ptr<AnalysisRun> player;
};

TEST_F(PlayLoopTest, AnExactNumberOfBlocksPlaysNoExtraBlock) {
    const wavtest::Bytes data = audibleBytes(3 * stereoBlockBytes);
    makeRun(writeFile("exact.wav", data));
    // The pump moves 4096 frames every 0.5 ms, so a block of 16384 frames is played in four steps,
    // about 2 ms.
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 3);
    EXPECT_EQ(publishedPositions(), blockStarts(3));
    EXPECT_EQ(withoutSilence(backend.playedBytes()), data);
    EXPECT_EQ(player->player().state, deviceClosed);
    EXPECT_FALSE(backend.streamOpen());
}

TEST_F(PlayLoopTest, AFileShorterThanOneBlockPlaysOnePaddedBlock) {
    const wavtest::Bytes data = audibleBytes(1000 * 4);
    makeRun(writeFile("short.wav", data));
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 1);
    const std::vector<uint8_t> played = backend.playedBytes();
    EXPECT_EQ(withoutSilence(played), data);
    // The whole padded block went out: the data, then its zeros.
    const auto first = std::search(played.begin(), played.end(), data.begin(), data.end());
    ASSERT_NE(first, played.end());
    // The search skips the silence before the sound. From there at least 65536 bytes must follow,
    // the 4000 of the file and 61536 zeros; a run that sent out just the data could end sooner.
    EXPECT_GE(static_cast<size_t>(played.end() - first), stereoBlockBytes);
}

TEST_F(PlayLoopTest, AStopBeforeTheFirstBlockEndsWithoutFailure) {
    makeRun(writeFile("stop.wav", audibleBytes(2 * stereoBlockBytes)));
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    // The request comes before the run starts, so this also checks that starting does not clear
    // it.
    player->control().requestStop();
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 0);
    EXPECT_EQ(published(), 0u);
    EXPECT_TRUE(withoutSilence(backend.playedBytes()).empty());
    EXPECT_EQ(player->player().state, deviceClosed);
}

TEST_F(PlayLoopTest, PauseHoldsReadingAndResumeGoesOnWithTheNextBlock) {
    // Eight full blocks and 4000 bytes more make nine blocks, the last one padded.
    const wavtest::Bytes data = audibleBytes(8 * stereoBlockBytes + 4000);
    makeRun(writeFile("pause.wav", data));
    // A block plays in about 80 ms here.
    backend.startAutoPump(1024, std::chrono::milliseconds(5));
    std::thread run = runInBackground();
    ASSERT_TRUE(eventually([&] { return published() >= 5; }));
    player->control().togglePause();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t held = published();
    // The block in hand when the pause came may still be published, hence 6 and not 5.
    EXPECT_LE(held, 6u);
    // Longer than the queued sound lasts: the card runs dry, nothing fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(published(), held);
    const size_t playedWhilePaused = withoutSilence(backend.playedBytes()).size();
    // Everything published before the pause is played to its end. The product is exact because at
    // most six blocks are held and the first eight are full, without padding.
    EXPECT_EQ(playedWhilePaused, held * stereoBlockBytes);
    player->control().togglePause();
    run.join();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 9);
    EXPECT_EQ(publishedPositions(), blockStarts(9)); // no block skipped or repeated
    EXPECT_EQ(withoutSilence(backend.playedBytes()), data);
    EXPECT_FALSE(player->control().isPaused());
}

TEST_F(PlayLoopTest, AStopDuringAPauseEndsTheRunWithoutAnotherBlock) {
    // Twelve blocks are far more than are read before the pause, so the end of the file cannot be
    // what ends this run.
    makeRun(writeFile("pausestop.wav", audibleBytes(12 * stereoBlockBytes)));
    backend.startAutoPump(1024, std::chrono::milliseconds(5));
    std::thread run = runInBackground();
    ASSERT_TRUE(eventually([&] { return published() >= 5; }));
    player->control().togglePause();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const size_t held = published();
    const auto stopAt = Clock::now();
    player->control().requestStop();
    run.join();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopAt).count(), 2.0);
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(published(), held);
    // The stop must not let a held block through: the blocks done, published and played all stay
    // at the count taken during the pause.
    EXPECT_EQ(player->blocksDone(), static_cast<int32_t>(held));
    EXPECT_EQ(withoutSilence(backend.playedBytes()).size(), held * stereoBlockBytes);
}

TEST_F(PlayLoopTest, AStopDuringAWaitForAFreeBufferIsSeenAfterTheNextBlock) {
    // A recording run waits for a free buffer in 250 ms steps. A stop that comes while
    // the card holds every buffer is honoured after the next block, as after any block.
    makeRun(writeFile("late.wav", audibleBytes(12 * stereoBlockBytes)), {"-c"});
    // No pump runs yet, so no buffer comes free and reading halts once four blocks are queued.
    std::thread run = runInBackground();
    ASSERT_TRUE(eventually([&] { return published() >= 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(published(), 4u); // every buffer queued; the card has played nothing yet
    player->control().requestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // two waits run out
    EXPECT_EQ(published(), 4u);
    // The card now starts to play and frees a buffer. The waiting run takes its fifth block, then
    // sees the stop, and ends with 5 of the 12 blocks done.
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    run.join();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 5);
    EXPECT_EQ(publishedPositions(), blockStarts(5));
    EXPECT_EQ(withoutSilence(backend.playedBytes()).size(), 5 * stereoBlockBytes);
    EXPECT_EQ(player->player().state, deviceClosed);
}

TEST_F(PlayLoopTest, DeviceChecksRefuseWhatTheDeviceCannotDo) {
    struct Case {
        std::vector<ScriptedBackend::Device> devices;
        std::vector<std::string> extra;
        std::string error;
    };
    const std::string prefix = "\nDetector error: ";
    // -f2048 equals the first card's 0x0800 and passes. 3 shares a bit with 0x0001 and with
    // 0x0002, yet gets the message about the block format; it shares none with 0x0800 and is
    // reported as not available, as is the default 1024 (0x0400). Devices count from 0, so -d1
    // needs a second card.
    const std::vector<Case> cases = {
        {{{"card", 2, 0x0800}}, {"-f2048"}, ""},
        {{{"card", 2, 0x0001}}, {"-f3"}, prefix + "cannot prepare requested output block format\n"},
        {{{"card", 2, 0x0002}}, {"-f3"}, prefix + "cannot prepare requested output block format\n"},
        {{{"card", 2, 0x0800}}, {"-f3"}, prefix + "requested output format not available\n"},
        {{{"card", 2, 0x0800}}, {}, prefix + "requested output format not available\n"}, // 1024 by default
        {{{"card", 2, 0x0FFF}}, {"-fabc"}, prefix + "requested output format not available\n"},
        {{{"card", 2, 0x0FFF}}, {"-d1"}, prefix + "non-existent device requested\n"},
        {{{"a", 2, 0x0FFF}, {"b", 2, 0x0FFF}}, {"-d1"}, ""},
        {{},
         {},
         prefix + "no wave input devices (for the sound output): no sound output device answers (is a sound "
                  "server running?)\n"},
    };
    const fs::path file = writeFile("checks.wav", audibleBytes(1000));
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? std::string("(defaults)") : c.extra[0]);
        // The device list is set before the run is made, and the previous player is already gone,
        // so each case sees its own cards.
        backend.devices = c.devices;
        makeRun(file, c.extra);
        player->runAndCapture();
        EXPECT_EQ(options->errorText, c.error);
        // The 1000 bytes are 250 stereo frames, one padded block for a run that is let through; a
        // refused run must not get as far as a block.
        EXPECT_EQ(player->blocksDone(), c.error.empty() ? 1 : 0);
        player.reset();
    }
}

TEST_F(PlayLoopTest, AFileWithThreeChannelsFailsBeforeTheDeviceOpens) {
    // Three 16-bit channels take 6 bytes a frame, so the file holds 1000 whole frames and the
    // channel count is all that is wrong with it.
    const fs::path three = writeFile("three.wav", audibleBytes(6 * 1000), 3);
    makeRun(three);
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "MMException during WAV file reading: unexpected error (" + three.string() +
                                      ": 3 channels; the sound output plays mono and stereo only)");
    EXPECT_EQ(player->blocksDone(), 0);
    EXPECT_EQ(backend.openedFormat().channels, 0); // never opened
}

TEST_F(PlayLoopTest, AFileThatEndsEarlyFailsAfterTheQueuedSoundPlayed) {
    // The data chunk claims four blocks; the file holds two and a half.
    const wavtest::Bytes data = audibleBytes(2 * stereoBlockBytes + stereoBlockBytes / 2);
    const fs::path cut = writeFile("cut.wav", data, 2, static_cast<uint32_t>(4 * stereoBlockBytes));
    makeRun(cut);
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "\nDetector error: playback or scan failed (" + cut.string() +
                                      ": the file ends before the data its header declares)\n");
    const wavtest::Bytes played = withoutSilence(backend.playedBytes());
    // How many blocks came out is left open, but they must be whole ones. The size is asserted
    // first because the comparison below reads that many bytes from data.
    ASSERT_EQ(played.size(), static_cast<size_t>(player->blocksDone()) * stereoBlockBytes);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), data.begin()));
    EXPECT_EQ(player->player().state, deviceClosed);
}

TEST_F(PlayLoopTest, ADeviceThatCannotOpenGivesFileOpenFailure) {
    // Set before the run, so that its attempt to open the device meets this result; the error text
    // must then carry the matching reason.
    backend.openResult = mmAllocated;
    makeRun(writeFile("busy.wav", audibleBytes(1000)));
    player->runAndCapture();
    EXPECT_EQ(options->errorText,
              "MMException during WAV file reading: file open failure (device already allocated)");
}

TEST_F(PlayLoopTest, AMonoFilePlaysThroughAMonoStream) {
    // A mono block is 16384 * 2 = 32768 bytes, so the 300 bytes left over need a second, padded
    // block. Counted in stereo blocks the file would fill just one.
    const wavtest::Bytes data = audibleBytes(blockFrames * 2 + 300);
    makeRun(writeFile("mono.wav", data, 1));
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "");
    EXPECT_EQ(player->blocksDone(), 2);
    EXPECT_EQ(backend.openedFormat().channels, 1);
    EXPECT_EQ(withoutSilence(backend.playedBytes()), data);
}

TEST_F(PlayLoopTest, ARecordingRunWithoutATerminalLeavesNoMarkFile) {
    makeRun(writeFile("marks.wav", audibleBytes(2 * stereoBlockBytes)), {"-c"});
    backend.startAutoPump(4096, std::chrono::microseconds(500));
    player->runAndCapture();
    EXPECT_EQ(options->errorText, "");
    EXPECT_FALSE(player->chordMarks().isOpen()); // closed at the end of the loop
    // With a terminal on standard input the check is skipped, since the claim is about runs
    // without one. The mark file would stand beside the wave file, under the same name with .cho.
    if (::isatty(STDIN_FILENO) == 0) {
        EXPECT_FALSE(fs::exists(folder / "marks.cho"));
    }
}

} // namespace
