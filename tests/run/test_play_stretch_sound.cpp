// tonalyx-cli -p at another speed or pitch through the real PulseAudio server: each case
// plays a sine into a null sink of its own while parec records the sink's monitor, and
// the recording's frames are counted (not the wall clock): slowed down or sped up, the
// sound lasts the song's length over the speed, its pitch stays or moves by the semitones
// asked for. At the song's own speed and pitch the stretcher is not even loaded and the
// file goes out sample for sample.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "support/child_process.h"
#include "support/counting_sound.h"
#include "support/sounding_part.h"

namespace {

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;
using soundtest::Child;
using soundtest::readFile;
using soundtest::Sounding;
using soundtest::soundingPart;

constexpr int rate = 44100;
const std::string cli = TONALYX_BINARY_DIR "/cli/tonalyx-cli";

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class StretchOnTheSoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("tonalyx-stretch-sound-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        sink.emplace("tonalyx_stretch_" + std::to_string(::getpid()));
        ASSERT_TRUE(sink->loaded()) << "no PulseAudio server (scripts/sound-server.sh starts one)";
    }
    void TearDown() override {
        sink.reset();
        std::error_code ignored;
        if (!HasFailure())
            fs::remove_all(folder, ignored);
    }

    fs::path sine(double seconds) {
        const fs::path path = folder / "sine.wav";
        const wavtest::Signal tone = wavtest::sine(rate, 440.0, seconds, 0.3);
        EXPECT_TRUE(wavtest::writeWav(path, wavtest::toStereo(tone, tone, 16), 2, rate, 16));
        return path;
    }

    // Plays the file with the extra options while the monitor is recorded; the run's
    // standard error (with the loader's list of the libraries it loaded) in err.
    std::vector<int16_t> playRecorded(const fs::path& wav, const std::vector<std::string>& extra,
                                      std::string& err) {
        const fs::path raw = folder / "recorded.raw";
        Child recorder({"/usr/bin/parec", "-d", sink->monitor(), "--format=s16le", "--rate=44100",
                        "--channels=2", "--raw", "--latency-msec=20"},
                       {}, raw, folder / "parec.err");
        EXPECT_TRUE(recorder.started());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::vector<std::string> args{cli, "-p", wav.string(), "-n", "-rb"};
        args.insert(args.end(), extra.begin(), extra.end());
        Child play(args, {"PULSE_SINK=" + sink->name, "LD_DEBUG=files"}, folder / "out.txt",
                   folder / "err.txt");
        EXPECT_TRUE(play.started());
        EXPECT_EQ(play.wait(120), 0) << readFile(folder / "err.txt").substr(0, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        recorder.signal(SIGINT);
        recorder.wait(10);
        err = readFile(folder / "err.txt");
        return samplesOf(readFile(raw));
    }

    fs::path folder;
    std::optional<soundtest::NullSink> sink;
};

} // namespace

TEST_F(StretchOnTheSoundServer, TheSoundLastsTheSongOverTheSpeedAtThePitchAskedFor) {
    const struct {
        int speed;
        int pitch;
    } cases[] = {{50, 0}, {150, -3}, {100, 2}};
    const double seconds = 10.0;
    const fs::path wav = sine(seconds);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " %, " << c.pitch << " semitones");
        std::string err;
        const std::vector<int16_t> recorded =
            playRecorded(wav, {"--speed", std::to_string(c.speed), "--pitch", std::to_string(c.pitch)}, err);
        const Sounding part = soundingPart(recorded);
        const double heard = static_cast<double>(part.frames) / rate;
        const double expected = seconds * 100.0 / c.speed;
        EXPECT_NEAR(heard, expected, expected * 0.02) << "seconds of sound";
        const double frequency = soundtest::frequencyOf(recorded, part, rate);
        const double cents = 1200.0 * std::log2(frequency / (440.0 * std::exp2(c.pitch / 12.0)));
        EXPECT_LT(std::abs(cents), 5.0) << frequency << " Hz";
        std::printf("%d %% %+d semitones: %.4f s of sound (%.4f expected), %.3f Hz, %.3f cents off\n",
                    c.speed, c.pitch, heard, expected, frequency, cents);
        EXPECT_NE(err.find("libtonalyx-stretch.so"), std::string::npos)
            << "the stretch module was not loaded";
    }
}

TEST_F(StretchOnTheSoundServer, AtTheSongsOwnSpeedAndPitchTheFileGoesOutAsItIs) {
    const fs::path wav = sine(3.0);
    std::string err;
    const std::vector<int16_t> recorded = playRecorded(wav, {"--speed", "100", "--pitch", "0"}, err);
    EXPECT_EQ(err.find("libtonalyx-stretch.so"), std::string::npos) << "the stretch module was loaded";
    EXPECT_EQ(err.find("librubberband"), std::string::npos);
    // Sample for sample: the file's data from where its first sample lies in the recording.
    const wavtest::Signal tone = wavtest::sine(rate, 440.0, 3.0, 0.3);
    const std::vector<int32_t> file = wavtest::toStereo(tone, tone, 16);
    size_t start = 0;
    while (start < recorded.size() && recorded[start] == 0)
        ++start;
    // The sine starts at 0: the first sample that is not is the file's second frame.
    ASSERT_GE(start, 2u);
    start -= 2;
    ASSERT_GE(recorded.size(), start + file.size());
    size_t different = 0;
    for (size_t i = 0; i < file.size(); ++i)
        different += recorded[start + i] != file[i];
    EXPECT_EQ(different, 0u);
}
