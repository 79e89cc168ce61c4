// Cost of the harmony steps of one block (note list, key decision, chord scoring)
// on note energies of a dense chord, so every root and chord type is examined.
#include <benchmark/benchmark.h>

#include <iterator>

#include "engine/chord_chain.h"
#include "engine/chord_scorer.h"
#include "engine/detection_result.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"
#include "engine/note_list_builder.h"
#include "engine/parameters.h"

using namespace tonalyx;

namespace {

// The harmony stages with the built-in values, and a note table that holds a seven-tone
// block with some spread over the octaves.
struct HarmonyBench {
    HarmonyBench() {
        buildMidiReference(table);
        const int notes[] = {48, 52, 55, 59, 60, 62, 64, 65, 67, 69, 71, 72, 76, 79};
        for (size_t i = 0; i < std::size(notes); ++i) {
            MidiNote& row = table.rows[notes[i] - 21];
            row.current = 100.0 + 37.0 * static_cast<double>(i % 5);
            row.history = 20.0 * static_cast<double>(i % 3);
        }
        chain.reset(44100, &table);
    }

    // The chord chain of a block, as the Detector runs it.
    void analyse(const MediaTime& position, DetectionResult& result) {
        result.position = position;
        chain.analyse(table, position, result);
    }

    ParameterValues parameters;
    MidiReference table;
    NoteListBuilder builder{parameters};
    ChordScorer scorer{parameters};
    ChordChain chain{parameters};
};

void BM_BuildNoteList(benchmark::State& state) {
    HarmonyBench bench;
    NoteList notes;
    int32_t topCount = 0;
    for (auto _ : state) {
        bench.builder.build(bench.table, 0, notes, topCount);
        benchmark::DoNotOptimize(notes.data());
    }
}
BENCHMARK(BM_BuildNoteList);

void BM_DetectKey(benchmark::State& state) {
    HarmonyBench bench;
    NoteList notes;
    int32_t topCount = 0;
    bench.builder.build(bench.table, -1, notes, topCount);
    KeyDetector keys(bench.parameters);
    keys.reset(0, &bench.table);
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
    bench.builder.build(bench.table, -1, notes, topCount);
    ChordList chords;
    for (auto _ : state) {
        bench.scorer.score(notes, bench.table, 0, chords);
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
        bench.analyse(position, result);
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
    bench.analyse(position, result);
    for (auto _ : state) {
        DetectionResult copy(result);
        benchmark::DoNotOptimize(&copy);
    }
}
BENCHMARK(BM_CopyResult);

} // namespace

BENCHMARK_MAIN();
