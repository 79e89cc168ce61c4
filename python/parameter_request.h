// The parameter values a Python call names (improved_* and detector_* keywords): each
// name checked against the program's two tables, written as the parameter file that the
// run's load reads, so the values go through the same reading and checks as a
// detect.params beside a recording.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/parameters.h"

namespace tonalyx {

// The named values as a map; raises TextException for a name neither table has.
ParameterMap namedParameters(const std::vector<std::pair<std::string, double>>& named);

// Writes the values as "name value" lines (shortest exact numbers) into folder/detect.params;
// raises TextException when the file cannot be written.
void writeParameterFile(const std::filesystem::path& folder, const ParameterMap& values);

} // namespace tonalyx
