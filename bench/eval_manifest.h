// The evaluation set's manifest (manifest.tsv of tools/make_evaluation_set.py) and the
// groups its recordings are scored in, shared by the benchmarks that score on the set.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tonalyx {

// The manifest's rows as column name -> value, the columns found by the header.
struct Manifest {
    std::vector<std::string> columns;
    std::vector<std::map<std::string, std::string>> rows;
    bool has(const std::string& column) const {
        return std::find(columns.begin(), columns.end(), column) != columns.end();
    }
};

// Ends the program with a message when the file is missing or malformed.
Manifest readManifest(const std::filesystem::path& path);

// The groups a recording counts in: its set and half, and within them its style,
// texture, degradation, tuning bucket and format. A resampled copy (kind rateNNNNN)
// counts only in its format's group.
std::vector<std::string> groupsOf(const std::map<std::string, std::string>& row, const Manifest& manifest);

} // namespace tonalyx
