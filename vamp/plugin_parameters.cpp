// The plugins' parameter table, and its load into a session.
#include "vamp/plugin_parameters.h"

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "engine/session_state.h"

namespace tonalyx {

namespace {

// Builds the parameter rows a host is shown, keeps a float value for each, and turns them into the
// map a session loads. The constructor fills rows and values in step, so one index serves both,
// and value and set search the rows by identifier. load asks parameterMap for the values and
// improvedMode for the mode, has the pair checked, and only then changes the session. The texts
// kept here are matched to the engine's tables purely by position.
struct Words {
    const char* name;
    const char* unit;
    const char* description;
};

// In ImprovedParam order, from improved_FrameLength on (the switch is the mode parameter).
constexpr std::array<Words, improvedParameterCount - 1> improvedWords = {{
    {"Frame length", "frames", "Analysis frame at 44100 Hz (the nearest power of two at the rate)"},
    {"Hops per frame", "", "Results per frame: the hop is the frame divided by this"},
    {"Window length", "", "Transform length after decimation (a power of two)"},
    {"Low-pass taps", "", "Taps of the anti-alias filter"},
    {"Low-pass cut-off", "Hz", "Cut-off of the anti-alias filter, below half the decimated rate"},
    {"Highest frequency", "Hz", "Bins at or above it are not used"},
    {"Lowest tuning peak", "Hz", "Lowest peak the tuning estimate takes"},
    {"Highest tuning peak", "Hz", "Highest peak the tuning estimate takes"},
    {"Tuning range", "dB", "Peaks this far below the frame's strongest are left out of the tuning"},
    {"Tuning prior", "", "Weight of the pull towards standard tuning"},
    {"Tuning quantum", "semitones", "Step of the tuning offset"},
    {"Bass low note", "MIDI", "Note where the bass window starts"},
    {"Bass high note", "MIDI", "Note where the bass window ends"},
    {"Bass weight", "", "Weight of the bass evidence"},
    {"Type weight", "", "Weight of the chord type's prior"},
    {"Switch penalty", "", "Cost of a chord change, per 16384 frames at 44100 Hz"},
    {"Decision lag", "hops", "Hops a fixed-lag decision waits"},
    {"Fixed lag", "", "Above 0: decide with the fixed lag instead of along the whole path"},
    {"Result offset", "", "Result time within the frame, as a share of the frame"},
    {"Silence range", "dB", "Frames this far below the loudest so far show no chord"},
    {"Harmonic share", "", "Share of a peak note's energy taken off the note of its 3rd harmonic"},
    {"Harmonic decay", "", "Factor of that share from one harmonic to the next"},
    {"Harmonic count", "", "Harmonics taken off, of 3, 5, 6, 7, 9, 10, 11, 12"},
    {"Inversion ratio", "", "Another chord tone is the bass past this times the root's bass energy"},
    {"Inversion decay", "", "Weight of a chord's earlier hops in its bass sums"},
    {"No-chord score", "", "Score of no chord, beside a chord's template score, bass and prior"},
    {"Chroma limit", "", "Treble chroma limited to this times its third largest value (0: none)"},
    {"Steady reach", "hops",
     "Hops either side whose least chroma a hop is drawn towards, whole path only (0: none)"},
    {"Steady share", "", "Share of the way to that least taken (0: none)"},
    {"Learned weight", "", "Weight of the learned chord templates beside the binary ones (0: none)"},
}};

// The identifier and the built-in value come from the engine's table, indexed by the enum's
// number, so the table must stand in Param order. Only the texts, the range and the whole-number
// flag are given here.
PluginParameter detectorRow(Param p, const char* name, const char* unit, const char* description, float low,
                            float high, bool whole) {
    const ParameterDefinition& row = parameterDefinitions[static_cast<size_t>(p)];
    return PluginParameter{row.name, name, description, unit, low, high, row.builtIn, whole, {}};
}

} // namespace

// The order of the push_backs is the order list() shows. Without withMode there is no "mode" row
// at all, which improvedMode later recognises by the NaN that value returns.
PluginParameters::PluginParameters(bool withMode) {
    if (withMode)
        rows.push_back(PluginParameter{"mode",
                                       "Mode",
                                       "The improved mode, or the default chain",
                                       "",
                                       0,
                                       1,
                                       0,
                                       true,
                                       {"Improved", "Default chain"}});
    // The default chain's block request (the block is the largest power of two not above it),
    // its preset tuning (0: follow the music) and its karaoke fold (L - R/2).
    rows.push_back(detectorRow(Param::detector_SamplesPerBuffer, "Samples per buffer (default chain)",
                               "frames", "Block length request of the default chain", 2048,
                               static_cast<float>(maxBlockLength), true));
    // Fractions of a cent are accepted here, unlike in the rows before and after it, which take
    // whole numbers.
    rows.push_back(detectorRow(Param::detector_CentTuning, "Preset tuning", "cents",
                               "Tuning offset to use instead of following the music (0: follow it)", -100,
                               100, false));
    rows.push_back(detectorRow(Param::detector_KaraokeMode, "Karaoke fold", "",
                               "1: analyse left minus half the right channel", 0, 1, true));
    // Entry 0 is the improved mode's switch, which the mode parameter stands for, so the loop
    // starts at 1. improvedWords has no entry for the switch and is read one lower: definition 1
    // goes with words 0, "Frame length". Definitions, ranges and words must be changed together. A
    // swapped pair still compiles and shows one parameter's text with another's range, and a
    // missing last entry would leave null pointers, from which no std::string may be built.
    for (size_t i = 1; i < improvedParameterDefinitions.size(); ++i) {
        const ImprovedRange& range = improvedParameterRanges[i];
        const Words& words = improvedWords[i - 1];
        rows.push_back(PluginParameter{improvedParameterDefinitions[i].name,
                                       words.name,
                                       words.description,
                                       words.unit,
                                       static_cast<float>(range.low),
                                       static_cast<float>(range.high),
                                       improvedParameterDefinitions[i].builtIn,
                                       range.whole,
                                       {}});
    }
    // Runs after the last row is added, so that values has one entry per row in the same order.
    // The built-in double is narrowed to float here, which parameterMap has to allow for.
    for (const PluginParameter& row : rows)
        values.push_back(static_cast<float>(row.builtIn));
}

float PluginParameters::value(const std::string& identifier) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].identifier == identifier)
            return values[i];
    // NaN compares unequal to everything, itself included, so a caller must test for it with
    // std::isnan.
    return std::numeric_limits<float>::quiet_NaN();
}

// An identifier that matches no row changes nothing and raises nothing.
void PluginParameters::set(const std::string& identifier, float value) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].identifier == identifier)
            values[i] = value;
}

// No mode row means the improved mode. The value is a float from the host, so it is split at the
// middle and not compared with 0 or 1: 0.4 is still the improved mode, 0.5 is the default chain.
bool PluginParameters::improvedMode() const {
    const float mode = value("mode");
    return std::isnan(mode) || mode < 0.5f;
}

ParameterMap PluginParameters::parameterMap() const {
    // A run's load gathers every row of the table at its built-in value first (so that the
    // per-44100 Hz values are rescaled to the rate), then what its source names.
    ParameterMap map;
    for (const ParameterDefinition& row : parameterDefinitions)
        map[row.name] = row.builtIn;
    // The built-in value is narrowed to float for the comparison as well. A built-in 0.1 is held
    // as 0.1f, which differs from the double 0.1, so without the cast an untouched row would count
    // as changed and put the rounded number into the map. The mode is left out because it is not a
    // map entry; load passes it to the check as an argument of its own.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].identifier != "mode" && values[i] != static_cast<float>(rows[i].builtIn))
            map[rows[i].identifier] = values[i];
    return map;
}

void PluginParameters::load(SessionState& session, int32_t sampleRate) const {
    const ParameterMap map = parameterMap();
    // The check must come before the reset: when it throws, the session has not been touched yet.
    // Reset first, and a refused value would cost the session the parameters it had.
    SessionState::checkParameterMap(map, sampleRate, improvedMode());
    session.parameters.reset();
    session.applyParameterMap(map, sampleRate);
}

} // namespace tonalyx
