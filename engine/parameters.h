// The 21 tunable detector parameters: their table with built-in values, the current
// values that the analysis steps read, the parameter file reader, the number texts of
// the dump and the per-user store, and the parameter sources a run can ask for.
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
// How a run tunes (what a load derives from detector_CentTuning): from a preset offset, following the music
// or not.
struct TuningSettings {
    double presetOffset = 0.0; // semitones
    bool followsMusic = true;
};

// The built-in detector_SamplesPerBuffer: blocks of 16384 frames.
inline constexpr int32_t builtInBlockSetting = 20000;

// One row of the parameter table: the name every file, store and dump uses, whether
// the value is given per 44100 Hz and rescaled to the run's rate, and the built-in value.
struct ParameterDefinition {
    const char* name;
    bool scaleByRate;
    double builtIn;
};

// The table, in row order. Constant: current values live in ParameterValues.
extern const std::array<ParameterDefinition, parameterCount> parameterDefinitions;

// Current value of every parameter, as the analysis steps read them (rescaled to the
// run's rate where the row says so). Starts at the built-in values.
class ParameterValues {
public:
    ParameterValues() { reset(); }

    double operator[](Param p) const { return values[static_cast<size_t>(p)]; }
    void set(Param p, double value) { values[static_cast<size_t>(p)] = value; }
    // Every value back to its built-in value (the first step of a load).
    void reset();

private:
    std::array<double, parameterCount> values{};
};

// The improved detection mode's parameters. They are not rows of the table above: a
// load looks each of them up among the gathered values and otherwise keeps its default,
// so a run that never names them dumps, stores and analyses exactly as before.
enum class ImprovedParam : int {
    detector_ImprovedMode,     // greater than 0 selects the improved mode
    improved_FrameLength,      // analysis frame at 44100 Hz, frames (nearest power of two at the rate)
    improved_HopsPerFrame,     // hop = frame / this
    improved_WindowLength,     // transform length after decimation; decimation = frame / this
    improved_LowPassTaps,      // taps of the anti-alias filter
    improved_LowPassCutoff,    // Hz
    improved_HighestFrequency, // Hz; bins at or above it are not used
    improved_TuningLowest,     // Hz, lowest tuning peak
    improved_TuningHighest,    // Hz, highest tuning peak
    improved_TuningRange,      // dB below the frame's strongest peak
    improved_TuningPrior,      // weight of the pull towards standard tuning
    improved_TuningQuantum,    // semitones
    improved_BassLowNote,      // MIDI note where the bass window starts
    improved_BassHighNote,     // MIDI note where it ends
    improved_BassWeight,       // weight of the bass evidence
    improved_TypeWeight,       // weight of the chord type's prior
    improved_SwitchPenalty,    // cost of a chord change, per 16384 frames at 44100 Hz
    improved_DecisionLag,      // hops a play run waits before deciding
    improved_ScanFixedLag,     // greater than 0: a scan decides like a play run
    improved_ResultOffset,     // result time within the frame, share of the frame
    improved_SilenceRange,     // dB below the loudest frame so far at which a frame shows no chord
    improved_HarmonicShare,    // share of a peak note's energy taken off the note of its 3rd harmonic
    improved_HarmonicDecay,    // factor of that share from one harmonic to the next
    improved_HarmonicCount,    // harmonics taken off, of 3, 5, 6, 7, 9, 10, 11, 12 (0 to 8)
    improved_InversionRatio,   // another chord tone is the bass past this times the root's bass energy
    improved_InversionDecay,   // weight of a chord run's hop in its bass sums, against the hop before
    improved_NoChordScore,     // score of no chord, beside a chord's template score, bass and prior
    improved_ChromaLimit,      // treble chroma limited to this times its third largest value (0: none)
    improved_SteadyReach,      // hops either side whose least chroma a scan's hop is drawn towards (0: none)
    improved_SteadyShare,      // share of what a hop stands above its least over the reach taken off
    improved_LearnedWeight,    // weight of the learned chord templates' scores beside the binary ones
};

inline constexpr int improvedParameterCount = 31;

// Name and default of each improved-mode parameter, in ImprovedParam order.
extern const std::array<ParameterDefinition, improvedParameterCount> improvedParameterDefinitions;

// The values an improved-mode parameter may take, from low to high. Beyond them a value
// means nothing to its stage (a negative weight, a note no piano has) or makes the run
// useless (a frame of gigabytes); NaN lies in no range.
struct ImprovedRange {
    double low;
    double high;
    bool whole;   // a whole number
    bool checked; // false: any value (the switch, which only asks "greater than 0")
};

// In ImprovedParam order. The built-in values and those the evaluation tried lie inside.
inline constexpr std::array<ImprovedRange, improvedParameterCount> improvedParameterRanges = {{
    {0, 0, false, false},      // detector_ImprovedMode
    {1, 4194304, false, true}, // improved_FrameLength: up to the largest block
    {1, 16384, true, true},    // improved_HopsPerFrame: also at most a quarter window, dividing it
    {16, 65536, true, true},   // improved_WindowLength: also a power of two
    {2, 1024, true, true},     // improved_LowPassTaps
    {1, 48000, false, true},   // improved_LowPassCutoff, Hz: also below half the decimated rate
    {1, 48000, false, true},   // improved_HighestFrequency, Hz: also at most half the decimated rate
    {0, 48000, false, true},   // improved_TuningLowest, Hz
    {0, 48000, false, true},   // improved_TuningHighest, Hz
    {0, 200, false, true},     // improved_TuningRange, dB
    {0, 1000, false, true},    // improved_TuningPrior
    {0, 0.5, false, true},     // improved_TuningQuantum, semitones: offsets lie within half of one
    {0, 127, false, true},     // improved_BassLowNote, MIDI
    {0, 127, false, true},     // improved_BassHighNote, MIDI
    {0, 10, false, true},      // improved_BassWeight
    {0, 10, false, true},      // improved_TypeWeight
    {0, 100, false, true},     // improved_SwitchPenalty
    {1, 4096, true, true},     // improved_DecisionLag, hops
    {0, 1, false, true},       // improved_ScanFixedLag
    {0, 1, false, true},       // improved_ResultOffset, share of the frame
    {0, 200, false, true},     // improved_SilenceRange, dB
    {0, 1, false, true},       // improved_HarmonicShare
    {0, 1, false, true},       // improved_HarmonicDecay
    {0, 8, true, true},        // improved_HarmonicCount, of the eight non-octave harmonics
    {1, 1000, false, true},    // improved_InversionRatio: 1000 keeps every chord in root position
    {0, 1, false, true},       // improved_InversionDecay: 1 weighs the run's hops alike
    {-10, 10, false, true},    // improved_NoChordScore: -10 never wins over a chord
    {0, 100, false, true},     // improved_ChromaLimit
    {0, 16, true, true},       // improved_SteadyReach, hops
    {0, 1, false, true},       // improved_SteadyShare
    {0, 10, false, true},      // improved_LearnedWeight
}};

// The improved-mode values in force: defaults, overridden by what a load gathered.
class ImprovedValues {
public:
    ImprovedValues() { reset(); }

    double operator[](ImprovedParam p) const { return values[static_cast<size_t>(p)]; }
    void set(ImprovedParam p, double value) { values[static_cast<size_t>(p)] = value; }
    void reset();
    bool enabled() const { return (*this)[ImprovedParam::detector_ImprovedMode] > 0; }
    // Raises TextException naming the parameter (and the value, where the text always gave
    // it) when the value lies outside its range; check() does so for the first of all.
    void check(ImprovedParam p) const;
    void check() const;
    // The value of a whole-number parameter, checked.
    int32_t wholeNumber(ImprovedParam p) const;

private:
    std::array<double, improvedParameterCount> values{};
};

// Values gathered by a load, unscaled, ordered by name.
using ParameterMap = std::map<std::string, double>;

// Parses a parameter file into the map (lines "name value", "name=value", '#' and '/'
// comments). False only when the file cannot be opened.
bool readParameterFile(const std::string& path, ParameterMap& map);

// "%g" text of a value, independent of the process locale.
std::string formatParameterValue(double value);

// Reads a stored text as a single-precision number ("%g" into a float), widened to double.
// False when the text does not begin with a number.
bool scanStoredValue(const std::string& text, double& value);

} // namespace tonalyx
