// Checking the named parameters and writing them for the run's load.
#include "python/parameter_request.h"

#include <cmath>
#include <fstream>

#include "core/errors.h"
#include "run/report_provenance.h"

namespace tonalyx {

namespace {

// Both tables are searched whatever the mode, so an improved_* name is accepted here even for a
// run in default mode.
bool knownName(const std::string& name) {
    for (const ParameterDefinition& row : parameterDefinitions)
        if (name == row.name)
            return true;
    for (const ParameterDefinition& row : improvedParameterDefinitions)
        if (name == row.name)
            return true;
    return false;
}

} // namespace

// The first bad entry raises and no map is returned. A name given twice keeps its last value.
ParameterMap namedParameters(const std::vector<std::pair<std::string, double>>& named) {
    ParameterMap map;
    for (const auto& [name, value] : named) {
        if (!knownName(name))
            throw TextException("unknown parameter " + name +
                                " (a name of the parameter file: detector_*, improved_*, midiref_*, "
                                "keydetector_*, chord_*, chordmap_*, paramfile_*)");
        // The parameter file cannot carry these; the load would read the line as no value.
        if (!std::isfinite(value))
            throw TextException("parameter " + name + ": the value must be a finite number");
        map[name] = value;
    }
    return map;
}

// An existing detect.params in the folder is replaced, not added to.
void writeParameterFile(const std::filesystem::path& folder, const ParameterMap& values) {
    const std::filesystem::path file = folder / "detect.params";
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [name, value] : values)
        out << name << " " << exactNumber(value) << "\n";
    // The stream buffers its output, so a full disk may show only at this flush; testing before it
    // could miss the error. A failed open is caught by the same test, since the stream stays in
    // its failed state through the writes.
    out.flush();
    if (!out)
        throw TextException("cannot write the parameter file " + file.string());
}

} // namespace tonalyx
