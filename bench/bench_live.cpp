// Live input on the real sound system: the demo song is played in real time into a null
// sink of its own (pacat, fed 10 ms at a time), tonalyx-cli --live captures the sink's
// monitor (PULSE_SOURCE) and prints a CSV line per block; each line is timed as it
// arrives. Prints, for every chord of the song, the time from the moment its first
// sample was handed to the sound server to the first line naming it (goal: within
// 0.5 s), and the CPU use of the live run (user + system time over its wall time).
// Needs a sound server (scripts/sound-server.sh). Usage: bench_live [path of tonalyx-cli]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/demo_song.h"

namespace {

using Clock = std::chrono::steady_clock;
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

    // The live run, its CSV on a pipe read here.
    int fromCli[2];
    if (pipe(fromCli) != 0)
        return 1;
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

    const wavtest::Bytes file = demo::waveFile();
    const size_t header = 44;
    int toPacat[2];
    if (pipe(toPacat) != 0)
        return 1;
    const pid_t player = spawn({"pacat", "--playback", "-d", sink, "--format=s16le", "--rate=44100",
                                "--channels=2", "--raw", "--latency-msec=10"},
                               {}, toPacat[0], -1, toPacat[1]);
    close(toPacat[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto soundStart = Clock::now();
    const double cpuAtSoundStart = processCpuSeconds(live);
    std::vector<Clock::time_point> chordWritten(demo::progression().size());
    const size_t step = 441 * 4; // 10 ms
    auto next = soundStart;
    for (size_t at = header; at < file.size(); at += step) {
        const size_t frame = (at - header) / 4;
        for (size_t i = 0; i < chordWritten.size(); ++i)
            if (frame <= static_cast<size_t>(demo::chordStartFrame(i)) &&
                static_cast<size_t>(demo::chordStartFrame(i)) < frame + 441)
                chordWritten[i] = Clock::now();
        const size_t n = std::min(step, file.size() - at);
        if (write(toPacat[1], file.data() + at, n) != static_cast<ssize_t>(n))
            break;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    close(toPacat[1]);
    int status = 0;
    waitpid(player, &status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double steadyCpu = processCpuSeconds(live) - cpuAtSoundStart;
    const double steadyWall = std::chrono::duration<double>(Clock::now() - soundStart).count();
    kill(live, SIGINT);
    rusage usage{};
    wait4(live, &status, 0, &usage);
    const auto liveEnd = Clock::now();
    reader.join();
    runCommand("pactl unload-module " + module);

    const double wall = std::chrono::duration<double>(liveEnd - liveStart).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("live run: %zu blocks in %.1f s, exit status %d\n", lines.size(), wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("CPU: %.2f s user+system over %.1f s = %.1f %% of one core (start-up included)\n", cpu, wall,
                100.0 * cpu / wall);
    std::printf("CPU while listening: %.2f s over %.1f s = %.1f %% of one core\n", steadyCpu, steadyWall,
                100.0 * steadyCpu / steadyWall);

    std::vector<double> latencies;
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < chordWritten.size(); ++i) {
        const std::string expected = harteOf(demo::progression()[i].name);
        double latency = -1;
        for (const Line& line : lines) {
            if (line.at >= chordWritten[i] && line.chord == expected) {
                latency = std::chrono::duration<double>(line.at - chordWritten[i]).count();
                break;
            }
        }
        std::printf("chord %zu %-6s sound -> line %s\n", i + 1, expected.c_str(),
                    latency < 0 ? "never"
                                : (std::to_string(static_cast<int>(latency * 1000)) + " ms").c_str());
        if (latency >= 0)
            latencies.push_back(latency);
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        std::printf("latency sound -> chord: median %.0f ms, max %.0f ms (goal 500 ms), %zu of %zu chords\n",
                    latencies[latencies.size() / 2] * 1000, latencies.back() * 1000, latencies.size(),
                    chordWritten.size());
    }
    return 0;
}
