// Batch scaling: one corpus of generated recordings scanned by tonalyx-cli with --jobs
// 1, 2, 4, ... up to all cores. Prints the wall time, the time per scan (wall time x jobs
// / files) and its ratio to the one-job time per scan: a batch on all cores should keep
// each scan near its one-core speed. Usage: bench_batch [FILES] [SECONDS].
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_writer.h"

namespace fs = std::filesystem;
namespace wavtest = tonalyx::wavtest;

namespace {

double runCli(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TONALYX_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "tonalyx-cli failed\n");
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 60;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const fs::path folder = fs::temp_directory_path() / ("tonalyx-bench-batch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<std::vector<double>> chords = {{60, 64, 67}, {57, 60, 64}, {65, 69, 72}, {67, 71, 74}};
    wavtest::Signal signal;
    for (double t = 0; t < seconds; t += 2.0) {
        const auto& notes = chords[static_cast<size_t>(t / 2.0) % chords.size()];
        const wavtest::Signal part = wavtest::chord(44100, notes, 2.0, 0.2, wavtest::pianoShape());
        signal.insert(signal.end(), part.begin(), part.end());
    }
    const auto samples = wavtest::toPanned(signal, 16, 0.0);
    for (int i = 0; i < files; ++i)
        wavtest::writeWav(folder / ("f" + std::to_string(1000 + i) + ".wav"), samples, 2, 44100, 16);

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> jobs;
    for (int j = 1; j < cores; j *= 2)
        jobs.push_back(j);
    jobs.push_back(cores);
    std::printf("%d files of %.0f s (%.2f h of audio), %d cores\n", files, seconds, files * seconds / 3600.0,
                cores);
    std::printf("%6s %10s %14s %16s %12s\n", "jobs", "wall s", "x real time", "s per scan", "vs 1 job");
    runCli({"-x", folder.string(), "-rb", "--jobs", "1"}); // warm the page cache
    double single = 0;
    for (int j : jobs) {
        const double wall = runCli({"-x", folder.string(), "-rb", "--jobs", std::to_string(j)});
        const double perScan = wall * std::min(j, files) / files;
        if (j == 1)
            single = perScan;
        std::printf("%6d %10.2f %14.0f %16.4f %12.2f\n", j, wall, files * seconds / wall, perScan,
                    perScan / single);
    }
    fs::remove_all(folder);
    return 0;
}
