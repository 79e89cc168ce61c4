// How close a scan comes to the transform's own limit. Side by side, in one run and
// interleaved (A B C A B C ...) so that a busy machine disturbs all of them alike:
//   A  a bare FFTW real-input loop over the file's blocks with an FFTW_MEASURE plan,
//   B  the whole tonalyx-cli process, -x FILE -rb -n,
//   C  the same with the trace written to a file;
// then the cost per block of each stage of the analysis, measured in this process.
// Usage: bench_scan_limit [tonalyx-cli [file.wav [rounds [other tonalyx-cli]]]]; without a
// file a 10-minute 44100 Hz 16-bit stereo song is synthesized into a temporary folder.
// Another build of tonalyx-cli (an older one, say) joins every round with its scan -n.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
    return run;
}

ChildRun runCli(const fs::path& cli, std::vector<std::string> args) {
    const auto start = Clock::now();
    return waitCli(startCli(cli, std::move(args)), start);
}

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
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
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

} // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path cli =
        argc > 1 ? fs::path(argv[1]) : self.parent_path().parent_path() / "cli" / "tonalyx-cli";
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-bench-limit-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path wav = folder / "ten-minutes.wav";
    if (argc > 2)
        wav = argv[2];
    else
        benchsong::writeSong(wav, 600);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const fs::path other = argc > 4 ? fs::path(argv[4]) : fs::path();
    std::vector<double> otherRatio;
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
    std::printf("%s: %.1f s, %u Hz, %u channels, %u bits; %d blocks of %d frames\n", wav.c_str(), seconds,
                format.samplesPerSec, format.channels, format.bitsPerSample, blocks, n);
    std::printf("load: %s", [] {
        static char text[128] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(text, sizeof text, f))
                text[0] = 0;
            std::fclose(f);
        }
        return text;
    }());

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

    // Each round: the bare loops, then the two runs. The ratios are taken within a round
    // (wall and CPU time), and their median over the rounds is the figure.
    std::vector<double> bare, bareEstimate, scan, traced, scanRatio, tracedRatio, scanCpuRatio,
        tracedCpuRatio;
    runCli(cli, {"-x", wav.string(), "-rb", "-n"}); // the page cache
    for (int round = 0; round < rounds; ++round) {
        const double cpu0 = processCpuSeconds();
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b)
            fftw_execute(measured);
        bare.push_back(secondsSince(start));
        const double bareCpu = processCpuSeconds() - cpu0;
        const auto estimateStart = Clock::now();
        for (int b = 0; b < blocks; ++b)
            fftw_execute(estimate);
        bareEstimate.push_back(secondsSince(estimateStart));
        const ChildRun quiet = runCli(cli, {"-x", wav.string(), "-rb", "-n"});
        const ChildRun written = runCli(cli, {"-x", wav.string(), "-rb", "-o", trace.string()});
        if (quiet.status != 0 || written.status != 0) {
            std::fprintf(stderr, "tonalyx-cli failed (exit %d, %d)\n", quiet.status, written.status);
            return 1;
        }
        scan.push_back(quiet.wall);
        traced.push_back(written.wall);
        scanRatio.push_back(bare.back() / quiet.wall);
        if (!other.empty()) {
            const ChildRun compared = runCli(other, {"-x", wav.string(), "-rb", "-n"});
            otherRatio.push_back(bare.back() / compared.wall);
            std::printf("  round %2d: %s scan %.3f s, bare/scan %.3f\n", round + 1, other.c_str(),
                        compared.wall, otherRatio.back());
        }
        tracedRatio.push_back(bare.back() / written.wall);
        scanCpuRatio.push_back(bareCpu / quiet.cpu);
        tracedCpuRatio.push_back(bareCpu / written.cpu);
        std::printf("  round %2d: bare %.3f s (estimate plan %.3f s), scan %.3f s, traced %.3f s; "
                    "bare/scan %.3f (cpu %.3f), bare/traced %.3f (cpu %.3f)\n",
                    round + 1, bare.back(), bareEstimate.back(), quiet.wall, written.wall, scanRatio.back(),
                    scanCpuRatio.back(), tracedRatio.back(), tracedCpuRatio.back());
    }
    const double bareS = median(bare), estimateS = median(bareEstimate), scanS = median(scan),
                 tracedS = median(traced);
    std::printf("\nmedians of %d rounds          wall s   us/block  x real time\n", rounds);
    std::printf("  bare FFTW_MEASURE r2c loop  %7.3f  %8.1f  %11.0f\n", bareS, bareS * 1e6 / blocks,
                seconds / bareS);
    std::printf(
        "  bare FFTW_ESTIMATE loop     %7.3f  %8.1f  %11.0f   (the run's plan, the floor of a scan)\n",
        estimateS, estimateS * 1e6 / blocks, seconds / estimateS);
    std::printf("  scan -n (whole process)     %7.3f  %8.1f  %11.0f\n", scanS, scanS * 1e6 / blocks,
                seconds / scanS);
    std::printf("  scan with trace file        %7.3f  %8.1f  %11.0f\n", tracedS, tracedS * 1e6 / blocks,
                seconds / tracedS);
    std::printf("ratios, median of the rounds' own    wall    cpu\n");
    if (!other.empty())
        std::printf("  bare / scan -n of the other build %6.3f\n", median(otherRatio));
    std::printf("  bare / scan -n        (goal 0.6)  %6.3f  %6.3f\n", median(scanRatio),
                median(scanCpuRatio));
    std::printf("  bare / scan traced    (goal 0.45) %6.3f  %6.3f\n", median(tracedRatio),
                median(tracedCpuRatio));
    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("  bare / scan -n, best of each      %6.3f           (the figure of a quiet machine)\n",
                best(bare) / best(scan));
    std::printf("  bare / scan traced, best of each  %6.3f\n", best(bare) / best(traced));
    std::printf("  estimate / measured plan, best    %6.3f   (a scan keeping its plan costs at least this)\n",
                best(bareEstimate) / best(bare));
    std::printf("  trace / no trace                  %6.3f\n", tracedS / scanS);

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

    fftw_destroy_plan(estimate);
    fftw_destroy_plan(measured);
    fftw_free(out);
    fftw_free(in);
    fs::remove_all(folder);
    return 0;
}
