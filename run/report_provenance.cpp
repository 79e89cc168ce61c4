// Gathering the provenance of a block report.
#include "run/report_provenance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/parameter_loader.h"
#include "run/run_shape.h"

namespace tonalyx {

// Turns a run's settled shape into plain values for a report. gatherProvenance reads everything
// through the shape, so shape.parameters must not be null; it leaves programVersion and inputFile
// to the caller, and it empties the improved map first so that a record used again keeps no old
// values. exactNumber stands apart and only turns a double into text.
const char* modeWord(AnalysisMode mode) {
    return mode == AnalysisMode::Improved ? "improved" : "default";
}

void gatherProvenance(ReportProvenance& provenance, const RunShape& shape) {
    ParameterLoader& parameters = *shape.parameters;
    provenance.sampleRate = shape.sampleRate();
    provenance.blockLength = shape.blockLength;
    provenance.mode = modeWord(shape.mode);
    provenance.improved.clear();
    if (shape.mode == AnalysisMode::Improved) {
        for (size_t i = 0; i < improvedParameterDefinitions.size(); ++i)
            provenance.improved[improvedParameterDefinitions[i].name] =
                shape.improved[static_cast<ImprovedParam>(i)];
    }
    std::string source = parameters.describeSource();
    const std::string prefix = "Parameter source: ";
    if (source.rfind(prefix, 0) == 0)
        source.erase(0, prefix.size());
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r'))
        source.pop_back();
    provenance.parameterSource = source;
    provenance.parameters = parameters.values();
}

std::string exactNumber(double value) {
    if (!std::isfinite(value))
        return "";
    char text[40];
    // Adds a digit until the text parses back to the same double: 0.1 stops at 6 digits as "0.1",
    // 1.0 / 3 needs 16. 17 digits are enough for an IEEE double.
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

} // namespace tonalyx
