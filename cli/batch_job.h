// One recording's run in a batch: the recording taken as it is or converted, its outputs
// created under temporary names beside their final names, the scan with its reports, the
// score (a line in the scoring file for csv-header batches) and the recall, and the
// outputs renamed into place only when all of it succeeded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include "cli/batch_settings.h"
#include "run/batch_inputs.h"
#include "run/chord_recall.h"

namespace tonalyx {

struct JobResult {
    bool ok = false;
    std::string error;
    std::string note; // what was done to the recording (a conversion)
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    bool scored = false;
    double score = 0.0;
    bool evaluated = false;
    ChordRecall recall;
    bool keyScored = false; // --eval-key: the recording's key against its key file
    double keyScore = 0.0;
    std::string keyScoreText;
};

// Where a recording's output with this extension (".lab") goes in the output folder.
std::filesystem::path batchOutputPath(const BatchSettings& settings, const BatchInput& input,
                                      const std::string& extension);
// The reference a recording's recall is taken against: NAME.lab in the --eval folder when
// it is there, else the .lab beside the recording (which need not exist).
std::filesystem::path batchEvalReference(const BatchSettings& settings, const BatchInput& input);
// The key file a recording's key is scored against: NAME.key in the --eval-key folder (which
// need not exist), or the one file named for a batch of one recording.
std::filesystem::path batchKeyReference(const BatchSettings& settings, const BatchInput& input);

class BatchJob {
public:
    // index is the recording's place in the batch, which keeps the temporary names of
    // parallel jobs apart; outputLock keeps score lines on standard output whole beside
    // the progress lines. None is owned.
    BatchJob(const BatchSettings& settings, const BatchInput& input, size_t index, std::mutex& outputLock);

    // Runs the job; never throws for a failure of the recording, which the result names.
    JobResult run();

private:
    void writeScoreRow(const JobResult& job, const std::string& parameterHash, std::string& error);

    const BatchSettings& settings;
    const BatchInput& input;
    size_t index;
    std::mutex& outputLock;
};

} // namespace tonalyx
