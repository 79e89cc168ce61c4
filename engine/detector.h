// The detection engine of one run: a thin pipeline over one stage per class. For each
// block of PCM frames: block transform (fold, window, FFT) -> note energies with the
// tuning tracker -> note list -> key detector -> chord scorer, into a self-contained
// DetectionResult. Nothing leaves the engine but that result: tracing, display and
// annotation scoring are observers fed by the run.
#pragma once

#include <cstdint>

#include "core/wave_format.h"
#include "engine/block_transform.h"
#include "engine/chord_scorer.h"
#include "engine/key_detector.h"
#include "engine/note_energies.h"
#include "engine/note_list_builder.h"
#include "engine/parameter_loader.h"

namespace tonalyx {

class DetectionResult;
struct SessionState;

class Detector {
public:
    // The session is not owned; it must outlive the Detector. useKey: chord scoring
    // uses the detected key.
    Detector(SessionState& session, ParameterRequest request, bool useKey = true);
    ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // Prepares a run for the sample format: loads the parameters, fixes N, plans the
    // transform. Raises TextException "Detector: invalid bits per sample" for widths other
    // than 16 and 24, "Detector: invalid channel count" and "Detector: invalid sample rate".
    // With improvedAsked, or detector_ImprovedMode in the parameters just loaded, the
    // improved mode analyses the blocks: the transform is not planned for them.
    void setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample, bool improvedAsked = false);
    // Whether the last setUp left the blocks to the improved mode.
    bool improvedRun() const { return improved; }

    // One block of fftLength() frames of interleaved little-endian PCM into result.
    void analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result);

    // The run's block length: N, or the length another pipeline reads the blocks in (the
    // improved mode), so that every observer sees the blocks the run reads. This Detector
    // analyses no block after that.
    void setBlockLength(int32_t frames) { length = frames; }

    int32_t fftLength() const;
    int32_t sampleRate() const;
    int32_t blockCount() const;
    ParameterLoader& parameters();
    const ParameterLoader& parameters() const;

    // The stages, as the last block left them (the note table names the notes of a result).
    const BlockTransform& blockTransform() const { return transform; }
    const NoteEnergies& noteEnergies() const { return energies; }
    const KeyDetector& keyDetector() const { return keys; }

private:
    SessionState& session;
    ParameterLoader loader;
    bool useKey;
    BlockTransform transform;
    NoteEnergies energies;
    NoteListBuilder noteLists;
    KeyDetector keys;
    ChordScorer chordScorer;
    int32_t rate = -1;
    int32_t length = 0;
    bool improved = false;
    int32_t blocks = 0;      // analysed in this run
    int32_t currentKey = -1; // of the last block: its scale biases the next block's note list
};

} // namespace tonalyx
