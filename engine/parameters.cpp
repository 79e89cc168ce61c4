// The parameter table and its built-in values, the parameter file reader and the
// locale-independent number texts of the dump and the per-user store.
#include "engine/parameters.h"

#include "core/errors.h"
#include "engine/reference/text_file.h"
#include "engine/reference/text_lines.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace tonalyx {

// Holds the parameter names with their built-in values for both modes and turns values to and from
// text. ParameterLoader copies this table into a map keyed by name, and readParameterFile then
// overwrites the entries a file names, or scanStoredValue reads back texts of the kind
// formatParameterValue writes. Improved values are tested one at a time against a range table, and
// the first bad one ends the check with a TextException. Each printf or scanf call runs inside a
// CLocaleScope, so a decimal point stays a point. The reset methods copy built-ins by position,
// which makes the row order part of the contract.
const std::array<ParameterDefinition, parameterCount> parameterDefinitions = {{
    {"midiref_AgeFactor", true, 0.6},
    {"midiref_BassBiasExp", false, 1.0},
    {"midiref_NoteKeyBias", false, 0.266667},
    {"keydetector_KeyDetectRewardExp", false, 1.2},
    {"keydetector_KeyHistoryRewardFactor", true, 0},
    {"keydetector_KeyRelatedBoostFactor", false, 0.1},
    {"keydetector_NoteHistoryAgeFactor", true, 0.25},
    {"keydetector_DetectThreshhold", false, 0},
    {"keydetector_HistoryWeight", false, 0.666667},
    {"chord_ToneWeightBoostFactor", false, 0.3},
    {"chordmap_ToneLossFactor", false, 0.75},
    {"chordmap_ToneOverweightExp", false, 1.0},
    {"chordmap_PrevScoreBias", true, 0.3},
    {"chordmap_KeyTonesFactor", false, 0},
    {"chordmap_ChordRoleFactor", false, 1.2},
    {"chordmap_ChordTransitionFactor", false, 3.0},
    {"chordmap_MinimumToneWeight", false, 0},
    {"detector_CentTuning", false, 0},
    {"detector_SamplesPerBuffer", false, builtInBlockSetting},
    {"detector_KaraokeMode", false, 0},
    {"paramfile_SampleWindowSize", false, 766.667},
}};

// Rows are found by position: check takes the enum value as index into this table, the range table
// and the values alike. A row moved here alone would give a parameter another one's built-in value
// and put the wrong name in its error message.
const std::array<ParameterDefinition, improvedParameterCount> improvedParameterDefinitions = {{
    {"detector_ImprovedMode", false, 0},        {"improved_FrameLength", false, 16384},
    {"improved_HopsPerFrame", false, 4},        {"improved_WindowLength", false, 2048},
    {"improved_LowPassTaps", false, 32},        {"improved_LowPassCutoff", false, 2400},
    {"improved_HighestFrequency", false, 1760}, {"improved_TuningLowest", false, 80},
    {"improved_TuningHighest", false, 1700},    {"improved_TuningRange", false, 40},
    {"improved_TuningPrior", false, 2},         {"improved_TuningQuantum", false, 0.01},
    {"improved_BassLowNote", false, 24},        {"improved_BassHighNote", false, 48},
    {"improved_BassWeight", false, 0.2},        {"improved_TypeWeight", false, 0.5},
    {"improved_SwitchPenalty", false, 0.3},     {"improved_DecisionLag", false, 6},
    {"improved_ScanFixedLag", false, 0},        {"improved_ResultOffset", false, 0.4},
    {"improved_SilenceRange", false, 40},       {"improved_HarmonicShare", false, 0.6},
    {"improved_HarmonicDecay", false, 0.6},     {"improved_HarmonicCount", false, 2},
    {"improved_InversionRatio", false, 3},      {"improved_InversionDecay", false, 0.8},
    {"improved_NoChordScore", false, 0.62},     {"improved_ChromaLimit", false, 2},
    {"improved_SteadyReach", false, 1},         {"improved_SteadyShare", false, 0.15},
    {"improved_LearnedWeight", false, 0.02},
}};

namespace {

// printf/scanf number forms must not follow the user's locale (Qt sets it from the
// environment): "0,6" in a parameter file or the dump would break other readers.
class CLocaleScope {
public:
    CLocaleScope() {
        // Created once, on first use, and kept for the life of the process, so that a conversion
        // costs only the switch.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // uselocale switches the calling thread only, where setlocale would change the whole
        // process. If the C locale could not be created, previous stays null and the conversion
        // runs in the locale already in force.
        previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
    }
    // A thread without a locale of its own got LC_GLOBAL_LOCALE as previous, which is not null, so
    // that state is restored too.
    ~CLocaleScope() {
        if (previous)
            uselocale(previous);
    }
    // A copy would restore the locale a second time, possibly after another scope had been opened.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous;
};

// Plain ASCII ranges instead of isalnum, whose answer depends on the locale and which is undefined
// for negative char values.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Lines come without their line end.
bool isLineEnd(char c) {
    return c == '\0';
}

constexpr size_t maxLineChars = 1997;
constexpr size_t maxNameChars = 199;

// One line of a parameter file; stores a value when the line carries a name and a number.
void parseParameterLine(const char* p, ParameterMap& map) {
    while (*p == ' ' || *p == '\t')
        ++p;
    // One slash is enough to make the line a comment.
    if (isLineEnd(*p) || *p == '#' || *p == '/')
        return;
    const char* nameStart = p;
    while (isNameChar(*p))
        ++p;
    const size_t nameLength = static_cast<size_t>(p - nameStart);
    // An empty name cannot be looked up, and no parameter has a name beyond the buffer.
    if (nameLength == 0 || nameLength > maxNameChars)
        return;
    if (isLineEnd(*p))
        return;
    // Any mix of blanks and equals signs separates name and value, even none: "gain-3" gives gain
    // the value -3.
    while (*p == ' ' || *p == '\t' || *p == '=')
        ++p;
    if (isLineEnd(*p))
        return;
    double value = 0.0;
    int scanned;
    {
        CLocaleScope scope;
        // Reading stops at the first character that does not fit the number, so "0.6 # slower"
        // gives 0.6.
        scanned = std::sscanf(p, "%lf", &value);
    }
    // A value that does not read as a number leaves the map as it was.
    if (scanned != 1)
        return;
    // The last line for a name wins. Names are not compared with the tables here, so an unknown
    // one enters the map as well.
    map[std::string(nameStart, nameLength)] = value;
}

} // namespace

const char* parameterSourceWord(ParameterSource source) {
    switch (source) {
    case ParameterSource::BuiltIn:
        return "built-in";
    case ParameterSource::File:
        return "file";
    case ParameterSource::Registry:
        return "registry";
    default:
        return "default";
    }
}

void ParameterValues::reset() {
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = parameterDefinitions[i].builtIn;
}

// Returns quietly for a good value or one whose range is not checked, and throws otherwise.
// Parameters with a rule beyond their range have their own case; the others share the messages at
// the end.
void ImprovedValues::check(ImprovedParam p) const {
    const size_t i = static_cast<size_t>(p);
    const ImprovedRange& range = improvedParameterRanges[i];
    const double v = values[i];
    if (!range.checked)
        return;
    // A NaN fails both comparisons and so counts as out of range.
    const bool inRange = v >= range.low && v <= range.high && (!range.whole || v == std::floor(v));
    const std::string name = improvedParameterDefinitions[i].name;
    // Never returns. The code after each call relies on that, above all the two messages at the
    // end, where the first must not run on into the second.
    const auto refuse = [&](const std::string& text) { throw TextException("Detector: " + name + text); };
    switch (p) {
    case ImprovedParam::improved_WindowLength:
        // A power of two shares no bit with the number below it: 2048 & 2047 is 0, while 3000 &
        // 2999 is 2992. The range test stands first so that only a value in range is cast.
        if (!inRange || (static_cast<int32_t>(v) & (static_cast<int32_t>(v) - 1)) != 0)
            refuse(" must be a power of two from 16 to 65536");
        return;
    case ImprovedParam::improved_HopsPerFrame: {
        // The window is the dividend below, so it must be valid first; a bad one is refused under
        // its own name.
        check(ImprovedParam::improved_WindowLength);
        const auto window = static_cast<int32_t>((*this)[ImprovedParam::improved_WindowLength]);
        // With a window of 2048 the limit is 512: 4 passes, 3 leaves a remainder of 2 and is
        // refused, and 1024 is above the limit.
        if (!inRange || v > window / 4.0 || window % static_cast<int32_t>(v) != 0)
            refuse(" must divide improved_WindowLength");
        return;
    }
    case ImprovedParam::improved_FrameLength:
        if (!inRange)
            refuse(" out of range");
        return;
    case ImprovedParam::improved_HarmonicShare:
    case ImprovedParam::improved_HarmonicDecay:
        // One text serves both parameters, so it does not tell which of them was wrong.
        if (!inRange)
            throw TextException(
                "Detector: improved_HarmonicShare and improved_HarmonicDecay must be from 0 to 1");
        return;
    default:
        break;
    }
    if (inRange)
        return;
    // Going through an integer prints 16, where to_string on the double would print 16.000000.
    const auto bound = [](double b) { return std::to_string(static_cast<int64_t>(b)); };
    if (range.whole)
        refuse(" must be a whole number from " + bound(range.low) + " to " + bound(range.high));
    refuse(" of " + formatParameterValue(v) + " must lie between " + formatParameterValue(range.low) +
           " and " + formatParameterValue(range.high));
}

// A new parameter must be added to this list by hand. A shorter list still compiles: the free
// places become the enum value 0, which is then checked again while the new parameter is not
// checked at all.
void ImprovedValues::check() const {
    // In the order in which the stages take them, so that a run refuses the value it
    // refused before these ranges existed.
    static constexpr std::array<ImprovedParam, improvedParameterCount> order = {
        ImprovedParam::improved_WindowLength,   ImprovedParam::improved_HopsPerFrame,
        ImprovedParam::improved_LowPassTaps,    ImprovedParam::improved_FrameLength,
        ImprovedParam::improved_LowPassCutoff,  ImprovedParam::improved_HighestFrequency,
        ImprovedParam::improved_TuningLowest,   ImprovedParam::improved_TuningHighest,
        ImprovedParam::improved_TuningRange,    ImprovedParam::improved_TuningPrior,
        ImprovedParam::improved_TuningQuantum,  ImprovedParam::improved_HarmonicCount,
        ImprovedParam::improved_HarmonicShare,  ImprovedParam::improved_HarmonicDecay,
        ImprovedParam::improved_BassLowNote,    ImprovedParam::improved_BassHighNote,
        ImprovedParam::improved_BassWeight,     ImprovedParam::improved_TypeWeight,
        ImprovedParam::improved_ResultOffset,   ImprovedParam::improved_SilenceRange,
        ImprovedParam::improved_DecisionLag,    ImprovedParam::improved_ScanFixedLag,
        ImprovedParam::improved_SwitchPenalty,  ImprovedParam::improved_InversionRatio,
        ImprovedParam::improved_InversionDecay, ImprovedParam::improved_NoChordScore,
        ImprovedParam::improved_ChromaLimit,    ImprovedParam::improved_SteadyReach,
        ImprovedParam::improved_SteadyShare,    ImprovedParam::improved_LearnedWeight,
        ImprovedParam::detector_ImprovedMode,
    };
    for (const ImprovedParam p : order)
        check(p);
}

// The check comes before the cast, so a refused value throws instead of being converted. A
// fraction that the range allows is cut toward zero.
int32_t ImprovedValues::wholeNumber(ImprovedParam p) const {
    check(p);
    return static_cast<int32_t>((*this)[p]);
}

void ImprovedValues::reset() {
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = improvedParameterDefinitions[i].builtIn;
}

// False means only that the file is missing, which lets the loader go on to the store. A file
// without one usable line still gives true, and entries it does not name keep their values.
bool readParameterFile(const std::string& path, ParameterMap& map) {
    TextFile file;
    const TextFile::Status status = file.open(path);
    if (status == TextFile::Status::Missing)
        return false;
    // A FIFO would block the run and a device never end: refused, not waited for.
    if (status != TextFile::Status::Open)
        throw TextException("parameter file " + TextFile::describe(path, status));
    std::string line;
    while (readTextLine(file.stream(), line, maxLineChars))
        parseParameterLine(line.c_str(), map);
    return true;
}

// %g keeps six significant digits: 766.667 survives whole, but 1234567 becomes 1.23457e+06, so a
// stored value can differ slightly from the one in use.
std::string formatParameterValue(double value) {
    char text[64];
    CLocaleScope scope;
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Reads in single precision, so "0.6" comes back as about 0.60000002, while a parameter file gives
// the double nearest 0.6. On failure value is left untouched.
bool scanStoredValue(const std::string& text, double& value) {
    float number = 0.0f;
    int scanned;
    {
        CLocaleScope scope;
        scanned = std::sscanf(text.c_str(), "%g", &number);
    }
    if (scanned != 1)
        return false;
    value = number;
    return true;
}

} // namespace tonalyx
