// The 21 tunable detector parameters: their table with built-in values, the
// process-wide current values that the analysis steps read, the settings derived
// from them at each load, and the parameter sources a run can ask for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tonalyx {

// Requested and effective source of the parameter values.
enum class ParameterSource : int32_t {
    Default = 0,  // parameter file, then the per-user store
    BuiltIn = 1,  // built-in values only
    File = 2,     // parameter file only
    Registry = 3, // per-user store only
};

// Word used for a source in the parameter dump ("default" for unknown codes).
const char* parameterSourceWord(ParameterSource source);

// One row of the parameter table. `value` is the process-wide current value.
struct ParameterDefinition {
    const char* name;
    bool scaleByRate;
    double value;
    double builtIn;
};

// Row indices, in table order.
enum class Param : int {
    midiref_AgeFactor,
    midiref_BassBiasExp,
    midiref_NoteKeyBias,
    keydetector_KeyDetectRewardExp,
    keydetector_KeyHistoryRewardFactor,
    keydetector_KeyRelatedBoostFactor,
    keydetector_NoteHistoryAgeFactor,
    keydetector_DetectThreshhold,
    keydetector_HistoryWeight,
    chord_ToneWeightBoostFactor,
    chordmap_ToneLossFactor,
    chordmap_ToneOverweightExp,
    chordmap_PrevScoreBias,
    chordmap_KeyTonesFactor,
    chordmap_ChordRoleFactor,
    chordmap_ChordTransitionFactor,
    chordmap_MinimumToneWeight,
    detector_CentTuning,
    detector_SamplesPerBuffer,
    detector_KaraokeMode,
    paramfile_SampleWindowSize,
};

inline constexpr int parameterCount = 21;

// The table, process-wide. Only loadParameters changes the current values.
extern std::array<ParameterDefinition, parameterCount> parameterTable;

// Current value of a parameter, as the analysis steps read it (rescaled to the sample rate
// where the row says so).
inline double paramValue(Param p) {
    return parameterTable[static_cast<int>(p)].value;
}

// Settings derived at each load.
extern int32_t blockSizeSetting; // requested block length; 20000 before any load
extern double presetTuning;      // semitones, detector_CentTuning / 100
extern bool autoTuning;          // off once a load met a nonzero detector_CentTuning
extern bool karaokeFold;         // detector_KaraokeMode > 0

// Values gathered by a load, unscaled, ordered by name.
using ParameterMap = std::map<std::string, double>;

// Puts every current value back to its built-in value (the first step of a load).
void resetParameterValues();

// Applies the gathered values to the current values and derives the settings
// (rescaling the per-44100 Hz values to sampleRate).
void applyParameterMap(const ParameterMap& map, int32_t sampleRate);

// Parses a parameter file into the map (lines "name value", "name=value", '#' and '/'
// comments). False only when the file cannot be opened.
bool readParameterFile(const std::string& path, ParameterMap& map);

// "%g" text of a value, independent of the process locale.
std::string formatParameterValue(double value);

// Reads a stored text as a single-precision number ("%g" into a float), widened to double.
// False when the text does not begin with a number.
bool scanStoredValue(const std::string& text, double& value);

} // namespace tonalyx
