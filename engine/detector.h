// The default detection chain: a thin pipeline over one stage per class. For each
// block of PCM frames: block transform (fold, window, FFT) -> note energies with the
// tuning tracker -> the chord chain (note list, key, chords), into a self-contained
// DetectionResult, one result per block. Nothing leaves the engine but that result:
// tracing, display and annotation scoring are observers fed by the run.
#pragma once

#include <cstdint>
#include <string>

#include "core/wave_format.h"
#include "engine/analyser.h"
#include "engine/block_transform.h"
#include "engine/chord_chain.h"
#include "engine/detection_result.h"
#include "engine/note_energies.h"

namespace tonalyx {

class DetectionResult;
struct SessionState;

class Detector : public Analyser {
public:
    // The session is not owned; it must outlive the Detector. useKey: chord scoring
    // uses the detected key.
    explicit Detector(SessionState& session, bool useKey = true);
    ~Detector() override;
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    AnalysisMode mode() const override { return AnalysisMode::Default; }
    // After the parameter load: fixes N from the session's block length, plans the
    // transform and starts the stream. Refuses formats as checkAnalysableFormat does.
    void setUp(const AnalyserConfig& config) override;
    void restart() override;

    // One block of blockLength() frames of interleaved little-endian PCM; its result is
    // ready at once.
    void analyseBlock(const uint8_t* block, const MediaTime& position) override;
    void finish() override {}
    bool nextResult(DetectionResult& result) override;
    std::string modeDescription() const override { return {}; }

    // N: every block is one transform, so the hop is N as well.
    int32_t blockLength() const override { return length; }
    int32_t hop() const override { return length; }
    int32_t sampleRate() const { return rate; }
    int32_t blockCount() const { return blocks; }

    // The stages, as the last block left them (the note table names the notes of a result).
    const BlockTransform& blockTransform() const { return transform; }
    const NoteEnergies& noteEnergies() const { return energies; }
    const KeyDetector& keyDetector() const { return chain.keyDetector(); }

    // The block straight into a result of the caller's (what analyseBlock and nextResult
    // do in two steps).
    void analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result);

private:
    SessionState& session;
    BlockTransform transform;
    NoteEnergies energies;
    ChordChain chain;
    // The last block's result until it is taken; only its analysed fields are handed out,
    // so that the caller's record keeps what the run adds to it (the annotation score).
    DetectionResult blockResult;
    bool ready = false;
    int32_t rate = -1;
    int32_t length = 0;
    int32_t blocks = 0; // analysed in this run
};

} // namespace tonalyx
