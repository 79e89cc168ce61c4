// One run from the wave file check to the score line: the options decide between a
// scan and a play run, the trace, the annotation scoring and the chord-mark recording.
// The run owns its parameter load and its analyser (chosen once from them), its annotation scorer, its trace
// and recording files and, for a play run, the output device; every analysed block goes through the scorer
// and then to every sink (the trace writer first, then the ones added).
//
// Threads: runAndCapture runs on the caller's thread (the command line's main thread,
// or the window's play thread); control() is for any thread; the output device's
// callbacks run on the sound library's threads (see run/wave_player.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/wave_format.h"
#include "engine/analyser.h"
#include "engine/detection_result.h"
#include "engine/parameter_loader.h"
#include "engine/reference/annotation_scorer.h"
#include "run/chord_mark_file.h"
#include "run/run_control.h"
#include "run/run_options.h"
#include "run/run_shape.h"
#include "run/trace_file.h"
#include "run/trace_writer.h"
#include "run/wave_player.h"

namespace tonalyx {

class ResultSink;
struct SessionState;

class AnalysisRun {
public:
    // Buffers a play run keeps between reading and the sound.
    static constexpr int32_t playerBufferCount = 4;
    // The most one block of the file may take in memory, whatever its channel count:
    // a scan holds one block, a play run four.
    static constexpr int64_t maxBlockBytes = 64 * 1024 * 1024;

    // Neither is owned; both must outlive the run. The options' errorText receives the
    // run's failure.
    AnalysisRun(RunOptions& options, SessionState& session);
    ~AnalysisRun();
    AnalysisRun(const AnalysisRun&) = delete;
    AnalysisRun& operator=(const AnalysisRun&) = delete;

    // Adds a sink fed after the trace; not owned. Before the run starts.
    void addSink(ResultSink& sink);

    // The chord reference of a scored run, instead of the one beside the recording (see
    // run/reference_file.h); strict: a .lab label outside the chord types fails the run.
    void setReference(const std::filesystem::path& path, bool strict);
    // The file the user named when waveFile is a converted copy of it: its reference lies
    // beside it, and score lines and messages name it.
    void setSourceFile(const std::string& path) { sourceFile = path; }

    // A scored run's score line is kept (keptScoreLine) instead of recorded, for a caller
    // that records it only once the rest of its own work has succeeded (a batch job).
    void keepScoreLine() { keepingScoreLine = true; }
    const std::string& keptScoreLine() const { return scoreLine; }

    // The whole run; never throws. A failure leaves its text in the options' errorText.
    void runAndCapture();
    // Starts the analysis afresh, as at the start of the file (after a seek of a play
    // run; on the run's thread). The parameters stay as loaded.
    void restartAnalysis();

    RunControl& control() { return runControl; }
    int32_t blocksDone() const { return blockCount; }
    // The run's shape as its sinks were told it (zero before the set-up).
    const RunShape& shape() const { return runShape; }
    // The analyser the parameters chose; null before the set-up.
    const Analyser* analyser() const { return engine.get(); }
    const ParameterLoader& parameters() const { return loader; }
    const AnnotationScorer& scorer() const { return annotationScorer; }
    const WavePlayer& player() const { return device; }
    WavePlayer& player() { return device; }
    const TraceWriter& traceWriter() const { return trace; }
    const ChordMarkFile& chordMarks() const { return marks; }
    const WaveFormat& waveFormat() const { return format; }
    int32_t blockBytes() const { return bytesPerBlock; }
    // Blocks a live run left out to keep up with the sound.
    int32_t blocksSkipped() const { return skippedBlocks; }

private:
    void playWaveFile();
    void openOutputs();
    void finishTrace();
    void prepareForFile();
    int32_t scan();
    int32_t play(int32_t deviceIndex);
    // A live run (run/live_run.cpp): the input device instead of the wave file.
    void listenLive();
    void analyseBlock(const uint8_t* block, const MediaTime& position);
    // Every result the analyser has ready, through the scorer to the trace and the sinks.
    void deliverResults();
    void finishAnalysis();
    // What the analyser found about the whole recording, to every sink.
    void announceSummary();
    void recordRunScore();

    RunOptions& options;
    SessionState& session;
    ParameterLoader loader;
    std::unique_ptr<Analyser> engine;
    RunShape runShape;
    AnnotationScorer annotationScorer;
    TraceFile traceFile;
    TraceWriter trace;
    ChordMarkFile marks;
    WavePlayer device;
    RunControl runControl;
    std::vector<ResultSink*> sinks;
    std::filesystem::path wavePath;
    std::filesystem::path annotationPath;
    std::filesystem::path referencePath; // chosen by the caller; empty: beside the recording
    bool strictReference = false;
    std::string sourceFile; // empty: the wave file itself
    bool keepingScoreLine = false;
    std::string scoreLine; // kept, not recorded
    WaveFormat format{};
    int32_t bytesPerBlock = 0;
    int32_t blockCount = 0;
    int32_t skippedBlocks = 0;
    std::string readProblem;     // the reader's reason when the loop failed
    int64_t recordingFrames = 0; // of the wave file, as its check found them
    DetectionResult result;      // reused for every block
};

} // namespace tonalyx
