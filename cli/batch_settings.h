// What a batch was asked to do, gathered once from its options (cli/batch.cpp) and read by
// its pool of workers (cli/batch_pool) and by the job of each recording (cli/batch_job).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run/batch_run_options.h"

namespace tonalyx {

struct BatchSettings {
    BatchRunOptions runOptions;         // the option vector without its positional arguments, read
    std::vector<std::string> arguments; // the positional arguments: the recordings
    std::set<std::string> outputs;      // lab, json, csv, trace, key, keylab, beats
    bool beatSync = false;              // --beat-sync: the lab and json outputs one chord per beat
    std::filesystem::path outputDir;
    std::filesystem::path evalFolder;
    std::filesystem::path evalReference;    // --eval REF.lab of a batch of one recording
    std::filesystem::path evalKeyFolder;    // --eval-key FOLDER: FOLDER/NAME.key
    std::filesystem::path evalKeyReference; // --eval-key REF.key of a batch of one recording
    size_t repeatsSkipped = 0;              // names of a recording already taken
    std::string workFolder;
    bool strict = false;
    bool csvHeader = false;
    int32_t jobs = 1;
    int32_t shardK = 1;
    int32_t shardN = 1;
    std::string experimentId;
    std::string scoringFile = "VaviruOutput.csv";
    bool scored = false;
};

} // namespace tonalyx
