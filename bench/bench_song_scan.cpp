// What the song scan beside a play run costs the sound: how long after the run starts
// the first sample is heard, with the scan of a 5-minute song running beside it (the
// window's PlaybackSession) and without it (the play run alone), and how long the
// scan takes. Goal: the scan delays the sound by at most 0.1 s. Needs a sound server
// (scripts/sound-server.sh). Usage: bench_song_scan [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/playback_session.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double goalSeconds = 0.1;
constexpr double seekGoalSeconds = 0.2;

std::filesystem::path makeSong(double seconds) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tonalyx-bench-song-" + std::to_string(getpid()) + ".wav");
    const std::vector<std::vector<double>> chords = {
        {48, 60, 64, 67}, {43, 59, 62, 67}, {45, 57, 60, 64}, {41, 57, 60, 65}};
    wavtest::Signal song;
    for (int i = 0; i * 2.0 < seconds; ++i)
        wavtest::append(song, wavtest::chord(44100, chords[static_cast<size_t>(i) % chords.size()], 2.0));
    wavtest::writeWav(path, wavtest::toStereo(song, song, 16), 2, 44100, 16);
    return path;
}

std::unique_ptr<RunOptions> optionsFor(const std::filesystem::path& file) {
    RunOptions* parsed = nullptr;
    parseRunOptions({"-p", file.string(), "-n", "-rb"}, parsed);
    return std::unique_ptr<RunOptions>(parsed);
}

// Seconds from start until a frame past the first is heard; negative when never.
template <typename Heard> double untilHeard(Clock::time_point start, Heard heard) {
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (heard() > 0)
            return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path song = makeSong(300.0);
    std::vector<double> alone, withScan, scans, seeks;
    for (int round = 0; round < rounds; ++round) {
        {
            // The play run alone, as before the scan existed.
            std::unique_ptr<RunOptions> options = optionsFor(song);
            SessionState session;
            AnalysisRun run(*options, session);
            const auto start = Clock::now();
            std::thread play([&] { run.runAndCapture(); });
            alone.push_back(untilHeard(start, [&] { return run.player().soundingFrame(); }));
            run.control().requestStop();
            play.join();
        }
        {
            PlaybackSession session(optionsFor(song), nullptr, "song");
            const auto start = Clock::now();
            session.start();
            double heard = -1.0;
            double scanned = -1.0;
            while ((heard < 0.0 || scanned < 0.0) && Clock::now() - start < std::chrono::seconds(30)) {
                const double now = std::chrono::duration<double>(Clock::now() - start).count();
                if (heard < 0.0 && session.soundingFrame() > 0)
                    heard = now;
                if (scanned < 0.0 && session.songChords())
                    scanned = now;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            withScan.push_back(heard);
            scans.push_back(scanned);
            // A seek well into the song, once the sound runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const int64_t target = 200 * 44100;
            const auto asked = Clock::now();
            session.seek(target);
            seeks.push_back(untilHeard(asked, [&] {
                return session.seekPending() ? 0 : std::max<int64_t>(session.soundingFrame() - target, 0);
            }));
            session.requestStop();
            session.waitForEnd();
        }
    }
    std::filesystem::remove(song);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double delay = median(withScan) - median(alone);
    std::printf(
        "5-minute song, %d rounds (medians): sound heard after %.3f s alone, %.3f s with the song scan "
        "beside it; delay %.3f s, goal %.1f s, ratio %.2f (%s); the scan took %.3f s\n",
        rounds, median(alone), median(withScan), delay, goalSeconds, std::max(delay, 0.0) / goalSeconds,
        delay < goalSeconds ? "met" : "MISSED", median(scans));
    const double seek = median(seeks);
    std::printf("seek heard after %.3f s (median), goal %.1f s, ratio %.2f (%s)\n", seek, seekGoalSeconds,
                seek / seekGoalSeconds, seek >= 0.0 && seek < seekGoalSeconds ? "met" : "MISSED");
    return 0;
}
