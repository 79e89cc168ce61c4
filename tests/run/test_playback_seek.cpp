// Seeks, loops and the sounding position of a desktop play run, heard through a real
// PulseAudio server: the run plays into a null sink of its own whose monitor parec
// records. The file's frames count themselves (left: frame mod 32768, right: frame /
// 32768, counted from 1), so the recording says exactly which frame of the file went out when.
// Also the song scan that a play run starts beside itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "run/chord_timeline.h"
#include "run/playback_session.h"
#include "run/run_options.h"
#include "support/beat_pieces.h"
#include "support/counting_sound.h"

extern char** environ;

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t rate = 44100;

std::unique_ptr<RunOptions> playOptions(const fs::path& wav) {
    RunOptions* parsed = nullptr;
    EXPECT_EQ(parseRunOptions({"-p", wav.string(), "-n", "-rb"}, parsed), 0);
    return std::unique_ptr<RunOptions>(parsed);
}

class PlaybackSeek : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fs::temp_directory_path() / ("tonalyx-seek-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        sink =
            std::make_unique<soundtest::NullSink>("tonalyx_seek_" + std::to_string(::getpid()) + "_" + name);
        ASSERT_TRUE(sink->loaded()) << "no PulseAudio server (scripts/sound-server.sh starts one)";
        ::setenv("PULSE_SINK", sink->name.c_str(), 1);
    }
    void TearDown() override {
        stopRecording();
        ::unsetenv("PULSE_SINK");
        sink.reset();
        if (!HasFailure())
            fs::remove_all(folder);
    }

    fs::path countingFile(double seconds) {
        const fs::path path = folder / "counting.wav";
        EXPECT_TRUE(soundtest::writeCountingWav(path, rate, seconds));
        return path;
    }

    void startRecording() {
        const fs::path out = folder / "recorded.raw";
        const std::string device = sink->monitor();
        std::vector<std::string> args{"/usr/bin/parec", "-d",           device,  "--format=s16le",
                                      "--rate=44100",   "--channels=2", "--raw", "--latency-msec=20",
                                      out.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&recorder, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<int64_t> stopRecording() {
        if (recorder <= 0)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(recorder, SIGINT);
        int status = 0;
        ::waitpid(recorder, &status, 0);
        recorder = -1;
        std::ifstream in(folder / "recorded.raw", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return soundtest::countedFrames(bytes.str());
    }

    // Waits until the run's sound has reached at least the frame.
    static bool heardUpTo(PlaybackSession& session, int64_t frame, double seconds = 20.0) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (session.soundingFrame() >= frame)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    fs::path folder;
    std::unique_ptr<soundtest::NullSink> sink;
    pid_t recorder = -1;
};

TEST_F(PlaybackSeek, ASeekIsHeardAtOnceAndTheSoundingFrameFollowsIt) {
    const fs::path wav = countingFile(20.0);
    startRecording();
    PlaybackSession session(playOptions(wav), nullptr, "counting");
    session.start();
    ASSERT_TRUE(heardUpTo(session, 2 * rate));
    const int64_t before = session.soundingFrame();
    const int64_t target = 12 * rate;
    session.seek(target);
    // Straight away the window is told the new place, never the old one.
    EXPECT_GE(session.soundingFrame(), target);
    ASSERT_TRUE(heardUpTo(session, target + rate));
    EXPECT_LT(session.soundingFrame(), target + 2 * rate);
    session.requestStop();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.errorText(), "");

    const std::vector<int64_t> heard = stopRecording();
    size_t nonSilent = 0;
    for (int64_t f : heard)
        nonSilent += f >= 0;
    ASSERT_GT(nonSilent, 0u) << heard.size() << " frames recorded, all silent";
    // Where the target first went out, and the last frame of the old place before it.
    size_t atTarget = 0;
    while (atTarget < heard.size() && heard[atTarget] != target)
        ++atTarget;
    ASSERT_LT(atTarget, heard.size()) << "the target frame was never played";
    size_t lastOld = atTarget;
    while (lastOld > 0 && heard[lastOld - 1] < 0)
        --lastOld;
    ASSERT_GT(lastOld, 0u) << "nothing of the old place was heard";
    const int64_t oldFrame = heard[lastOld - 1];
    // The old place played on after the request by at most what was queued, and not
    // into the file's next seconds: the queued sound was dropped, not played out.
    EXPECT_GE(oldFrame, before - rate / 2);
    EXPECT_LT(oldFrame, before + rate) << "the queued blocks played out";
    // The recording's index of the moment of the request, from the frame heard then.
    const double atRequest = static_cast<double>(lastOld - 1) - static_cast<double>(oldFrame - before);
    std::printf("seek heard after %.3f s\n", (static_cast<double>(atTarget) - atRequest) / rate);
    // From the target on the file plays on frame by frame.
    for (size_t i = atTarget; i < atTarget + static_cast<size_t>(rate) && i < heard.size(); ++i)
        ASSERT_EQ(heard[i], target + static_cast<int64_t>(i - atTarget)) << i;
}

// The improved mode reads blocks of its own length (at 22.05 kHz half the default's) and
// counts its hops itself: after a seek it starts afresh there, and its results are placed
// where the blocks were read, not where the count before the seek would put them.
TEST_F(PlaybackSeek, TheImprovedModeRestartsAtTheSeekTarget) {
    constexpr int32_t lowRate = 22050;
    const fs::path wav = folder / "counting-22050.wav";
    ASSERT_TRUE(soundtest::writeCountingWav(wav, lowRate, 20.0));
    std::unique_ptr<RunOptions> options = playOptions(wav);
    options->improvedMode = true;
    PlaybackSession session(std::move(options), nullptr, "counting");
    session.start();
    ASSERT_TRUE(heardUpTo(session, 2 * lowRate));
    const int64_t target = 12 * lowRate;
    session.seek(target);
    ASSERT_TRUE(heardUpTo(session, target + 2 * lowRate));
    const std::vector<std::unique_ptr<DetectionResult>> results = session.takeResults();
    session.requestStop();
    ASSERT_TRUE(session.waitForEnd());
    EXPECT_EQ(session.errorText(), "");
    ASSERT_FALSE(results.empty());
    for (const auto& result : results) {
        EXPECT_EQ(result->sampleRate, lowRate);
        EXPECT_GE(static_cast<int64_t>(result->position.u.sample), target);
        EXPECT_LT(static_cast<int64_t>(result->position.u.sample), target + 4 * lowRate);
    }
}

TEST_F(PlaybackSeek, ALoopRepeatsTheSameFramesWithoutAGapUntilCleared) {
    const fs::path wav = countingFile(30.0);
    startRecording();
    PlaybackSession session(playOptions(wav), nullptr, "counting");
    session.start();
    ASSERT_TRUE(heardUpTo(session, rate / 2));
    // A loop not on a block boundary, shorter than a block: 0.3 s from 5.1 s on.
    const int64_t start = 5 * rate + rate / 10;
    const int64_t end = start + 3 * rate / 10;
    session.setLoop(start, end);
    session.seek(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int64_t sounding = session.soundingFrame();
    EXPECT_GE(sounding, start);
    EXPECT_LT(sounding, end);
    session.setLoop(0, 0);
    ASSERT_TRUE(heardUpTo(session, end + rate));
    session.requestStop();
    ASSERT_TRUE(session.waitForEnd());
    const std::vector<int64_t> heard = stopRecording();

    size_t first = 0;
    while (first < heard.size() && heard[first] != start)
        ++first;
    ASSERT_LT(first, heard.size());
    // Every frame after the loop's start is the one after the previous frame, or the
    // loop's start right after its last frame: no gap, no stray frame.
    int wraps = 0;
    size_t i = first + 1;
    for (; i < heard.size() && heard[i] != -1; ++i) {
        if (heard[i] == start && heard[i - 1] == end - 1) {
            ++wraps;
            continue;
        }
        ASSERT_EQ(heard[i], heard[i - 1] + 1) << "at recorded frame " << i;
    }
    EXPECT_GE(wraps, 5);
    // Cleared, the file plays on past the loop's end.
    EXPECT_GT(heard[i - 1], end + rate / 2);
}

TEST_F(PlaybackSeek, ThePlayRunScansTheWholeSongBesideItselfIntoChordSegments) {
    // C major, then A minor, then F major, 3 s each.
    wavtest::Signal song = wavtest::chord(rate, {48, 60, 64, 67}, 3.0);
    wavtest::append(song, wavtest::chord(rate, {45, 57, 60, 64}, 3.0));
    wavtest::append(song, wavtest::chord(rate, {41, 57, 60, 65}, 3.0));
    const fs::path wav = folder / "song.wav";
    ASSERT_TRUE(wavtest::writeWav(wav, wavtest::toSamples(song, 16), 1, rate, 16));

    PlaybackSession session(playOptions(wav), nullptr, "song");
    const auto started = Clock::now();
    session.start();
    std::shared_ptr<const SongScanResult> scan;
    while (!(scan = session.songChords()) && Clock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(scan);
    // Long before the song has played.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(scan->errorText, "");
    const SongChords& chords = scan->chords;
    EXPECT_EQ(chords.frames, 9 * rate);
    ASSERT_FALSE(chords.segments.empty());
    EXPECT_EQ(chords.segments.front().start, 0);
    EXPECT_EQ(chords.segments.back().end, chords.frames);
    for (size_t i = 1; i < chords.segments.size(); ++i)
        EXPECT_EQ(chords.segments[i].start, chords.segments[i - 1].end);
    // The chord in the middle of each third.
    const auto chordAt = [&](double seconds) {
        const int32_t index = segmentIndexAt(chords, static_cast<int64_t>(seconds * rate));
        return index < 0 ? std::string("?")
                         : chordName(chords.segments[static_cast<size_t>(index)].chord, false);
    };
    EXPECT_EQ(chordAt(1.5), "C");
    EXPECT_EQ(chordAt(4.5), "Am");
    EXPECT_EQ(chordAt(7.5), "F");
    // The .lab text of the same stretches.
    EXPECT_NE(scan->lab.find(" C:maj\n"), std::string::npos) << scan->lab;
    EXPECT_NE(scan->lab.find(" A:min\n"), std::string::npos) << scan->lab;
    session.requestStop();
    EXPECT_TRUE(session.waitForEnd());
}

// The song scan also finds the song's beats and bars, which the chart by bars, the
// timeline's ticks and the loop's snap to bars read.
TEST_F(PlaybackSeek, TheSongScanFindsTheSongsBeats) {
    const beattest::BeatPiece piece = beattest::clickPiece(rate, 120, 4, 8);
    const fs::path wav = folder / "clicks.wav";
    ASSERT_TRUE(wavtest::writeWav(wav, wavtest::toSamples(piece.signal, 16), 1, rate, 16));

    PlaybackSession session(playOptions(wav), nullptr, "clicks");
    const auto started = Clock::now();
    session.start();
    // The chords come first, then the same with the beats.
    std::shared_ptr<const SongScanResult> scan;
    while (!((scan = session.songChords()) && !scan->beats.empty()) &&
           Clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->errorText, "");
    EXPECT_FALSE(scan->chords.segments.empty());
    ASSERT_GE(scan->beats.size(), 24U);
    size_t near = 0;
    for (const Beat& beat : scan->beats)
        for (double expected : piece.beats)
            if (std::abs(beat.seconds - expected) <= 0.07) {
                ++near;
                break;
            }
    EXPECT_GE(near, scan->beats.size() - 2);
    EXPECT_NE(
        std::count_if(scan->beats.begin(), scan->beats.end(), [](const Beat& b) { return b.beatInBar == 1; }),
        0);
    session.requestStop();
    EXPECT_TRUE(session.waitForEnd());
}

} // namespace
