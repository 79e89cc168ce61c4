// Reading the evaluation set's manifest and grouping its recordings.
#include "bench/eval_manifest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tonalyx {

namespace {

// Loads a tab-separated table whose first line names the columns, and derives from a row the
// labels of the groups it counts in. readManifest splits each line with tabFields and stores it as
// a map keyed by the header's names, and groupsOf looks its cells up by those names, so a row must
// go with the manifest it came from. A missing required column ends the program during reading,
// which lets groupsOf fetch half and kind without a check.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    // getline yields nothing after a final tab: "a\tb\t" gives only a and b. The empty third field
    // is added here, or a row with an empty last cell would fail the field count check.
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

} // namespace

Manifest readManifest(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: no manifest.tsv (run tools/make_evaluation_set.py first)\n",
                     path.parent_path().c_str());
        std::exit(1);
    }
    Manifest manifest;
    std::string line;
    std::getline(in, line);
    manifest.columns = tabFields(line);
    for (const char* needed : {"name", "half", "kind", "path"}) {
        if (!manifest.has(needed)) {
            std::fprintf(stderr, "%s: the header has no column \"%s\"\n", path.c_str(), needed);
            std::exit(1);
        }
    }
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        const std::vector<std::string> fields = tabFields(line);
        if (fields.size() != manifest.columns.size()) {
            std::fprintf(stderr, "%s, line %d: %zu fields where the header has %zu\n", path.c_str(), number,
                         fields.size(), manifest.columns.size());
            std::exit(1);
        }
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < fields.size(); ++i)
            row[manifest.columns[i]] = fields[i];
        manifest.rows.push_back(std::move(row));
    }
    return manifest;
}

namespace {

std::string tuningBucket(const std::string& cents) {
    char* end = nullptr;
    const double value = std::strtod(cents.c_str(), &end);
    // Text left after the number, as in "12x", gives "?". An empty cell needs its own test because
    // end then points at the terminator, just as after a full parse.
    if (cents.empty() || *end != '\0')
        return "?";
    const double size = std::fabs(value);
    // The sign is dropped and both limits belong to the middle bucket: -15 and 35 give "|c|15-35",
    // 35.5 gives "|c|>35".
    return size < 15 ? "|c|<15" : size <= 35 ? "|c|15-35" : "|c|>35";
}

} // namespace

std::vector<std::string> groupsOf(const std::map<std::string, std::string>& row, const Manifest& manifest) {
    const std::string& kind = row.at("kind");
    // True when kind starts with "rate"; "rate22050" then ends up as "format 22050", since
    // substr(4) cuts the prefix.
    const bool resampled = kind.rfind("rate", 0) == 0;
    const std::string whole = (manifest.has("set") ? row.at("set") : "basic") + " " + row.at("half");
    std::vector<std::string> groups;
    if (!resampled) {
        groups.push_back(whole);
        for (const char* column : {"style", "texture", "degradation"})
            if (manifest.has(column))
                groups.push_back(whole + " | " + column + " " + row.at(column));
        if (manifest.has("tuning"))
            groups.push_back(whole + " | tuning " + tuningBucket(row.at("tuning")));
    }
    // The hard set's kind names the set again.
    if (!manifest.has("set") || kind != row.at("set"))
        groups.push_back(whole + " | format " + (resampled ? kind.substr(4) : kind));
    return groups;
}

} // namespace tonalyx
