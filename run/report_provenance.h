// Where a block report comes from: the program version, the input file, the sample rate,
// the block length and the parameters in force with their source. Gathered once the
// engine is set up; the JSON and CSV reports write it before their blocks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/parameters.h"

namespace tonalyx {

struct RunShape;

struct ReportProvenance {
    std::string programVersion;
    std::string inputFile;
    int32_t sampleRate = 0;
    int32_t blockLength = 0;
    std::string parameterSource; // as the trace's "Parameter source:" line names it
    ParameterMap parameters;
};

// Fills the run's part (rate, N, source, values) of provenance.
void gatherProvenance(ReportProvenance& provenance, const RunShape& shape);

// Shortest text that reads back as the same double ("%.17g" at most); "" when not finite.
std::string exactNumber(double value);

} // namespace tonalyx
