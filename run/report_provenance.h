// Where a block report comes from: the program version, the input file, the sample rate,
// the block length, the detection mode, the parameters in force with their source and, in
// the improved mode, its values. Gathered once the engine is set up; the JSON and CSV
// reports write it before their blocks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/analyser.h"
#include "engine/parameters.h"

namespace tonalyx {

struct RunShape;

// The version of the JSON and CSV report formats, written first in both: raised whenever
// a field is renamed, removed or changes its meaning, so that readers can tell.
constexpr int32_t reportSchemaVersion = 1;

struct ReportProvenance {
    std::string programVersion;
    std::string inputFile;
    int32_t sampleRate = 0;
    int32_t blockLength = 0;
    std::string mode;            // "default" or "improved"
    std::string parameterSource; // as the trace's "Parameter source:" line names it
    ParameterMap parameters;
    ParameterMap improved; // the improved mode's values by name; empty in the default mode
};

// The word of a mode in the reports.
const char* modeWord(AnalysisMode mode);

// Fills the run's part (rate, N, mode, source, values) of provenance.
void gatherProvenance(ReportProvenance& provenance, const RunShape& shape);

// Shortest text that reads back as the same double ("%.17g" at most); "" when not finite.
std::string exactNumber(double value);

} // namespace tonalyx
