// Cost of the whole per-block analysis with the built-in parameters (16-bit stereo,
// 44100 Hz, N = 16384) against a bare FFTW real-input transform of the same length.
// The goal: analyseBlock costs at most twice the bare transform.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fftw3.h>
#include <vector>

#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/fft.h"
#include "engine/session_state.h"
#include "tests/support/loaded_detector.h"

using namespace tonalyx;

namespace {

// A chord-like test block: C major triad with a few harmonics, stereo, 16 bits.
std::vector<uint8_t> makeBlock(int frames, int offset) {
    // Four bytes per frame: two channels of two bytes each.
    std::vector<uint8_t> bytes(4 * static_cast<size_t>(frames));
    const double notes[] = {261.63, 329.63, 392.0};
    for (int k = 0; k < frames; ++k) {
        // The offset keeps time running across calls, so blocks made at successive multiples of
        // the block length join without a jump in phase.
        const double t = (offset + k) / 44100.0;
        double v = 0;
        for (double f : notes)
            for (int h = 1; h <= 4; ++h)
                v += std::sin(2 * 3.141592653589793 * f * h * t) / (h * 4.0);
        // Each note peaks below (1 + 1/2 + 1/3 + 1/4) / 4 = 0.52, so the three together stay under
        // 1.57 and the scaled value under about 14100, well inside 16 bits.
        const auto s = static_cast<int16_t>(v * 9000);
        for (int ch = 0; ch < 2; ++ch) {
            // Low byte first, as 16-bit PCM is laid out in wave files; both channels get the same
            // sample.
            bytes[4 * k + 2 * ch] = static_cast<uint8_t>(s & 0xFF);
            bytes[4 * k + 2 * ch + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        }
    }
    return bytes;
}

// Detector set-up and signal generation happen before the timed loop, so an iteration pays only
// for the position, a fresh result and the analysis itself.
void BM_AnalyseBlock(benchmark::State& state) {
    SessionState session;
    ParameterRequest request;
    request.source = ParameterSource::BuiltIn;
    request.folder = "/nonexistent-folder";
    LoadedDetector detector(session, request);
    detector.setUp(44100, 2, 16);
    const int n = detector.blockLength();
    std::vector<std::vector<uint8_t>> blocks;
    // Eight consecutive stretches of one signal, reused in turn; the phase is continuous within
    // the eight but not where the index wraps to 0.
    for (int i = 0; i < 8; ++i)
        blocks.push_back(makeBlock(n, i * n));
    MediaTime position;
    position.type = timeSamples;
    size_t index = 0;
    for (auto _ : state) {
        // The position follows the detector's own block count rather than the index, so it does
        // not jump back when the blocks are reused: a count of 9 gives 9 * 16384 = 147456.
        position.u.sample = static_cast<uint32_t>(detector.blockCount()) * static_cast<uint32_t>(n);
        DetectionResult result;
        detector.analyseBlock(blocks[index].data(), position, result);
        benchmark::DoNotOptimize(result);
        index = (index + 1) % blocks.size();
    }
    state.counters["N"] = n;
}

// The baseline of the printed ratio. The length is fixed at 16384 and has to equal the detector's
// block length for the comparison to hold; the N counters of both runs show whether it does.
void BM_BareFftwRealTransform(benchmark::State& state) {
    const int n = 16384;
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // A real transform of n values yields n / 2 + 1 complex ones, here 8193. FFTW_ESTIMATE plans
    // without measuring, so planning is quick and leaves the arrays untouched.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int k = 0; k < n; ++k)
        in[k] = std::sin(k * 0.1) * 1000.0;
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        // Makes the compiler treat the output as read, so the stores of one transform cannot be
        // dropped because the next overwrites them.
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    state.counters["N"] = n;
}

// The input is rebuilt as interleaved real and imaginary parts on each pass, because the transform
// gets only this one buffer. The timing therefore includes the n sine calls as well as the
// transform.
void BM_ReferenceFftForward(benchmark::State& state) {
    const int n = 16384;
    std::vector<double> data(2 * n);
    for (auto _ : state) {
        for (int k = 0; k < n; ++k) {
            data[2 * k] = std::sin(k * 0.1) * 1000.0;
            data[2 * k + 1] = 0.0;
        }
        fftForward(data.data(), n);
        benchmark::DoNotOptimize(data.data());
    }
}

} // namespace

BENCHMARK(BM_BareFftwRealTransform);
BENCHMARK(BM_AnalyseBlock);
BENCHMARK(BM_ReferenceFftForward);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Prints the ratio of the two runs after the table.
    struct Ratio : benchmark::ConsoleReporter {
        // Zero means that benchmark has not reported, which happens when a command-line filter
        // leaves it out.
        double fftw = 0, analyse = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& run : runs) {
                // Plain runs, or the mean when repetitions are asked for.
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                    continue;
                if (run.run_name.function_name == "BM_BareFftwRealTransform")
                    fftw = run.GetAdjustedRealTime();
                if (run.run_name.function_name == "BM_AnalyseBlock")
                    analyse = run.GetAdjustedRealTime();
            }
            // The base class prints the usual table; without this call only the ratio would
            // appear.
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both times are needed, which also rules out a division by zero. An analysis of 150 against a
    // transform of 100 prints 1.50.
    if (reporter.fftw > 0 && reporter.analyse > 0)
        std::printf("analyseBlock / bare FFTW transform: %.2f (goal: at most 2.00)\n",
                    reporter.analyse / reporter.fftw);
    benchmark::Shutdown();
    return 0;
}
