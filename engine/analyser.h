// One streaming analysis, driven the way plugin hosts drive one: it names the block
// length it reads and the hop between its results, is set up once from a plain
// configuration, analyses one block at a time at its place in the recording, finishes
// after the last block, and hands out its results in order. Configuration (the
// parameters in force, the stages' tables) is kept apart from the stream state (what
// was heard so far), so a seek restarts the stream and reloads nothing.
//
// Two implementations: the Detector (the default chain, one result per block) and the
// ImprovedAnalyser (several hops per block, results once its decoder decided them).
// chooseAnalyser picks one from the parameters just loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/wave_format.h"
#include "engine/musical_key.h"

namespace tonalyx {

class DetectionResult;
struct SessionState;

enum class AnalysisMode { Default, Improved };

// What a run tells its analyser at set-up.
struct AnalyserConfig {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool wholeRecording = false; // a scan: the whole recording comes, as fast as it can be read
    int64_t expectedFrames = 0;  // the recording's length when known (0: unknown)
};

// What an analyser found about the whole recording, asked for after its last result.
struct AnalysisSummary {
    MusicalKey recordingKey; // the key the recording starts in and returns to; none when unknown
};

class Analyser {
public:
    virtual ~Analyser() = default;

    virtual AnalysisMode mode() const = 0;

    // After the parameter load (the session's values are in force). Raises TextException
    // for a format or a parameter value it cannot analyse with.
    virtual void setUp(const AnalyserConfig& config) = 0;

    // Frames of interleaved PCM each block holds, and frames between two results; both
    // known once set up.
    virtual int32_t blockLength() const = 0;
    virtual int32_t hop() const = 0;

    // One block of blockLength() frames whose first frame lies at position in the
    // recording (a block after a seek, or one wrapped at a loop's end, places its results
    // where it was read).
    virtual void analyseBlock(const uint8_t* block, const MediaTime& position) = 0;
    // After the last block: decides whatever is not decided yet.
    virtual void finish() = 0;
    // The next ready result, in order; false when none is ready.
    virtual bool nextResult(DetectionResult& result) = 0;

    // Forgets what was heard so far, keeping the set-up: the next block, at whatever
    // position it is read, starts a new stream (a play run's seek).
    virtual void restart() = 0;

    // The trace's lines naming the mode and its values; empty for the default mode.
    virtual std::string modeDescription() const = 0;

    // What the results so far say about the whole recording (after finish: all of it).
    // The default chain names no key of its own for it.
    virtual AnalysisSummary summary() const { return {}; }
};

// What chooses the analyser, besides the parameters in force.
struct AnalyserChoice {
    bool improvedAsked = false; // the run asked for the improved mode, whatever the parameters say
    bool useKey = true;         // the default chain's chord scoring uses the detected key
};

// Refuses a format no analyser takes: "Detector: invalid bits per sample" for widths other
// than 16 and 24, "Detector: invalid channel count", "Detector: invalid sample rate".
void checkAnalysableFormat(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);

// The analyser a run uses, chosen once after the parameter load: the improved mode when
// asked for or when detector_ImprovedMode is on, the default chain otherwise. The session
// is not owned; it must outlive the analyser.
// Choosing the improved mode sets the session's detector_ImprovedMode to 1.
std::unique_ptr<Analyser> chooseAnalyser(SessionState& session, const AnalyserChoice& choice);

} // namespace tonalyx
