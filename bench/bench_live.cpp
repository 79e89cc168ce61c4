// Live input on the real sound system: the demo song is played into a null sink of its
// own (paplay) and a live run captures the sink's monitor (PULSE_SOURCE); parec records
// the monitor too, to time when each chord went through the sink. First tonalyx-cli --live prints a CSV line
// per block, each timed as it arrives; then (where the desktop is built) the "Detected Chords" window of a
// live run, each painted result timed as it is painted. Prints, for every chord of the song, the time from
// the moment it went through the sink to the first line, or picture, naming it (goal: within 0.5 s), and the
// CPU use of the command-line run (user + system time over its wall time). Needs a sound server
// (scripts/sound-server.sh). Usage: bench_live [path of tonalyx-cli]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#ifdef TONALYX_BENCH_DESKTOP
#include <QApplication>

#include "engine/detection_result.h"
#include "run/harte_label.h"
#include "run/run_options.h"
#include "ui/detect_display.h"
#endif
#include "tools/demo_song.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace wavtest = tonalyx::wavtest;
using soundtest::runCommand;

// Starts program with the environment additions; its standard input or output is the
// given pipe end (the other one is closed in the child).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int stdinFd,
            int stdoutFd, int closeFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// User and system time a running process has used so far, in seconds.
double processCpuSeconds(pid_t pid) {
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return 0.0;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // The fields after the command name (which may hold spaces): utime is the 12th, stime the 13th.
    const char* after = std::strrchr(text, ')');
    if (n == 0 || !after)
        return 0.0;
    std::istringstream fields(after + 2);
    std::string field;
    double ticks = 0.0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Line {
    Clock::time_point at;
    std::string chord;
};

// The Harte label of a chord name of the song ("C", "Am").
std::string harteOf(const std::string& name) {
    return name.back() == 'm' ? name.substr(0, name.size() - 1) + ":min" : name + ":maj";
}

// tonalyx-cli of the same build: ../cli/ beside this program's folder.
std::string cliBesideUs() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "tonalyx-cli";
    path[n] = '\0';
    std::string folder(path);
    folder = folder.substr(0, folder.rfind('/'));
    return folder.substr(0, folder.rfind('/')) + "/cli/tonalyx-cli";
}
// Plays the demo song into the sink (paplay, which keeps seconds of sound queued, so the
// sink plays it without a gap however busy the machine is) while parec records the
// sink's monitor; started is called as the song starts. The first sound in the
// recording fixes when each chord went through the sink: its frame in the song, counted
// from that first sound, at the sink's pace. Gives those times, one per chord.
std::vector<Clock::time_point> playSong(const std::string& sink, const std::function<void()>& started) {
    const wavtest::Bytes file = demo::waveFile();
    const size_t header = 44;
    size_t firstSound = 0;
    while (header + firstSound * 4 + 3 < file.size() &&
           std::all_of(file.begin() + static_cast<long>(header + firstSound * 4),
                       file.begin() + static_cast<long>(header + firstSound * 4 + 4),
                       [](uint8_t b) { return b == 0; }))
        ++firstSound;
    const std::string path = "/tmp/tonalyx-bench-live-" + std::to_string(getpid()) + ".wav";
    wavtest::writeBytes(path, file);
    std::vector<Clock::time_point> chordAtSink(demo::progression().size());

    int fromParec[2];
    if (pipe(fromParec) != 0)
        return chordAtSink;
    const pid_t recorder = spawn({"parec", "-d", sink + ".monitor", "--format=s16le", "--rate=44100",
                                  "--channels=2", "--raw", "--latency-msec=10"},
                                 {}, -1, fromParec[1], fromParec[0]);
    close(fromParec[1]);
    Clock::time_point heard{};
    std::thread listen([&] {
        uint8_t piece[441 * 4];
        ssize_t got = 0;
        while ((got = read(fromParec[0], piece, sizeof piece)) > 0) {
            for (ssize_t i = 0; i + 1 < got; i += 2) {
                if (piece[i] != 0 || piece[i + 1] != 0) {
                    // The frames after the first sound in this read arrived with it.
                    heard = Clock::now() - std::chrono::microseconds(((got - i) / 4) * 1000000 / 44100);
                    return;
                }
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    started();
    const pid_t player = spawn({"paplay", "-d", sink, path}, {}, -1, -1, -1);
    int status = 0;
    waitpid(player, &status, 0);
    listen.join();
    kill(recorder, SIGINT);
    waitpid(recorder, &status, 0);
    close(fromParec[0]);
    std::remove(path.c_str());
    for (size_t i = 0; i < chordAtSink.size(); ++i)
        chordAtSink[i] = heard + std::chrono::microseconds((static_cast<int64_t>(demo::chordStartFrame(i)) -
                                                            static_cast<int64_t>(firstSound)) *
                                                           1000000 / 44100);
    return chordAtSink;
}

void printLatencies(const char* what, const std::vector<Clock::time_point>& chordWritten,
                    const std::vector<Line>& lines) {
    std::vector<double> latencies;
    for (size_t i = 0; i < chordWritten.size(); ++i) {
        const std::string expected = harteOf(demo::progression()[i].name);
        double latency = -1;
        for (const Line& line : lines) {
            if (line.at >= chordWritten[i] && line.chord == expected) {
                latency = std::chrono::duration<double>(line.at - chordWritten[i]).count();
                break;
            }
        }
        std::printf("%s: chord %zu %-6s sound -> %s\n", what, i + 1, expected.c_str(),
                    latency < 0 ? "never"
                                : (std::to_string(static_cast<int>(latency * 1000)) + " ms").c_str());
        if (latency >= 0)
            latencies.push_back(latency);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        std::printf(
            "%s: latency sound -> chord: median %.0f ms, max %.0f ms (goal 500 ms), %zu of %zu chords\n",
            what, latencies[latencies.size() / 2] * 1000, latencies.back() * 1000, latencies.size(),
            chordWritten.size());
    }
}

void commandLineRun(const std::string& cli, const std::string& sink) {
    int fromCli[2];
    if (pipe(fromCli) != 0)
        return;
    const auto liveStart = Clock::now();
    const pid_t live = spawn({cli, "--live", "-rb", "-n", "--csv", "-"},
                             {"PULSE_SOURCE=" + sink + ".monitor"}, -1, fromCli[1], fromCli[0]);
    close(fromCli[1]);
    std::mutex lock;
    std::vector<Line> lines;
    std::thread reader([&] {
        FILE* in = fdopen(fromCli[0], "r");
        char buffer[4096];
        while (in && std::fgets(buffer, sizeof buffer, in)) {
            const auto at = Clock::now();
            std::string text = buffer;
            if (text.empty() || text[0] == '#' || text.rfind("block,", 0) == 0)
                continue;
            std::vector<std::string> fields;
            std::istringstream split(text);
            for (std::string field; std::getline(split, field, ',');)
                fields.push_back(field);
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back({at, fields.size() > 6 ? fields[6] : std::string()});
        }
        if (in)
            fclose(in);
    });
    // Let the capture start before the sound does.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Clock::time_point soundStart;
    double cpuAtSoundStart = 0.0;
    const std::vector<Clock::time_point> chordWritten = playSong(sink, [&] {
        soundStart = Clock::now();
        cpuAtSoundStart = processCpuSeconds(live);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double steadyCpu = processCpuSeconds(live) - cpuAtSoundStart;
    const double steadyWall = std::chrono::duration<double>(Clock::now() - soundStart).count();
    kill(live, SIGINT);
    rusage usage{};
    int status = 0;
    wait4(live, &status, 0, &usage);
    const auto liveEnd = Clock::now();
    reader.join();

    const double wall = std::chrono::duration<double>(liveEnd - liveStart).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("command line: %zu blocks in %.1f s, exit status %d\n", lines.size(), wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf(
        "command line: CPU %.2f s user+system over %.1f s = %.1f %% of one core (start-up included)\n", cpu,
        wall, 100.0 * cpu / wall);
    std::printf("command line: CPU while listening %.2f s over %.1f s = %.1f %% of one core\n", steadyCpu,
                steadyWall, 100.0 * steadyCpu / steadyWall);
    std::lock_guard<std::mutex> guard(lock);
    printLatencies("command line", chordWritten, lines);
}

#ifdef TONALYX_BENCH_DESKTOP
// The window of a live run in this process, on an off-screen display; every painted
// result is timed as the paint happens.
void desktopRun(const std::string& sink) {
    ::setenv("PULSE_SOURCE", (sink + ".monitor").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_live";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    tonalyx::RunOptions* parsed = nullptr;
    tonalyx::parseRunOptions({"-l", "-n", "-rb"}, parsed);
    auto* window = new tonalyx::DetectDisplay(std::unique_ptr<tonalyx::RunOptions>(parsed), nullptr);
    window->show();
    std::vector<Line> painted;
    int32_t lastSeen = -1;
    const auto watch = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            const tonalyx::DetectionResult* current = window->resultPacer().current();
            if (current && window->lastPaintedSequenceNumber() == current->sequenceNumber &&
                current->sequenceNumber != lastSeen) {
                lastSeen = current->sequenceNumber;
                painted.push_back({Clock::now(), tonalyx::harteLabel(current->detectedChord())});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    watch(Clock::now() + std::chrono::seconds(2));
    std::atomic<bool> done{false};
    std::vector<Clock::time_point> chordWritten;
    std::thread song([&] {
        chordWritten = playSong(sink, [] {});
        done = true;
    });
    while (!done)
        watch(Clock::now() + std::chrono::milliseconds(50));
    song.join();
    watch(Clock::now() + std::chrono::seconds(1));
    window->reject();
    QApplication::processEvents();
    std::printf("desktop: %zu pictures painted\n", painted.size());
    printLatencies("desktop", chordWritten, painted);
}
#endif

} // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : cliBesideUs();
    if (std::system("pactl info >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "bench_live: no sound server (scripts/sound-server.sh starts one)\n");
        return 1;
    }
    const std::string sink = "tonalyx_bench_live_" + std::to_string(getpid());
    const std::string module = runCommand("pactl load-module module-null-sink norewinds=1 sink_name=" + sink);
    if (module.empty()) {
        std::fprintf(stderr, "bench_live: cannot make a null sink\n");
        return 1;
    }
    commandLineRun(cli, sink);
#ifdef TONALYX_BENCH_DESKTOP
    desktopRun(sink);
#endif
    runCommand("pactl unload-module " + module);
    return 0;
}
