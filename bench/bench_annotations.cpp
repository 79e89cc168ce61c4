// Annotation files: reading a long file of score points and a 100 MB single line, and
// finding the point in force for every block of a long recording.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/reference/annotations.h"

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Puts the process id in the name, so that two benchmark processes running at once do not
// overwrite each other's files. The callers write the file before their timed loop and remove it
// after.
fs::path scratch(const std::string& name) {
    return fs::temp_directory_path() / ("tonalyx-bench-" + std::to_string(getpid()) + "-" + name);
}

void readManyPoints(benchmark::State& state) {
    const fs::path path = scratch("many.cho");
    const int64_t count = state.range(0);
    {
        // The enclosing braces close the stream, so all its data is flushed before the file is
        // read or its size taken.
        std::ofstream out(path, std::ios::binary);
        for (int64_t i = 1; i <= count; ++i)
            out << "[" << i * 1000 << "] (Am7) [C] verse " << i << "\r\n";
    }
    std::vector<ScorePoint> points;
    for (auto _ : state) {
        readAnnotationPoints(path.string(), points);
        benchmark::DoNotOptimize(points.data());
    }
    // Bytes over all iterations, for the throughput column; the size has to be read before the
    // file is removed.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
    state.counters["points"] = static_cast<double>(points.size());
    fs::remove(path);
}
BENCHMARK(readManyPoints)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void readHugeLine(benchmark::State& state) {
    const fs::path path = scratch("huge.cho");
    {
        std::ofstream out(path, std::ios::binary);
        out << "[100] (C)\n";
        // One hundred blocks of 1 MiB make a single line of 104857600 spaces between two short
        // point lines, without holding the whole line in memory here.
        const std::string block(1 << 20, ' ');
        for (int i = 0; i < 100; ++i)
            out << block;
        out << "\n[200] (G)\n";
    }
    std::vector<ScorePoint> points;
    for (auto _ : state) {
        readAnnotationPoints(path.string(), points);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
    fs::remove(path);
}
BENCHMARK(readHugeLine)->Unit(benchmark::kMillisecond);

// One look-up per block of an hour at 44100 Hz against a point every two seconds.
void findForEveryBlock(benchmark::State& state) {
    std::vector<ScorePoint> points;
    // Points at 88200, 176400 and so on, 1799 in all, since the hour's end at 158760000 is
    // excluded; that value still fits in int32_t.
    for (int32_t s = 88200; s < 3600 * 44100; s += 88200) {
        ScorePoint p;
        p.sample = s;
        points.push_back(p);
    }
    ScorePoint terminal;
    terminal.sample = terminalSample;
    // The terminal point goes in last, after the real ones.
    points.push_back(terminal);
    for (auto _ : state) {
        int64_t found = 0;
        // Steps by one block length, which makes 9690 look-ups per iteration. Their sum is handed
        // to DoNotOptimize so that the compiler cannot discard them.
        for (int32_t s = 0; s < 3600 * 44100; s += 16384)
            found += findScorePointWithin(points, 16384, 33704, s);
        benchmark::DoNotOptimize(found);
    }
    state.counters["blocks"] = 3600.0 * 44100 / 16384;
}
BENCHMARK(findForEveryBlock)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
