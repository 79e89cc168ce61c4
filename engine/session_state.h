// What one run leaves for the next in the same program: the parameters' current
// values and the settings derived from them at each load (requested block length,
// preset tuning, whether the tuning follows the music, the karaoke fold), and the
// per-user parameter store. One object, owned by the program's main or by the
// desktop session, passed to every run; nothing of it lives in a global.
#pragma once

#include <cstdint>

#include "core/parameter_store.h"
#include "engine/parameters.h"

namespace tonalyx {

// The largest block a run analyses, in frames: its buffers take about 130 MB.
inline constexpr int32_t maxBlockLength = 4194304;

// The block length a requested one gives: the largest power of two not above it (the
// built-in request's for a request of none).
int32_t blockLengthOf(int32_t requested);

struct SessionState {
    ParameterValues parameters;                     // as the last load left them (rescaled to its rate)
    int32_t blockSizeSetting = builtInBlockSetting; // requested block length; a load may change it
    double presetTuning = 0.0;                      // semitones, detector_CentTuning / 100
    bool autoTuning = true;          // off for good once a load met a nonzero detector_CentTuning
    bool karaokeFold = false;        // detector_KaraokeMode > 0
    ImprovedValues improved;         // the improved mode's values, from the last load
    ParameterStore* store = nullptr; // not owned; null: no per-user store

    // How the stages tune in a run of these settings.
    TuningSettings tuning() const { return {presetTuning, autoTuning}; }

    // Applies the gathered values to the current values and derives the settings
    // (rescaling the per-44100 Hz values to sampleRate). The current values must have
    // been put back to their built-in values first. A map that checkParameterMap refuses
    // raises TextException and changes nothing.
    void applyParameterMap(const ParameterMap& map, int32_t sampleRate);

    // Raises TextException, with the text the run shows, for the first gathered value a
    // load refuses: a block length above maxBlockLength, an improved value outside its
    // range and, when the improved mode is to run (asked for, or turned on by the map),
    // a design that cannot work at sampleRate. Changes nothing.
    static void checkParameterMap(const ParameterMap& map, int32_t sampleRate, bool improvedAsked);
};

// The improved mode's values of a map: the defaults, and what the map names.
ImprovedValues improvedValuesOf(const ParameterMap& map);

} // namespace tonalyx
