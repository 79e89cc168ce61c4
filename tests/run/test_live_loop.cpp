// The live block loop and the live run over a scripted capture device: blocks are the
// newest frames exactly, on a grid of hops; pause holds the analysis while the capture
// goes on; a reader that is behind skips stale blocks; a capture that stops ends the
// run with a clear text; a live run detects the chords of what it hears, opens the
// device at the device's own rate when 44100 Hz is refused, and refuses what needs a
// file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wave_in.h"
#include "audio/wave_writer.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/harte_label.h"
#include "run/live_loop.h"
#include "run/result_sink.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "support/scripted_capture.h"

namespace {

// Drives the live analysis on two levels: listenBlocks alone, reading a WaveIn fed with frames
// that carry their own numbers, and a whole AnalysisRun that hears synthesised chords. In the
// tests that deliver sound, the code under test runs on its own thread while the test thread feeds
// the ScriptedCapture, waiting on a counter or on the input's backlog rather than for a guessed
// time. The callback and the sink record what they are given under a mutex. A thread ends by a
// stop request or because the capture ends, and is joined before the recorded lists are read.
constexpr int32_t blockFrames = 4096;
constexpr int32_t hopFrames = 1024;

// The block alignment is channels times bytes per sample, 2 * 2 = 4, which is also the frame size
// that numberedFrames and frameNumber assume.
WaveFormat stereo16() {
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSec = 44100 * 4;
    return format;
}

// Frame i holds i in its two 16-bit samples (low and high half), so a block says
// exactly which frames it holds.
std::vector<uint8_t> numberedFrames(uint32_t from, uint32_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = from + i;
        // The number goes in with the machine's own byte order and frameNumber reads it back the
        // same way, so the comparison holds whichever half comes first.
        std::memcpy(bytes.data() + static_cast<size_t>(i) * 4, &n, 4);
    }
    return bytes;
}

uint32_t frameNumber(const uint8_t* block, size_t frame) {
    uint32_t n = 0;
    std::memcpy(&n, block + frame * 4, 4);
    return n;
}

// What the analysis was handed: each block's position, and whether it held exactly the
// frames from its position on.
struct SeenBlocks {
    std::mutex lock;
    std::vector<uint32_t> positions;
    bool allExact = true;
    // Atomic so that the test thread can poll it without the lock; positions and allExact are read
    // after the loop is joined.
    std::atomic<int32_t> count{0};

    // The callback keeps this object's address, so the object must outlive the loop that calls it.
    BlockAnalysis analysis() {
        return [this](const uint8_t* block, const MediaTime& position) {
            std::lock_guard<std::mutex> guard(lock);
            positions.push_back(position.u.sample);
            for (size_t f = 0; f < static_cast<size_t>(blockFrames); ++f)
                allExact = allExact && frameNumber(block, f) == position.u.sample + f;
            // Raised last, so a test that sees the count reach n knows that n positions are
            // stored.
            ++count;
        };
    }
};

bool waitUntil(const std::function<bool()>& done, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The input is already capturing when a test body begins, so a test can choose whether frames
// arrive before or after the loop starts.
class LiveLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(input.open(0, stereo16()), mmNoError);
        ASSERT_EQ(input.start(), mmNoError);
    }
    void start() {
        // The thread writes result, done and skipped without a lock, so they may be read only
        // after the join.
        loop = std::thread([this] {
            result = listenBlocks(input, blockFrames, hopFrames, control, seen.analysis(), done, skipped);
        });
    }
    // Delivers frames a hop at a time, each once the loop has taken what came before.
    void deliverPaced(uint32_t from, uint32_t count) {
        for (uint32_t at = 0; at < count; at += hopFrames) {
            const std::vector<uint8_t> bytes = numberedFrames(from + at, hopFrames);
            ASSERT_TRUE(backend.deliver(bytes.data(), hopFrames, 441));
            // An empty backlog keeps the loop from falling more than a hop behind, where it would
            // skip blocks. It shows that the frames were taken, not that their block was analysed,
            // so the tests also wait on seen.count.
            ASSERT_TRUE(waitUntil([this] { return input.waiting() == 0; }));
        }
    }
    void stop() {
        control.requestStop();
        loop.join();
    }
    // Also reached when a failed ASSERT leaves a test early; destroying a thread that is still
    // joinable would terminate the program.
    void TearDown() override {
        if (loop.joinable())
            stop();
    }

    ScriptedCapture backend;
    WaveIn input;
    RunControl control;
    SeenBlocks seen;
    std::thread loop;
    int32_t result = -99;
    int32_t done = 0;
    int32_t skipped = 0;
};

TEST_F(LiveLoopTest, EveryHopTheNewestBlockOfFramesIsAnalysed) {
    start();
    deliverPaced(0, 12 * hopFrames);
    // A block is four hops long, so twelve hops hold 12 - 4 + 1 = 9 whole blocks.
    ASSERT_TRUE(waitUntil([this] { return seen.count == 9; }));
    stop();
    EXPECT_EQ(result, 0);
    // No block before the first whole one; then one per hop, on the grid.
    std::vector<uint32_t> expected;
    for (uint32_t p = 0; p + blockFrames <= 12 * hopFrames; p += hopFrames)
        expected.push_back(p);
    EXPECT_EQ(seen.positions, expected);
    EXPECT_TRUE(seen.allExact);
    EXPECT_EQ(done, 9);
    EXPECT_EQ(skipped, 0);
}

TEST_F(LiveLoopTest, PauseHoldsTheAnalysisWhileTheCaptureGoesOn) {
    start();
    deliverPaced(0, 5 * hopFrames);
    // Five hops give the blocks at 0 and 1024; both must be done here, or the pause could hold
    // back the second.
    ASSERT_TRUE(waitUntil([this] { return seen.count == 2; }));
    control.togglePause();
    // deliverPaced needs the backlog to empty after each hop, so this also checks that a paused
    // loop goes on reading.
    deliverPaced(5 * hopFrames, 6 * hopFrames);
    EXPECT_EQ(seen.count, 2);
    control.togglePause();
    // Twelve hops have now arrived, so the newest block starts at hop 12 - 4 = 8; those at hops 2
    // to 7 are never analysed.
    deliverPaced(11 * hopFrames, hopFrames);
    ASSERT_TRUE(waitUntil([this] { return seen.count == 3; }));
    stop();
    // The first block after the pause is the sound of the moment, not where it paused.
    EXPECT_EQ(seen.positions, (std::vector<uint32_t>{0, 1024, 8 * 1024}));
    EXPECT_TRUE(seen.allExact);
    EXPECT_FALSE(control.isPaused());
}

TEST_F(LiveLoopTest, AReaderThatIsBehindSkipsStaleBlocks) {
    // Ten hops wait before the loop reads any: only the blocks it reaches with at most a
    // hop still waiting are analysed, the newest ones.
    const std::vector<uint8_t> bytes = numberedFrames(0, 10 * hopFrames);
    ASSERT_TRUE(backend.deliver(bytes.data(), 10 * hopFrames, 512));
    // Started after the delivery, so that the whole backlog is there at the loop's first read.
    start();
    ASSERT_TRUE(waitUntil([this] { return seen.count == 2; }));
    stop();
    EXPECT_EQ(seen.positions, (std::vector<uint32_t>{5 * 1024, 6 * 1024}));
    EXPECT_TRUE(seen.allExact);
    // Ten hops hold seven blocks. The block at hop 5 ends at hop 9 and leaves one hop waiting, so
    // it is analysed, as is the one at hop 6; those at hops 0 to 4 make the five skipped.
    EXPECT_EQ(skipped, 5);
}

TEST_F(LiveLoopTest, ACaptureThatEndsByItselfEndsTheLoop) {
    start();
    deliverPaced(0, 4 * hopFrames);
    // No stop is requested, so the join below returns only if the loop notices the end itself.
    backend.ended = true;
    loop.join();
    EXPECT_EQ(result, captureStalled);
    EXPECT_EQ(seen.count, 1);
}

TEST_F(LiveLoopTest, ACaptureThatFallsSilentEndsTheLoopAfterTheStallLimit) {
    // Read before the loop starts, so the measured time covers the whole wait. Only a lower bound
    // is checked, since a busy machine may take longer.
    const auto began = std::chrono::steady_clock::now();
    start();
    loop.join();
    EXPECT_EQ(result, captureStalled);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(waited, captureStallMs / 1000.0);
}

// The chord of each result, in order, with repeats folded.
class ChordSink final : public ResultSink {
public:
    void runStarted(const RunShape& shape) override { format = shape.format; }
    void blockAnalysed(const DetectionResult& result) override {
        std::lock_guard<std::mutex> guard(lock);
        positions.push_back(result.position.u.sample);
        const std::string label = harteLabel(result.detectedChord());
        // Only a change is kept: C:maj, C:maj, A:min gives two entries, while a chord that returns
        // later is listed again.
        if (chords.empty() || chords.back() != label)
            chords.push_back(label);
        ++count;
    }
    std::mutex lock;
    WaveFormat format{};
    std::vector<uint32_t> positions;
    std::vector<std::string> chords;
    std::atomic<int32_t> count{0};
};

class LiveRunTest : public ::testing::Test {
protected:
    // The parser hands back options even when it fails, with the error text in them. The run
    // reports its own errors in the same object, so it is kept for the test to read.
    void makeRun(std::vector<std::string> args) {
        RunOptions* parsed = nullptr;
        ASSERT_EQ(parseRunOptions(args, parsed), 0) << parsed->errorText;
        options.reset(parsed);
        run = std::make_unique<AnalysisRun>(*options, session);
        run->addSink(sink);
    }
    // Runs the live run until the sound has been delivered, in hops at the pace the run
    // takes them, then stops it; gives the error text.
    std::string listenTo(const std::vector<int32_t>& samples) {
        std::thread thread([this] { run->runAndCapture(); });
        // The channel count and rate are known only once the device is open, so the samples are
        // cut into frames after this wait.
        EXPECT_TRUE(waitUntil([this] { return backend.isRunning(); }));
        const WaveFormat format = backend.openedFormat();
        const uint32_t frameBytes = format.blockAlign;
        const wavtest::Bytes bytes = wavtest::pcmBytes(samples, 16);
        const uint32_t frames = static_cast<uint32_t>(bytes.size() / frameBytes);
        const uint32_t hop = 4096;
        for (uint32_t at = 0; at + hop <= frames; at += hop) {
            const int32_t before = sink.count;
            if (!backend.deliver(bytes.data() + static_cast<size_t>(at) * frameBytes, hop, 512))
                break;
            // The first three hops reach frame 12288 and fill no block of 16384, so waiting for a
            // result would time out; from the fourth on, each hop completes one.
            if (at + hop >= 16384) {
                EXPECT_TRUE(waitUntil([&] { return sink.count > before; }));
            }
        }
        run->control().requestStop();
        thread.join();
        return options->errorText;
    }

    ScriptedCapture backend;
    SessionState session;
    ChordSink sink;
    // Declared before run, as session and sink are, so that the run is destroyed before what it
    // uses.
    std::unique_ptr<RunOptions> options;
    std::unique_ptr<AnalysisRun> run;
};

TEST_F(LiveRunTest, DetectsTheChordsOfWhatItHearsOnAGridOfQuarterBlocks) {
    makeRun({"-l", "-n", "-rb"});
    wavtest::Signal sound = wavtest::chord(44100, {48, 60, 64, 67}, 3.0, 0.2);
    wavtest::append(sound, wavtest::chord(44100, {45, 57, 60, 64}, 3.0, 0.2));
    EXPECT_EQ(listenTo(wavtest::toStereo(sound, sound, 16)), "");
    EXPECT_EQ(backend.openedIndex, 0);
    EXPECT_EQ(sink.format.samplesPerSec, 44100u);
    EXPECT_EQ(sink.format.channels, 2);
    EXPECT_EQ(sink.chords, (std::vector<std::string>{"C:maj", "A:min"}));
    ASSERT_GE(sink.positions.size(), 20u);
    // Consecutive multiples of 4096 also show that no block was skipped or repeated.
    for (size_t i = 0; i < sink.positions.size(); ++i) {
        EXPECT_EQ(sink.positions[i], i * 4096) << i;
    }
    EXPECT_EQ(run->blocksDone(), static_cast<int32_t>(sink.positions.size()));
    EXPECT_EQ(backend.closes, 1);
}

TEST_F(LiveRunTest, ADeviceThatRefuses44100HzIsOpenedAtItsOwnRate) {
    backend.devices = {InputDeviceCaps{"default", 2, 44100}, InputDeviceCaps{"USB microphone", 1, 48000}};
    backend.refusedRates = {44100};
    makeRun({"-l", "-d1", "-n", "-rb"});
    // Made at the rate the run falls back to; samples made for 44100 Hz would sound about one and
    // a half semitones too high.
    const wavtest::Signal sound = wavtest::chord(48000, {48, 60, 64, 67}, 2.0, 0.2);
    EXPECT_EQ(listenTo(wavtest::toSamples(sound, 16)), "");
    EXPECT_EQ(backend.openedIndex, 1);
    EXPECT_EQ(sink.format.samplesPerSec, 48000u);
    EXPECT_EQ(sink.format.channels, 1);
    EXPECT_EQ(sink.chords, (std::vector<std::string>{"C:maj"}));
}

TEST_F(LiveRunTest, WhatALiveRunCannotDoEndsItWithAClearText) {
    struct Case {
        std::vector<std::string> args;
        std::function<void(ScriptedCapture&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"-l", "-d2", "-n"},
         {},
         "\nDetector error: non-existent input device requested (-d2; tonalyx-cli --list-devices lists the "
         "input devices)\n"},
        {{"-l", "-n"},
         [](ScriptedCapture& b) { b.devices.clear(); },
         "\nDetector error: no sound input devices: no sound input device answers (is a sound server "
         "running?)\n"},
        {{"-l", "-n"},
         [](ScriptedCapture& b) { b.openResult = mmAllocated; },
         "\nDetector error: unable to open input device 0 (scripted input): device already allocated\n"},
        {{"-l", "-s"},
         {},
         "\nDetector error: a live run analyses the sound as it comes: -x, -e, -s and -c need a wave file\n"},
        {{"-l", "-c"},
         {},
         "\nDetector error: a live run analyses the sound as it comes: -x, -e, -s and -c need a wave file\n"},
    };
    for (const Case& c : cases) {
        ScriptedCapture fresh;
        if (c.arrange)
            c.arrange(fresh);
        RunOptions* parsed = nullptr;
        // Parsing must succeed here: these errors are found by the run itself.
        ASSERT_EQ(parseRunOptions(c.args, parsed), 0);
        std::unique_ptr<RunOptions> own(parsed);
        AnalysisRun failing(*own, session);
        failing.runAndCapture();
        EXPECT_EQ(own->errorText, c.error) << c.args[1];
        // Holds both for a run that never opened the device and for one that opened and closed it.
        EXPECT_EQ(fresh.opens - fresh.closes, 0);
    }
}

TEST_F(LiveRunTest, ACaptureThatStopsEndsTheRunSayingWhichDevice) {
    makeRun({"-l", "-n", "-rb"});
    std::thread thread([this] { run->runAndCapture(); });
    ASSERT_TRUE(waitUntil([this] { return backend.isRunning(); }));
    backend.ended = true;
    thread.join();
    EXPECT_EQ(
        options->errorText,
        "\nDetector error: live input failed: input device 0 (scripted input) stopped delivering sound\n");
    EXPECT_EQ(backend.closes, 1);
}

TEST(LiveOptions, ALiveRunTakesNoWaveFileButItsParameterFolder) {
    RunOptions* parsed = nullptr;
    EXPECT_EQ(parseRunOptions({"-l", "-d1", "/tmp", "-rd"}, parsed), 0);
    std::unique_ptr<RunOptions> live(parsed);
    EXPECT_TRUE(live->liveInput);
    EXPECT_EQ(live->deviceIndex, 1);
    EXPECT_EQ(live->workFolder, "/tmp");
    EXPECT_EQ(live->paramSource, 0);
    EXPECT_TRUE(live->waveFile.empty());
    // The option comes once before and once after the file name, so the refusal may not depend on
    // their order.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-l", "-p", "song.wav"},
                                                 std::vector<std::string>{"-x", "song.wav", "-l"}}) {
        EXPECT_EQ(parseRunOptions(args, parsed), 3);
        std::unique_ptr<RunOptions> refused(parsed);
        EXPECT_EQ(
            refused->errorText,
            "\nDetector error: a live run (-l) analyses a sound input device: it takes no wave file and "
            "no /z\n");
    }
}

} // namespace
