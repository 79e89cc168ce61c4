// The detection engine of one run: a thin pipeline over one stage per class. For each
// block of PCM frames: block transform (fold, window, FFT) -> note energies with the
// tuning tracker -> note list -> key detector -> chord scorer, into a self-contained
// DetectionResult. Nothing leaves the engine but that result: tracing, display and
// annotation scoring are observers fed by the run.
#pragma once

#include <cstdint>

#include "core/wave_format.h"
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
    void setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);

    // One block of fftLength() frames of interleaved little-endian PCM into result.
    void analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result);

    int32_t fftLength() const;
    int32_t sampleRate() const;
    int32_t blockCount() const;
    ParameterLoader& parameters();
    const ParameterLoader& parameters() const;

    // (private: the stages and the per-run state; to be filled in)
};

} // namespace tonalyx
