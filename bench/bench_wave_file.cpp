// Throughput of the WAV reader: a 100 MB 16-bit stereo file read in blocks of 64 KiB
// (the engine's block of 16384 frames) and of 1 KiB, compared with a plain read() of
// the same file. The reader should stay close to the plain read.
#include "audio/wave_file.h"
#include "audio/wave_writer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace tonalyx;

namespace fs = std::filesystem;

namespace {

// Times the WAV reader against bare read() calls over the same temporary file. Both benchmarks
// take their block size from the benchmark argument, reopen the file in each iteration and read it
// to the end, so opening and closing are part of the measured time. The file is written on the
// first call of benchFile(), which main makes before the benchmarks run, and main removes it after
// they finish.
constexpr size_t dataBytes = 100u * 1024 * 1024;

const fs::path& benchFile() {
    static const fs::path path = [] {
        const fs::path p =
            fs::temp_directory_path() / ("tonalyx_bench_wave_" + std::to_string(getpid()) + ".wav");
        wavtest::Bytes data(dataBytes);
        // The cast keeps the product modulo 256, so the bytes run 0, 31, 62 and so on, with i = 9
        // giving 279 - 256 = 23.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 31);
        wavtest::writeBytes(
            p, wavtest::riffFile({wavtest::fmtChunk(1, 2, 44100, 16), wavtest::dataChunk(data)}));
        return p;
    }();
    return path;
}

void readWithReader(benchmark::State& state) {
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> block(piece);
    for (auto _ : state) {
        WaveReadState file;
        WaveFormatRecord format;
        if (openWaveFile(benchFile(), file, format) != 0 || findDataChunk(file) != 0) {
            state.SkipWithError("cannot open the bench file");
            return;
        }
        uint32_t n = 0;
        size_t total = 0;
        // Success with n == 0 has to end the loop too, or it would spin at the end of the data.
        while (readWaveData(file, piece, block.data(), n) == 0 && n > 0)
            total += n;
        benchmark::DoNotOptimize(total);
        closeWaveFile(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dataBytes));
}

void readPlain(benchmark::State& state) {
    std::vector<uint8_t> block(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const int fd = ::open(benchFile().c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t got = 0;
        // got is signed so that the -1 of a failed read ends the loop instead of being added as a
        // huge count.
        while ((got = ::read(fd, block.data(), block.size())) > 0)
            total += static_cast<size_t>(got);
        benchmark::DoNotOptimize(total);
        ::close(fd);
    }
    // Counts the sample data only, as readWithReader does, so the two rates compare directly; the
    // few header bytes read here are left out.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(dataBytes));
}

} // namespace

BENCHMARK(readWithReader)->Arg(65536)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(readPlain)->Arg(65536)->Arg(1024)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchFile(); // made before timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove(benchFile());
    return 0;
}
