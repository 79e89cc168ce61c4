// Scan speed and memory: how many times faster than real time a whole scan run goes
// (file reading, analysis and, when asked, the trace) on one core, and whether the
// peak memory of tonalyx-cli stays flat from a 1-minute to a 60-minute recording.
// Prints the figures and ratios; the files are synthesized into a temporary folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_song.h"
#include "engine/session_state.h"
#include "run/analysis_run.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Takes the usage record as an argument because it serves two sources: this process's own counters
// from getrusage and a finished child's from wait4.
double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// An empty error means the run succeeded; otherwise the two times say nothing about scan speed.
struct Timing {
    double wall = 0;
    double cpu = 0;
    std::string error;
};

// One scan run in this process, as tonalyx-cli would run it.
Timing scanInProcess(const std::vector<std::string>& args) {
    RunOptions* parsed = nullptr;
    parseRunOptions(args, parsed);
    std::unique_ptr<RunOptions> options(parsed);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner scope destroys the run and the session before the clocks are read again, so
        // tearing them down is part of the measured time.
        SessionState session;
        AnalysisRun run(*options, session);
        run.runAndCapture();
    }
    const auto end = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    Timing t;
    t.wall = std::chrono::duration<double>(end - start).count();
    // getrusage counts from the start of the process, so the cost of this run is the difference of
    // the two readings.
    t.cpu = cpuSeconds(after) - cpuSeconds(before);
    t.error = options->errorText;
    return t;
}

// Best of a few runs: the figure the machine can do when nothing else disturbs it.
Timing best(const std::vector<std::string>& args, int runs) {
    Timing bestTiming;
    // Larger than any real run, so the first one always replaces it.
    bestTiming.wall = 1e30;
    for (int i = 0; i < runs; ++i) {
        // A failed run ends the series at once and is returned with its error, which the caller
        // checks before using the times. The CPU time returned belongs to the run with the
        // shortest wall time; it need not be the smallest CPU time of the series.
        const Timing t = scanInProcess(args);
        if (!t.error.empty())
            return t;
        if (t.wall < bestTiming.wall)
            bestTiming = t;
    }
    return bestTiming;
}

// A status of -1 stands for a child that did not exit by itself, for instance one ended by a
// signal.
struct ChildRun {
    int status = -1;
    double wall = 0;
    double cpu = 0;
    long maxRssKb = 0;
};

// tonalyx-cli as a child process; its peak resident memory comes from wait4.
ChildRun runCli(const fs::path& cli, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> all = {cli.string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of all, so that vector must be complete before this
    // loop and must not change until execv has read them. The null pointer added afterwards marks
    // the end of the list.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildRun r;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // execv returns only when it fails. _exit then ends the child without flushing the output
        // buffers it inherited from the parent, which would print pending text twice; 127 is the
        // shell's code for a command that could not be run.
        execv(argv[0], argv.data());
        _exit(127);
    }
    rusage usage{};
    int status = 0;
    // wait4 reports the usage of this one child, so the figures of successive runs do not mix.
    wait4(pid, &status, 0, &usage);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpu = cpuSeconds(usage);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

// Prints a figure beside its goal and judges it: as a floor by default, for speeds, or as a
// ceiling when atLeast is false, for memory growth. It has no effect on the exit code.
void goal(const char* what, double value, double target, bool atLeast = true) {
    const bool met = atLeast ? value >= target : value <= target;
    std::printf("  %-58s %10.1f (goal %s %g) %s\n", what, value, atLeast ? ">=" : "<=", target,
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    // Goes two levels up from this program and down into cli: /build/bench/bench_scan leads to
    // /build/cli/tonalyx-cli. A first argument replaces this path.
    fs::path cli = self.parent_path().parent_path() / "cli" / "tonalyx-cli";
    if (argc > 1)
        cli = argv[1];
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-bench-scan-" + std::to_string(getpid()));
    fs::create_directories(folder);

    const fs::path tenMinutes = folder / "ten-minutes.wav";
    const fs::path oneMinute = folder / "one-minute.wav";
    const fs::path sixtyMinutes = folder / "sixty-minutes.wav";
    const fs::path trace = folder / "trace.txt";
    benchsong::writeSong(tenMinutes, 600);
    benchsong::writeSong(oneMinute, 60);
    benchsong::writeSong(sixtyMinutes, 3600);
    std::printf("Scan of a 10-minute 44100 Hz 16-bit stereo file (%.1f MB), built-in parameters\n",
                fs::file_size(tenMinutes) / 1e6);

    // Warm the page cache and the transform plan once.
    scanInProcess({"-x", tenMinutes.string(), "-rb", "-n"});

    const Timing silent = best({"-x", tenMinutes.string(), "-rb", "-n"}, 5);
    const Timing traced = best({"-x", tenMinutes.string(), "-rb", "-o", trace.string()}, 5);
    if (!silent.error.empty() || !traced.error.empty()) {
        std::fprintf(stderr, "scan failed: %s%s\n", silent.error.c_str(), traced.error.c_str());
        return 1;
    }
    std::printf("  no trace (-n):      wall %.3f s, cpu %.3f s\n", silent.wall, silent.cpu);
    std::printf("  trace to a file:    wall %.3f s, cpu %.3f s, trace %.1f MB\n", traced.wall, traced.cpu,
                fs::file_size(trace) / 1e6);
    // 600 is the length of the file in seconds, so a goal of 3000 means a scan in 0.2 s or less,
    // and 1000 with the trace means 0.6 s.
    goal("real-time ratio, no trace (wall)", 600.0 / silent.wall, 3000);
    goal("real-time ratio, no trace (cpu)", 600.0 / silent.cpu, 3000);
    goal("real-time ratio, trace to a file (wall)", 600.0 / traced.wall, 1000);
    goal("real-time ratio, trace to a file (cpu)", 600.0 / traced.cpu, 1000);

    if (!fs::exists(cli)) {
        std::printf("tonalyx-cli not found at %s: memory figures skipped\n", cli.c_str());
    } else {
        std::printf("tonalyx-cli -x <file> -rb -n, peak resident memory (wait4)\n");
        // Peak memory is a high-water mark that does not fall again within a process, so each
        // length gets a process of its own.
        ChildRun shortRun = runCli(cli, {"-x", oneMinute.string(), "-rb", "-n"});
        ChildRun longRun = runCli(cli, {"-x", sixtyMinutes.string(), "-rb", "-n"});
        const ChildRun tenRun = runCli(cli, {"-x", tenMinutes.string(), "-rb", "-n"});
        // The exit codes stand beside the figures because the goals below are worked out whatever
        // they are; a nonzero code means that row does not describe a finished scan.
        std::printf("  1 minute:   exit %d, wall %.3f s, cpu %.3f s, peak %ld kB\n", shortRun.status,
                    shortRun.wall, shortRun.cpu, shortRun.maxRssKb);
        std::printf("  10 minutes: exit %d, wall %.3f s, cpu %.3f s, peak %ld kB\n", tenRun.status,
                    tenRun.wall, tenRun.cpu, tenRun.maxRssKb);
        std::printf("  60 minutes: exit %d, wall %.3f s, cpu %.3f s, peak %ld kB\n", longRun.status,
                    longRun.wall, longRun.cpu, longRun.maxRssKb);
        // This ratio comes from a single run, unlike the best of five above.
        goal("real-time ratio of the 10-minute cli run (wall, process start included)", 600.0 / tenRun.wall,
             3000);
        // Growth relative to the short run: from 20000 kB to 21500 kB is 7.5 %, within the ceiling
        // of 10.
        goal("peak memory growth 1 -> 60 minutes, percent",
             100.0 * (longRun.maxRssKb - shortRun.maxRssKb) / static_cast<double>(shortRun.maxRssKb), 10,
             false);
    }
    fs::remove_all(folder);
    return 0;
}
