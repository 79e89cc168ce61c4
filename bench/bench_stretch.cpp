// The cost and the delay of playing at another speed or pitch, on the real sound server (a
// null sink of its own). Prints:
// - the CPU share of one core that tonalyx-cli -p takes on the demo song at 100 %, 75 % and
//   50 % of its speed and at 100 % two semitones up (user and system time of the run over its
//   wall time; at 100 % no stretcher is in the path);
// - the delay from a speed change to the change heard, on a train of clicks 1024 frames
//   apart recorded from the sink's monitor: the clicks' spacing in the recording says where
//   the new speed begins, and the frame of the song heard when the change was asked for
//   (the player's heard frame) says how much sound lay between;
// - the pitch error of a 440 Hz sine played at 50 % and at +3 semitones, measured in the
//   recording.
// Usage: bench_stretch [CLI]  (default: the build's tonalyx-cli).
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"
#include "tests/support/child_process.h"
#include "tests/support/sounding_part.h"
#include "tools/demo_song.h"

using namespace tonalyx;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rate = 44100;
constexpr int clickSpacing = 1024;

double cpuSecondsOfChildren() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<int16_t> readRaw(const fs::path& path) {
    const std::string bytes = soundtest::readFile(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A null sink of the bench's own, gone with the object.
class NullSink {
public:
    explicit NullSink(std::string sinkName) : name(std::move(sinkName)) {
        if (std::system("pactl info >/dev/null 2>&1") != 0)
            std::system("bash " TONALYX_SOURCE_DIR "/scripts/sound-server.sh");
        const std::string module =
            soundtest::runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + name);
        index = module.empty() ? -1 : std::atoi(module.c_str());
    }
    ~NullSink() {
        if (index >= 0)
            soundtest::runCommand("pactl unload-module " + std::to_string(index));
    }
    bool loaded() const { return index >= 0; }
    std::string monitor() const { return name + ".monitor"; }
    const std::string name;

private:
    int index = -1;
};

class Recorder {
public:
    Recorder(const std::string& monitor, const fs::path& path)
        : file(path), child({"/usr/bin/parec", "-d", monitor, "--format=s16le", "--rate=44100",
                             "--channels=2", "--raw", "--latency-msec=20"},
                            {}, path, path.string() + ".err") {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::vector<int16_t> stop() {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        child.signal(SIGINT);
        child.wait(10);
        return readRaw(file);
    }

private:
    fs::path file;
    soundtest::Child child;
};

// Left-channel frames where a click begins: loud, 300 frames or more after the last loud one.
std::vector<size_t> clickOnsets(const std::vector<int16_t>& stereo) {
    std::vector<size_t> onsets;
    size_t sinceLoud = 1000;
    for (size_t frame = 0; frame < stereo.size() / 2; ++frame) {
        if (std::abs(stereo[2 * frame]) > 3000) {
            if (sinceLoud >= 300)
                onsets.push_back(frame);
            sinceLoud = 0;
        } else {
            ++sinceLoud;
        }
    }
    return onsets;
}

void writeStereo(const fs::path& path, const wavtest::Signal& mono) {
    wavtest::writeWav(path, wavtest::toStereo(mono, mono, 16), 2, rate, 16);
}

// The first click from which the spacing in the recording is that of the new speed (the
// click's number is its place in the song), from the click at or after fromClick.
std::optional<size_t> firstClickAt(const std::vector<size_t>& onsets, size_t fromClick, double speed) {
    const double spacing = clickSpacing / speed;
    for (size_t i = fromClick; i + 2 < onsets.size(); ++i) {
        const auto near = [&](size_t k) {
            return std::abs(static_cast<double>(onsets[k + 1] - onsets[k]) - spacing) < spacing * 0.06;
        };
        if (near(i) && near(i + 1))
            return i;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : TONALYX_BINARY_DIR "/cli/tonalyx-cli";
    const fs::path folder =
        fs::temp_directory_path() / ("tonalyx-bench-stretch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    NullSink sink("tonalyx_bench_stretch_" + std::to_string(::getpid()));
    if (!sink.loaded()) {
        std::fprintf(stderr, "no PulseAudio server (scripts/sound-server.sh starts one)\n");
        return 1;
    }
    ::setenv("PULSE_SINK", sink.name.c_str(), 1);

    const bool onlyDelay = argc > 2;
    // CPU of whole play runs of the demo song.
    const fs::path demoFile = folder / "demo.wav";
    wavtest::writeBytes(demoFile, demo::waveFile());
    std::printf("CPU of tonalyx-cli -p on the demo song (%.1f s), one core's share:\n", demo::totalSeconds());
    const struct {
        const char* speed;
        const char* pitch;
    } runs[] = {{"100", "0"}, {"75", "0"}, {"50", "0"}, {"100", "2"}};
    for (const auto& r : runs) {
        if (onlyDelay)
            break;
        const double cpuBefore = cpuSecondsOfChildren();
        const auto started = Clock::now();
        soundtest::Child play(
            {cli, "-p", demoFile.string(), "-n", "-rb", "--speed", r.speed, "--pitch", r.pitch}, {},
            folder / "out.txt", folder / "err.txt");
        const int status = play.wait(300);
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        const double cpu = cpuSecondsOfChildren() - cpuBefore;
        std::printf("  --speed %3s --pitch %s: %6.2f s CPU in %6.2f s: %5.1f %% of a core%s\n", r.speed,
                    r.pitch, cpu, wall, 100.0 * cpu / wall, status == 0 ? "" : "  (the run failed)");
    }

    // The delay from a speed change to the change heard.
    wavtest::Signal clicks(static_cast<size_t>(rate) * 16, 0.0);
    for (size_t at = 0; at + 200 < clicks.size(); at += clickSpacing)
        for (size_t i = 0; i < 132; ++i)
            clicks[at + i] = 0.6 * std::sin(2 * wavtest::pi * 2000.0 * static_cast<double>(i) / rate) *
                             std::sin(wavtest::pi * static_cast<double>(i) / 132.0);
    const fs::path clickFile = folder / "clicks.wav";
    writeStereo(clickFile, clicks);
    RunOptions* parsed = nullptr;
    parseRunOptions({"-p", clickFile.string(), "-n", "-rb"}, parsed);
    std::unique_ptr<RunOptions> options(parsed);
    SessionState session;
    auto run = std::make_unique<AnalysisRun>(*options, session);
    Recorder recorder(sink.monitor(), folder / "clicks.raw");
    std::thread playing([&] { run->runAndCapture(); });
    WavePlayer& player = run->player();
    struct Change {
        int32_t from;
        int32_t to;
        int64_t heard = 0;
    };
    std::vector<Change> changes = {{100, 75}, {75, 50}, {50, 100}};
    for (Change& change : changes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        change.heard = player.soundingFrame();
        player.setStretch(change.to, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    run->control().requestStop();
    playing.join();
    if (!options->errorText.empty())
        std::printf("the click run failed: %s\n", options->errorText.c_str());
    const std::vector<int16_t> clickSound = recorder.stop();
    const std::vector<size_t> onsets = clickOnsets(clickSound);
    std::printf("Delay from a speed change to the change heard (%zu clicks in %.1f s recorded):\n",
                onsets.size(), static_cast<double>(clickSound.size()) / 2 / rate);
    for (const Change& change : changes) {
        const auto fromClick = static_cast<size_t>(change.heard / clickSpacing);
        const std::optional<size_t> first = firstClickAt(onsets, fromClick, change.to / 100.0);
        if (!first) {
            std::printf("  %3d %% -> %3d %%: not found in the recording\n", change.from, change.to);
            continue;
        }
        // The song between the frame heard at the request and the first click at the new
        // speed played at the old speed (to within a click's spacing).
        const double seconds =
            static_cast<double>(static_cast<int64_t>(*first) * clickSpacing - change.heard) / rate /
            (change.from / 100.0);
        std::printf("  %3d %% -> %3d %%: %.2f s (+- %.3f s)\n", change.from, change.to, seconds,
                    clickSpacing / (change.from / 100.0) / rate);
    }

    // The pitch error at the sink.
    const fs::path sineFile = folder / "sine.wav";
    writeStereo(sineFile, wavtest::sine(rate, 440.0, 6.0, 0.3));
    std::printf("Pitch of a 440 Hz sine at the sink:\n");
    for (const auto& r :
         std::vector<std::pair<const char*, const char*>>{{"50", "0"}, {"100", "3"}, {"150", "-5"}}) {
        Recorder sineRecorder(sink.monitor(), folder / "sine.raw");
        soundtest::Child play(
            {cli, "-p", sineFile.string(), "-n", "-rb", "--speed", r.first, "--pitch", r.second}, {},
            folder / "out.txt", folder / "err.txt");
        play.wait(120);
        const std::vector<int16_t> sine = sineRecorder.stop();
        const double frequency = soundtest::frequencyOf(sine, soundtest::soundingPart(sine), rate);
        const double wanted = 440.0 * std::exp2(std::atoi(r.second) / 12.0);
        std::printf("  --speed %3s --pitch %2s: %.3f Hz for %.3f Hz: %+.3f cents\n", r.first, r.second,
                    frequency, wanted, 1200.0 * std::log2(frequency / wanted));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
