// How close a scan comes to the transform's own limit, and what a scan costs against another
// build. Side by side, in one run and interleaved (A B C ... A B C ...) so that a busy
// machine disturbs all of them alike:
//   A  a bare FFTW real-input loop over the file's blocks with an FFTW_MEASURE plan (and the
//      same loop with the run's FFTW_ESTIMATE plan),
//   B  the whole tonalyx-cli process, -x FILE -rb -n,
//   C  the same with the trace written to a file,
//   D  the whole process in the improved mode, -x FILE -rb -n --improved,
//   E  another build of tonalyx-cli (an older one, say), when given, with B and D;
// wall time, CPU time and peak resident set of every process, and a summary of them with the
// ratios between the two builds and between the two modes; then the cost per block of each
// stage of the analysis, measured in this process, and parallel scans.
// Usage: bench_scan_limit [tonalyx-cli [file.wav [rounds [other tonalyx-cli]]]]; an empty
// argument takes its default: our build's tonalyx-cli, a 10-minute 44100 Hz 16-bit stereo song
// synthesized into a temporary folder, 5 rounds (25 with another build: the ratios between
// the builds are a few percent and need more rounds to settle).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fftw3.h>

#include "audio/wave_file.h"
#include "bench/bench_song.h"
#include "engine/block_transform.h"
#include "engine/chord_chain.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/note_energies.h"
#include "engine/session_state.h"
#include "run/scan_loop.h"
#include "run/trace_writer.h"
#include "tests/support/loaded_detector.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ChildRun {
    int status = -1;
    double wall = 0;
    double cpu = 0;
    double rss = 0; // peak resident set, MB
};

pid_t startCli(const fs::path& cli, std::vector<std::string> args) {
    args.insert(args.begin(), cli.string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

ChildRun waitCli(pid_t pid, Clock::time_point start) {
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.wall = secondsSince(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    run.rss = usage.ru_maxrss / 1024.0; // Linux counts it in kilobytes
    return run;
}

ChildRun runCli(const fs::path& cli, std::vector<std::string> args) {
    const auto start = Clock::now();
    return waitCli(startCli(cli, std::move(args)), start);
}

bool readAll(int fd, void* data, size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// The kernel carries the high-water mark of a process's old memory over an exec, so a child's
// peak resident set is never below what its parent had resident when it forked: forked from
// this process, with the detector, the blocks and FFTW loaded, every scan would read as at
// least this bench's own size, and two builds would look alike. The measured runs are
// therefore started by a small process forked at the top of main, before anything is
// allocated; a child that does nothing, started the same way, shows the floor that is left.
class Launcher {
public:
    bool start() {
        int requests[2];
        int replies[2];
        if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
            return false;
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            close(requests[1]);
            close(replies[0]);
            serve(requests[0], replies[1]);
        }
        close(requests[0]);
        close(replies[1]);
        requests_ = requests[1];
        replies_ = replies[0];
        return true;
    }

    ChildRun run(const fs::path& cli, const std::vector<std::string>& args) {
        std::vector<std::string> command = {cli.string()};
        command.insert(command.end(), args.begin(), args.end());
        bool sent = send(static_cast<uint32_t>(command.size()));
        for (const std::string& word : command)
            sent = sent && send(static_cast<uint32_t>(word.size())) &&
                   writeAll(requests_, word.data(), word.size());
        ChildRun run;
        if (!sent || !readAll(replies_, &run, sizeof run))
            run.status = -1;
        return run;
    }

    void stop() {
        if (pid_ <= 0)
            return;
        close(requests_);
        close(replies_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    bool send(uint32_t value) { return writeAll(requests_, &value, sizeof value); }

    [[noreturn]] static void serve(int requests, int replies) {
        uint32_t count = 0;
        while (readAll(requests, &count, sizeof count) && count > 0) {
            std::vector<std::string> command(count);
            for (std::string& word : command) {
                uint32_t size = 0;
                if (!readAll(requests, &size, sizeof size))
                    _exit(1);
                word.resize(size);
                if (!readAll(requests, word.data(), size))
                    _exit(1);
            }
            const fs::path cli = command.front();
            command.erase(command.begin());
            const auto start = Clock::now();
            const ChildRun run = waitCli(startCli(cli, std::move(command)), start);
            if (!writeAll(replies, &run, sizeof run))
                _exit(1);
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

// N scans of N different files at once, for N up to the cores there are: the CPU time of
// one scan should not grow with N.
void parallelScans(const fs::path& cli, const fs::path& folder) {
    const int cores = std::clamp(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1, 15);
    std::vector<fs::path> files;
    for (int i = 0; i < cores; ++i) {
        files.push_back(folder / ("two-minutes-" + std::to_string(i) + ".wav"));
        benchsong::writeSong(files.back(), 120 + i);             // different lengths, so different files
        runCli(cli, {"-x", files.back().string(), "-rb", "-n"}); // the page cache
    }
    std::printf("\n%d scans at once of different 2-minute files   cpu s per scan   wall s (all)\n", cores);
    double single = 0;
    for (int n = 1; n <= cores; n = n < 2 ? 2 : (n * 2 > cores && n < cores ? cores : n * 2)) {
        double cpu = 0;
        double wall = 0;
        for (int pass = 0; pass < 3; ++pass) {
            const auto start = Clock::now();
            std::vector<pid_t> children;
            for (int i = 0; i < n; ++i)
                children.push_back(
                    startCli(cli, {"-x", files[static_cast<size_t>(i)].string(), "-rb", "-n"}));
            double passCpu = 0;
            for (pid_t child : children)
                passCpu += waitCli(child, start).cpu;
            wall += secondsSince(start) / 3;
            cpu += passCpu / n / 3;
        }
        if (n == 1)
            single = cpu;
        std::printf("  N = %2d                                        %7.4f (x %.2f)  %7.3f\n", n, cpu,
                    cpu / single, wall);
    }
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double lowest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

std::string loadAverage() {
    char text[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Which binary a figure belongs to, when the integrator reruns this on other builds.
std::string describeBinary(const fs::path& binary) {
    struct stat info {};
    std::error_code error;
    const fs::path full = fs::canonical(binary, error);
    if (error || stat(full.c_str(), &info) != 0)
        return binary.string() + " (not found)";
    char when[64] = "";
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&info.st_mtime));
    return full.string() + " (built " + when + ")";
}

// The file's blocks as a scan hands them out (the last one padded), read once.
std::vector<std::vector<uint8_t>> readBlocks(const fs::path& wav, int32_t blockBytes, int32_t frames,
                                             size_t most) {
    std::vector<std::vector<uint8_t>> blocks;
    int32_t count = 0;
    scanBlocks(
        wav, blockBytes, frames,
        [&](const uint8_t* block, const MediaTime&) {
            if (blocks.size() < most)
                blocks.emplace_back(block, block + blockBytes);
        },
        count);
    return blocks;
}

// One whole-process run, the same command line in every round.
struct Kind {
    std::string label; // column of the rounds' table
    std::string name;  // row of the summary
    fs::path cli;
    std::vector<std::string> args;
    bool used = true;
    std::vector<ChildRun> runs = {}; // one a round, in round order
};

std::vector<double> figures(const std::vector<ChildRun>& runs, double ChildRun::*figure) {
    std::vector<double> values;
    for (const ChildRun& run : runs)
        values.push_back(run.*figure);
    return values;
}

std::vector<double> roundRatios(const std::vector<double>& top, const std::vector<double>& bottom) {
    std::vector<double> ratios;
    for (size_t r = 0; r < std::min(top.size(), bottom.size()); ++r)
        ratios.push_back(top[r] / bottom[r]);
    return ratios;
}

std::string commandLine(const Kind& kind, const fs::path& wav, const fs::path& trace) {
    std::string line = kind.cli.string();
    for (const std::string& arg : kind.args)
        line += " " + (arg == wav.string() ? std::string("FILE") : arg == trace.string() ? "TRACE" : arg);
    return line;
}

} // namespace

int main(int argc, char** argv) {
    Launcher launcher; // first of all, while this process is small: see Launcher
    if (!launcher.start()) {
        std::perror("bench_scan_limit: cannot start the launcher");
        return 1;
    }
    const auto given = [&](int i) { return argc > i && argv[i][0] != '\0'; };
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path cli =
        given(1) ? fs::path(argv[1]) : self.parent_path().parent_path() / "cli" / "tonalyx-cli";
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-bench-limit-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path wav = folder / "ten-minutes.wav";
    if (given(2))
        wav = argv[2];
    else
        benchsong::writeSong(wav, 600);
    const fs::path other = given(4) ? fs::path(argv[4]) : fs::path();
    const int asked = given(3) ? std::atoi(argv[3]) : 0;
    const int rounds = asked > 0 ? asked : other.empty() ? 5 : 25;
    const fs::path trace = folder / "trace.txt";

    WaveReadState state;
    WaveFormatRecord record;
    if (openWaveFile(wav, state, record) != 0 || findDataChunk(state) != 0) {
        std::fprintf(stderr, "%s: not a wave file\n", wav.c_str());
        return 1;
    }
    const WaveFormat format = record.format;
    const uint64_t dataBytes = state.dataChunk.size;
    closeWaveFile(state);

    SessionState session;
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    LoadedDetector detector(session, request);
    detector.setUp(static_cast<int32_t>(format.samplesPerSec), format.channels, format.bitsPerSample);
    const int32_t n = detector.blockLength();
    const int32_t blockBytes = format.bitsPerSample * format.channels / 8 * n;
    const int blocks = static_cast<int>(dataBytes / static_cast<uint64_t>(blockBytes)) + 1;
    const double seconds = static_cast<double>(dataBytes) / format.avgBytesPerSec;
    std::printf("FILE  %s: %.1f s, %u Hz, %u channels, %u bits; %d blocks of %d frames%s\n", wav.c_str(),
                seconds, format.samplesPerSec, format.channels, format.bitsPerSample, blocks, n,
                given(2) ? "" : " (synthesized)");
    std::printf("ours  %s\n", describeBinary(cli).c_str());
    if (!other.empty())
        std::printf("other %s\n", describeBinary(other).c_str());
    std::printf("load before: %s\n", loadAverage().c_str());

    // The bare limit: one FFTW_MEASURE plan, planned before the clock starts.
    double* in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n) / 2 + 1);
    fftw_plan measured = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    // Measuring leaves wisdom behind, which later ESTIMATE plans of this process would
    // take up: without forgetting it they would be the measured plan, not the run's.
    fftw_forget_wisdom();
    const std::vector<std::vector<uint8_t>> sample = readBlocks(wav, blockBytes, n, 16);
    {
        BlockTransform fold;
        fold.prepare(n, format.channels, format.bitsPerSample, session.karaokeFold);
        std::vector<double> values(2 * static_cast<size_t>(n));
        fold.convertBlock(sample.front().data(), values.data());
        for (int32_t k = 0; k < n; ++k)
            in[k] = values[2 * static_cast<size_t>(k)] * fold.window()[static_cast<size_t>(k)];
    }

    // Today's plan over the same blocks: the floor of any scan that keeps its rounding.
    fftw_plan estimate = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);

    enum { ourScan, ourTraced, ourImproved, otherScan, otherImproved };
    const std::vector<std::string> scanArgs = {"-x", wav.string(), "-rb", "-n"};
    std::vector<std::string> improvedArgs = scanArgs;
    improvedArgs.push_back("--improved");
    std::vector<Kind> kinds = {
        {"ours -n", "ours  scan -n", cli, scanArgs},
        {"ours traced", "ours  scan, trace file", cli, {"-x", wav.string(), "-rb", "-o", trace.string()}},
        {"ours improved", "ours  scan -n --improved", cli, improvedArgs},
    };
    if (!other.empty()) {
        kinds.push_back({"other -n", "other scan -n", other, scanArgs});
        kinds.push_back({"other improved", "other scan -n --improved", other, improvedArgs});
    }

    // One run of each before the rounds: the file into the page cache, and a command that
    // fails found before any time is spent. A build older than a mode just leaves it out.
    for (size_t k = 0; k < kinds.size(); ++k) {
        const ChildRun first = launcher.run(kinds[k].cli, kinds[k].args);
        if (first.status == 0)
            continue;
        if (k < otherScan) {
            std::fprintf(stderr, "failed (exit %d): %s\n", first.status,
                         commandLine(kinds[k], wav, trace).c_str());
            return 1;
        }
        kinds[k].used = false;
        std::printf("left out, it failed (exit %d): %s\n", first.status,
                    commandLine(kinds[k], wav, trace).c_str());
    }
    const ChildRun nothing = launcher.run("/bin/true", {});

    std::printf("\nkinds, all in every round (the processes in reverse order every other round, so that\n"
                "no build always follows the other):\n");
    std::printf("  %-14s a bare FFTW r2c loop over the %d blocks, in this process, FFTW_MEASURE plan\n",
                "bare", blocks);
    std::printf("  %-14s the same loop with the FFTW_ESTIMATE plan that a run makes\n", "estimate");
    for (const Kind& kind : kinds)
        if (kind.used)
            std::printf("  %-14s %s\n", kind.label.c_str(), commandLine(kind, wav, trace).c_str());
    std::printf("wall: elapsed s; cpu: user + system s of the process; MB: its peak resident set\n"
                "(ru_maxrss; a process that does nothing, started the same way, shows %.1f MB)\n\n",
                nothing.status == 0 ? nothing.rss : 0.0);

    std::printf("round    bare estimate");
    for (const Kind& kind : kinds)
        if (kind.used)
            std::printf(" | %-20s", kind.label.c_str());
    std::printf("\n%5s  %6s   %6s", "", "wall", "wall");
    for (const Kind& kind : kinds)
        if (kind.used)
            std::printf(" | %6s %6s %6s", "wall", "cpu", "MB");
    std::printf("\n");

    std::vector<double> bare, bareCpu, bareEstimate, bareEstimateCpu;
    for (int round = 0; round < rounds; ++round) {
        const double cpu0 = processCpuSeconds();
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b)
            fftw_execute(measured);
        bare.push_back(secondsSince(start));
        const double cpu1 = processCpuSeconds();
        bareCpu.push_back(cpu1 - cpu0);
        const auto estimateStart = Clock::now();
        for (int b = 0; b < blocks; ++b)
            fftw_execute(estimate);
        bareEstimate.push_back(secondsSince(estimateStart));
        bareEstimateCpu.push_back(processCpuSeconds() - cpu1);

        std::vector<size_t> order;
        for (size_t k = 0; k < kinds.size(); ++k)
            if (kinds[k].used)
                order.push_back(k);
        if (round % 2)
            std::reverse(order.begin(), order.end());
        for (size_t k : order) {
            const ChildRun run = launcher.run(kinds[k].cli, kinds[k].args);
            if (run.status != 0) {
                std::fprintf(stderr, "round %d failed (exit %d): %s\n", round + 1, run.status,
                             commandLine(kinds[k], wav, trace).c_str());
                return 1;
            }
            kinds[k].runs.push_back(run);
        }
        std::printf("%5d  %6.3f   %6.3f", round + 1, bare.back(), bareEstimate.back());
        for (const Kind& kind : kinds)
            if (kind.used)
                std::printf(" | %6.3f %6.3f %6.1f", kind.runs.back().wall, kind.runs.back().cpu,
                            kind.runs.back().rss);
        std::printf("\n");
    }
    std::printf("load after: %s\n", loadAverage().c_str());

    const double bareS = median(bare);
    std::printf("\nsummary of %d rounds\n", rounds);
    std::printf("  %-28s %15s %15s %14s %9s %6s\n", "", "wall s", "cpu s", "peak RSS MB", "us/block",
                "x real");
    std::printf("  %-28s %7s %7s %7s %7s %7s %6s %9s %6s\n", "", "median", "min", "median", "min", "median",
                "min", "", "time");
    const auto row = [&](const std::string& name, const std::vector<double>& wall,
                         const std::vector<double>& cpu, const std::vector<double>* rss) {
        const double wallS = median(wall);
        std::printf("  %-28s %7.3f %7.3f %7.3f %7.3f", name.c_str(), wallS, lowest(wall), median(cpu),
                    lowest(cpu));
        if (rss)
            std::printf(" %7.1f %6.1f", median(*rss), lowest(*rss));
        else
            std::printf(" %7s %6s", "-", "-");
        std::printf(" %9.1f %6.0f\n", wallS * 1e6 / blocks, seconds / wallS);
    };
    row("bare FFTW_MEASURE loop", bare, bareCpu, nullptr);
    row("bare FFTW_ESTIMATE loop", bareEstimate, bareEstimateCpu, nullptr);
    for (const Kind& kind : kinds) {
        if (!kind.used)
            continue;
        const std::vector<double> rss = figures(kind.runs, &ChildRun::rss);
        row(kind.name, figures(kind.runs, &ChildRun::wall), figures(kind.runs, &ChildRun::cpu), &rss);
    }
    std::printf("  (us/block and x real time: of the median wall; no peak RSS for the loops in this "
                "process)\n");

    // Two ways to one ratio: the median of the rounds' own ratios pairs each run with its
    // neighbour on the same machine; the ratio of the medians needs no pairing. Far apart, the
    // load changed while the rounds ran and neither is to be trusted.
    std::printf("\nratios, under 1 when the first is faster or smaller\n");
    std::printf("  %-36s   %14s   %14s   %14s\n", "", "wall", "cpu", "peak RSS");
    std::printf("  %-36s", "");
    for (int figure = 0; figure < 3; ++figure)
        std::printf("   %6s %7s", "round", "medians");
    std::printf("\n");
    const auto ratio = [&](const char* name, size_t top, size_t bottom) {
        if (!kinds[top].used || !kinds[bottom].used)
            return;
        std::printf("  %-36s", name);
        for (double ChildRun::*figure : {&ChildRun::wall, &ChildRun::cpu, &ChildRun::rss}) {
            const std::vector<double> a = figures(kinds[top].runs, figure);
            const std::vector<double> b = figures(kinds[bottom].runs, figure);
            std::printf("   %6.3f %7.3f", median(roundRatios(a, b)), median(a) / median(b));
        }
        std::printf("\n");
    };
    if (!other.empty()) {
        ratio("ours / other, scan -n", ourScan, otherScan);
        ratio("ours / other, scan -n --improved", ourImproved, otherImproved);
    }
    ratio("--improved / scan -n, ours", ourImproved, ourScan);
    if (!other.empty())
        ratio("--improved / scan -n, other", otherImproved, otherScan);
    std::printf("  (round: the median over the rounds of each round's own ratio; medians: the ratio of\n"
                "  the medians in the summary)\n");

    const std::vector<double> scan = figures(kinds[ourScan].runs, &ChildRun::wall);
    const std::vector<double> traced = figures(kinds[ourTraced].runs, &ChildRun::wall);
    const std::vector<double> improved = figures(kinds[ourImproved].runs, &ChildRun::wall);
    const std::vector<double> scanCpu = figures(kinds[ourScan].runs, &ChildRun::cpu);
    const std::vector<double> tracedCpu = figures(kinds[ourTraced].runs, &ChildRun::cpu);
    const auto line = [](const std::string& name, double wall, double cpu, const char* note) {
        std::printf("  %-38s %6.3f", name.c_str(), wall);
        if (cpu > 0)
            std::printf(" %6.3f", cpu);
        else if (note[0] != '\0')
            std::printf(" %6s", "");
        std::printf("%s\n", note);
    };
    std::printf("\nbare / scan, median of the rounds' own   %6s %6s\n", "wall", "cpu");
    for (const Kind& kind : kinds)
        if (kind.used && kind.cli == other)
            line("bare / " + kind.name, median(roundRatios(bare, figures(kind.runs, &ChildRun::wall))),
                 median(roundRatios(bareCpu, figures(kind.runs, &ChildRun::cpu))), "");
    line("bare / ours scan -n       (goal 0.6)", median(roundRatios(bare, scan)),
         median(roundRatios(bareCpu, scanCpu)), "");
    line("bare / ours scan traced   (goal 0.45)", median(roundRatios(bare, traced)),
         median(roundRatios(bareCpu, tracedCpu)), "");
    line("bare / ours scan -n --improved", median(roundRatios(bare, improved)),
         median(roundRatios(bareCpu, figures(kinds[ourImproved].runs, &ChildRun::cpu))), "");
    line("bare / ours scan -n, best of each", lowest(bare) / lowest(scan), 0,
         "   (the figure of a quiet machine)");
    line("bare / ours scan traced, best of each", lowest(bare) / lowest(traced), 0, "");
    line("estimate / measured plan, best", lowest(bareEstimate) / lowest(bare), 0,
         "   (a scan keeping its plan costs at least this)");
    line("trace / no trace, medians", median(traced) / median(scan), 0, "");
    // The run keeps its deterministic ESTIMATE plan (a measured plan varies from run to run,
    // and the output with it), so the fair limit is a bare loop of that same plan.
    std::printf("\nthe same plan: bare ESTIMATE loop / scan  %6s %6s\n", "wall", "cpu");
    line("estimate / ours scan -n", median(roundRatios(bareEstimate, scan)),
         median(roundRatios(bareEstimateCpu, scanCpu)), "");
    line("estimate / ours scan traced", median(roundRatios(bareEstimate, traced)),
         median(roundRatios(bareEstimateCpu, tracedCpu)), "");
    line("estimate / ours scan -n --improved", median(roundRatios(bareEstimate, improved)),
         median(roundRatios(bareEstimateCpu, figures(kinds[ourImproved].runs, &ChildRun::cpu))), "");

    // The stages as the Detector runs them, timed block by block in one loop over the same
    // in-memory blocks, so that all of them see the same machine; the read is timed over
    // the file itself.
    const int calls = std::min(blocks, 400);
    BlockTransform transform;
    transform.prepare(n, format.channels, format.bitsPerSample, session.karaokeFold);
    NoteEnergies energies(session.parameters);
    energies.startRun(n, static_cast<int32_t>(format.samplesPerSec), session.tuning());
    ChordChain chain(session.parameters);
    chain.reset(static_cast<int32_t>(format.samplesPerSec), &energies.table());
    DetectionResult result;
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = 0;
    FILE* sink = std::fopen("/dev/null", "w");
    TraceWriter writer;
    writer.setStream(sink);
    enum { fold, fft, notes, harmony, tracing, stages };
    double spent[stages] = {};
    for (int i = 0; i < calls; ++i) {
        Clock::time_point t[stages + 1];
        t[0] = Clock::now();
        transform.foldBlock(sample[static_cast<size_t>(i) % sample.size()].data());
        t[1] = Clock::now();
        transform.transformFolded();
        t[2] = Clock::now();
        energies.accumulate(transform.spectrum(), i);
        t[3] = Clock::now();
        chain.analyse(energies.table(), position, result);
        result.blockNumber = i;
        t[4] = Clock::now();
        writer.blockAnalysed(result);
        t[5] = Clock::now();
        for (int stage = 0; stage < stages; ++stage)
            spent[stage] += std::chrono::duration<double>(t[stage + 1] - t[stage]).count();
        position.u.sample += static_cast<uint32_t>(n);
    }
    std::fclose(sink);
    const auto start = Clock::now();
    int32_t count = 0;
    scanBlocks(
        wav, blockBytes, n, [](const uint8_t*, const MediaTime&) {}, count);
    const double readUs = secondsSince(start) * 1e6 / count;
    const double us = 1e6 / calls;
    std::printf("\nper block, in this process                us\n");
    std::printf("  read (file to block)                %6.1f\n", readUs);
    std::printf("  fold and window                     %6.1f\n", spent[fold] * us);
    std::printf("  transform (FFTW, the run's plan)    %6.1f\n", spent[fft] * us);
    std::printf("  note energies                       %6.1f\n", spent[notes] * us);
    std::printf("  note list, key, chords              %6.1f\n", spent[harmony] * us);
    std::printf("  trace section (to /dev/null)        %6.1f\n", spent[tracing] * us);
    std::printf("  bare FFTW_MEASURE transform         %6.1f\n", bareS * 1e6 / blocks);

    parallelScans(cli, folder);

    launcher.stop();
    fftw_destroy_plan(estimate);
    fftw_destroy_plan(measured);
    fftw_free(out);
    fftw_free(in);
    fs::remove_all(folder);
    return 0;
}
