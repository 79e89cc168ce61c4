// Play runs at another speed or pitch than the song's, with the scripted backend as the
// sound card, pumped by the test: the heard frame stays a frame of the file in the song's
// own time, a seek starts there, the blocks analysed and their results are those of a run
// at the song's speed, and the sound lasts as long as the speed says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/result_sink.h"
#include "run/run_options.h"
#include "support/scripted_backend.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;

constexpr int32_t rate = 44100;
constexpr uint32_t pumpFrames = 1024;

// What a run's results say: where each block is, its chord and key.
struct Seen {
    uint32_t position = 0;
    int32_t root = -1;
    int32_t mask = 0;
    int32_t key = -1;
    bool operator==(const Seen&) const = default;
};

class ResultLog final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override {
        std::lock_guard<std::mutex> guard(lock);
        const ChordValue chord = result.detectedChord();
        seen.push_back(Seen{result.position.u.sample, chord.root, chord.mask, result.key});
    }
    std::vector<Seen> results() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

private:
    std::mutex lock;
    std::vector<Seen> seen;
};

class PlayStretchTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("tonalyx-stretch-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (thread.joinable())
            thread.join();
        run.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // C major then A minor, seconds long, in one or two channels.
    fs::path song(double seconds, uint16_t channels) {
        wavtest::Signal first = wavtest::chord(rate, {60, 64, 67}, seconds / 2);
        wavtest::append(first, wavtest::chord(rate, {57, 60, 64}, seconds / 2));
        const fs::path path = folder / "song.wav";
        EXPECT_TRUE(wavtest::writeWav(
            path, channels == 1 ? wavtest::toSamples(first, 16) : wavtest::toStereo(first, first, 16),
            channels, rate, 16));
        return path;
    }

    void start(const fs::path& file, int32_t speed, int32_t pitch) {
        RunOptions* parsed = nullptr;
        ASSERT_EQ(parseRunOptions({"-p", file.string(), "-n", "-rb"}, parsed), 0);
        options.reset(parsed);
        options->speedPercent = speed;
        options->pitchSemitones = pitch;
        log = std::make_unique<ResultLog>();
        lastPlayed = 0;
        run = std::make_unique<AnalysisRun>(*options, session);
        run->addSink(*log);
        thread = std::thread([this] { run->runAndCapture(); });
    }

    // Frames the device took from its buffers so far; the device may close meanwhile.
    int64_t played() {
        const int64_t frames = run->player().deviceFrames();
        if (frames >= 0)
            lastPlayed = frames;
        return lastPlayed;
    }

    // Pumps until the run ends; calls check after every pump once sound plays.
    template <typename Check> void pumpToTheEnd(Check check) {
        for (int i = 0; i < 5000 && !backend.streamOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int i = 0; i < 100000 && backend.streamOpen(); ++i) {
            backend.pump(pumpFrames);
            // The play loop refills the buffers the pump gave back.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            if (played() > 0)
                check();
        }
        thread.join();
    }

    ScriptedBackend backend;
    fs::path folder;
    SessionState session;
    std::unique_ptr<RunOptions> options;
    std::unique_ptr<ResultLog> log;
    std::unique_ptr<AnalysisRun> run;
    std::thread thread;
    int64_t lastPlayed = 0;
};

} // namespace

TEST_F(PlayStretchTest, TheHeardFrameIsInTheSongsTimeAndTheSoundLastsAsTheSpeedSays) {
    const struct {
        int32_t speed;
        int32_t pitch;
        uint16_t channels;
    } cases[] = {{50, 0, 2}, {75, -3, 2}, {150, 2, 1}, {100, 5, 2}};
    const double seconds = 3.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.speed << " % " << c.pitch << " semitones, " << c.channels << " ch");
        start(song(seconds, c.channels), c.speed, c.pitch);
        const double speed = c.speed / 100.0;
        int64_t worst = 0;
        int64_t last = -1;
        bool backwards = false;
        int64_t longest = 0;
        pumpToTheEnd([&] {
            const int64_t heard = run->player().soundingFrame();
            const auto expected = static_cast<int64_t>(static_cast<double>(played()) * speed);
            // The drain stops the count before the last buffers have played, as it does at
            // the song's own speed: the last half second is not looked at.
            if (expected < (seconds - 0.5) * rate)
                worst = std::max<int64_t>(worst, std::llabs(heard - expected));
            // A part's rounding may move it by a frame, no more.
            backwards = backwards || heard < last - 1;
            last = heard;
            longest = std::max(longest, played());
        });
        EXPECT_EQ(options->errorText, "");
        // Within a few milliseconds of the stretcher's own alignment.
        EXPECT_LT(worst, rate / 50) << "frames off";
        EXPECT_FALSE(backwards);
        // The sound: the song's length over the speed, with the stretcher's tail and the last
        // buffer's padding after it.
        const double heardSeconds = static_cast<double>(longest) / rate;
        EXPECT_NEAR(heardSeconds, seconds / speed + 0.1, seconds / speed * 0.02 + 0.15);
        run.reset();
    }
}

TEST_F(PlayStretchTest, TheResultsAreThoseOfTheSongsOwnSpeed) {
    const fs::path file = song(3.0, 2);
    start(file, 100, 0);
    pumpToTheEnd([] {});
    const std::vector<Seen> own = log->results();
    run.reset();
    start(file, 60, 3);
    pumpToTheEnd([] {});
    EXPECT_EQ(options->errorText, "");
    ASSERT_EQ(own.size(), 9u); // 3 s in blocks of 16384 frames
    EXPECT_EQ(log->results(), own);
    EXPECT_EQ(own.front().root, 0);
    EXPECT_EQ(own.back().root, 9);
}

TEST_F(PlayStretchTest, ASeekPlaysOnFromItsFrameInTheSongsTime) {
    start(song(4.0, 2), 75, 0);
    const int64_t target = 2 * rate;
    bool asked = false;
    int64_t worst = 0;
    int64_t checked = 0;
    pumpToTheEnd([&] {
        WavePlayer& player = run->player();
        if (!asked && played() > rate / 2) {
            player.requestSeek(target);
            asked = true;
        } else if (asked && player.seeksDone() == player.seeksRequested()) {
            const int64_t heard = player.soundingFrame();
            const auto expected = target + static_cast<int64_t>(static_cast<double>(played()) * 0.75);
            if (played() > 0 && expected < 3.5 * rate) {
                worst = std::max<int64_t>(worst, std::llabs(heard - expected));
                ++checked;
            }
        }
    });
    EXPECT_EQ(options->errorText, "");
    EXPECT_GT(checked, 20);
    EXPECT_LT(worst, rate / 50) << "frames off";
    // The blocks after the seek start at its frame.
    bool fromTarget = false;
    for (const Seen& seen : log->results())
        fromTarget = fromTarget || seen.position == target;
    EXPECT_TRUE(fromTarget);
}
