// Playback costs on the real sound system: CPU use of a play run of a long file (goal:
// at most 3 % of one core), and how long after a block's result is published the block
// starts to sound (goal: within the four queued blocks). Needs a sound server
// (scripts/sound-server.sh). Usage: bench_playback [cpu-seconds] [gap-seconds]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "audio/wave_out.h"
#include "audio/wave_writer.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/result_sink.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time over all threads of the process, so a measurement is the difference of
// two calls. Any helper thread running in between is counted too.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process id in the name keeps two benches running at once from overwriting each other's file.
// Both measurements use the same path in turn, and each removes the file after its run.
std::filesystem::path makeFile(double seconds) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tonalyx-bench-" + std::to_string(getpid()) + ".wav");
    wavtest::Signal left = wavtest::chord(44100, {60, 64, 67}, seconds, 0.2);
    wavtest::Signal right = wavtest::chord(44100, {57, 60, 64}, seconds, 0.2);
    wavtest::writeWav(path, wavtest::toStereo(left, right, 16), 2, 44100, 16);
    return path;
}

// The parser hands its result back through the pointer argument; wrapping it here makes the caller
// the owner. The callers keep it past the run because they read errorText from it afterwards.
std::unique_ptr<RunOptions> optionsFor(const std::filesystem::path& file) {
    RunOptions* parsed = nullptr;
    parseRunOptions({"-p", file.string(), "-n", "-rb"}, parsed);
    return std::unique_ptr<RunOptions>(parsed);
}

// Notes when each block's result was published, on the play thread as it happens.
class PublishTimes final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override {
        std::lock_guard<std::mutex> guard(lock);
        // The key is the block's first sample position, which measureGap later matches against the
        // play position. emplace keeps the first time if a position comes twice.
        times.emplace(result.position.u.sample, Clock::now());
    }
    // Returns a copy made under the lock, so the caller can walk it without holding the lock.
    std::map<uint32_t, Clock::time_point> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return times;
    }

private:
    std::mutex lock;
    std::map<uint32_t, Clock::time_point> times;
};

bool measureCpu(double seconds) {
    const auto file = makeFile(seconds);
    auto options = optionsFor(file);
    SessionState session;
    AnalysisRun run(*options, session);
    // Both clocks start after the file is synthesized and the run is built, so only runAndCapture
    // is charged.
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    run.runAndCapture();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    std::filesystem::remove(file);
    if (!options->errorText.empty()) {
        std::fprintf(stderr, "play run failed: %s\n", options->errorText.c_str());
        return false;
    }
    // For example, 1.2 s CPU over 60 s of wall time is 2 %, and 1.8 s is the most that still
    // passes.
    const double share = cpu / wall * 100.0;
    std::printf("cpu: %d blocks, %.2f s played, %.3f s CPU = %.2f %% of one core (goal <= 3 %%) %s\n",
                run.blocksDone(), wall, cpu, share, share <= 3.0 ? "ok" : "MISSED");
    return share <= 3.0;
}

bool measureGap(double seconds) {
    const auto file = makeFile(seconds);
    auto options = optionsFor(file);
    SessionState session;
    AnalysisRun run(*options, session);
    PublishTimes publishTimes;
    run.addSink(publishTimes);
    WavePlayer& player = run.player();
    // Only the watcher writes this map and latency while it runs; the main thread reads them after
    // the join, which is why neither has a lock.
    std::map<uint32_t, Clock::time_point> sounding;
    std::atomic<bool> done{false};
    double latency = 0.0;
    std::thread watcher([&] {
        uint32_t soundedUpTo = 0;
        while (!done) {
            if (player.state == devicePlaying && player.deviceHandle) {
                latency = waveOutLatency(player.deviceHandle);
                MediaTime position;
                position.type = timeSamples;
                if (player.getPosition(position) == 0) {
                    // Records every block start the play position has reached since the last poll.
                    // At position 40000 on the first poll, 0, 16384 and 32768 all get the current
                    // time, and 49152 waits for a later poll.
                    for (; soundedUpTo <= position.u.sample; soundedUpTo += 16384)
                        sounding.emplace(soundedUpTo, Clock::now());
                }
            }
            // The polling interval limits how finely a block's start can be timed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    run.runAndCapture();
    done = true;
    watcher.join();
    const std::map<uint32_t, Clock::time_point> published = publishTimes.taken();
    std::filesystem::remove(file);
    const double blockMs = player.bufferMs;
    // The first bufferCount results are published together before anything sounds;
    // from then on each result waits for a free buffer, so these are the steady state.
    std::vector<double> startGaps, gaps;
    for (const auto& [sample, heardAt] : sounding) {
        auto found = published.find(sample);
        if (found == published.end())
            continue;
        // The play position runs ahead of the ear by the output latency, so the last latency read,
        // in seconds, is added to every gap: 300 ms plus 0.05 s gives 350 ms. With four buffers,
        // samples below 65536 count as start gaps.
        const double gap =
            std::chrono::duration<double, std::milli>(heardAt - found->second).count() + latency * 1000.0;
        (sample < static_cast<uint32_t>(player.bufferCount) * 16384u ? startGaps : gaps).push_back(gap);
    }
    // Guards the min and max below, which need at least one gap, and the division by blockMs.
    if (gaps.empty() || blockMs <= 0) {
        std::fprintf(stderr, "no block was measured: %s\n", options->errorText.c_str());
        return false;
    }
    if (std::getenv("TONALYX_BENCH_VERBOSE")) {
        for (double g : startGaps)
            std::printf(" [%.0f]", g);
        for (double g : gaps)
            std::printf(" %.0f", g);
        std::printf("\n");
    }
    // The verdict rests on the largest gap, so a single late block misses the goal even when the
    // mean is well inside it.
    const double low = *std::min_element(gaps.begin(), gaps.end());
    const double high = *std::max_element(gaps.begin(), gaps.end());
    double sum = 0;
    for (double g : gaps)
        sum += g;
    std::printf("gap from published result to sound: %zu blocks, min %.0f ms, mean %.0f ms, max %.0f ms "
                "= %.2f blocks of %.1f ms (output latency %.0f ms; goal <= 4 blocks) %s\n",
                gaps.size(), low, sum / gaps.size(), high, high / blockMs, blockMs, latency * 1000.0,
                high <= 4 * blockMs ? "ok" : "MISSED");
    if (!startGaps.empty())
        std::printf("first %zu blocks (published at once at the start): last one sounds after %.0f ms\n",
                    startGaps.size(), *std::max_element(startGaps.begin(), startGaps.end()));
    return high <= 4 * blockMs;
}

} // namespace

int main(int argc, char** argv) {
    // atof turns text that is not a number into 0, and a CPU length of 0 or less skips that
    // measurement and counts it as passed.
    const double cpuLength = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double gapLength = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (std::system("pactl info >/dev/null 2>&1") != 0)
        std::fprintf(stderr, "note: no PulseAudio server answers; scripts/sound-server.sh starts one\n");
    const bool cpuOk = cpuLength <= 0 || measureCpu(cpuLength);
    // Runs even when the CPU goal was missed, so both figures are printed before the exit code
    // combines them.
    const bool gapOk = measureGap(gapLength);
    return cpuOk && gapOk ? 0 : 1;
}
