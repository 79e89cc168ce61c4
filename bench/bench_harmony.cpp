// Cost of the harmony step of one block (note list, key decision, chord scoring)
// on note energies of a dense chord, so every root and chord type is examined.
#include <benchmark/benchmark.h>

#include "engine/chord_score.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/key_detector.h"
#include "run/run_options.h"

using namespace tonalyx;

namespace {

// A Detector whose note table holds a seven-tone block with some spread over the octaves.
struct HarmonyBench {
    HarmonyBench() {
        options.paramSource = static_cast<int32_t>(ParameterSource::BuiltIn);
        detector.setUp(44100, 2, 16);
        const int notes[] = {48, 52, 55, 59, 60, 62, 64, 65, 67, 69, 71, 72, 76, 79};
        for (size_t i = 0; i < std::size(notes); ++i) {
            MidiNote& row = detector.noteTable.rows[notes[i] - 21];
            row.current = 100.0 + 37.0 * static_cast<double>(i % 5);
            row.history = 20.0 * static_cast<double>(i % 3);
        }
    }
    RunOptions options;
    Detector detector{&options};
};

void BM_BuildNoteList(benchmark::State& state) {
    HarmonyBench bench;
    NoteList notes;
    int32_t topCount = 0;
    for (auto _ : state) {
        buildNoteList(bench.detector.noteTable, 0, notes, topCount);
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(BM_BuildNoteList);

void BM_DetectKey(benchmark::State& state) {
    HarmonyBench bench;
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(bench.detector.noteTable, -1, notes, topCount);
    KeyDetector keys;
    keys.reset(0, &bench.detector.noteTable);
    MediaTime position;
    position.type = timeSamples;
    for (auto _ : state)
        benchmark::DoNotOptimize(keys.detectKey(position, notes));
}
BENCHMARK(BM_DetectKey);

void BM_ScoreChords(benchmark::State& state) {
    HarmonyBench bench;
    NoteList notes;
    int32_t topCount = 0;
    buildNoteList(bench.detector.noteTable, -1, notes, topCount);
    ChordList chords;
    for (auto _ : state) {
        scoreChords(notes, bench.detector.noteTable, 0, chords);
        benchmark::DoNotOptimize(chords.data());
    }
    state.counters["candidates"] = static_cast<double>(chords.size());
}
BENCHMARK(BM_ScoreChords);

// The whole step with a fresh result per block, as the block loop does it.
void BM_AnalyseHarmony(benchmark::State& state) {
    HarmonyBench bench;
    MediaTime position;
    position.type = timeSamples;
    for (auto _ : state) {
        DetectionResult result;
        bench.detector.analyseHarmony(position, result);
        benchmark::DoNotOptimize(result.chords.data());
        position.u.sample += 16384;
    }
}
BENCHMARK(BM_AnalyseHarmony);

// Copying a result, as publishing it to the window does.
void BM_CopyResult(benchmark::State& state) {
    HarmonyBench bench;
    MediaTime position;
    position.type = timeSamples;
    DetectionResult result;
    bench.detector.analyseHarmony(position, result);
    for (auto _ : state) {
        DetectionResult copy(result);
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_CopyResult);

} // namespace

BENCHMARK_MAIN();
