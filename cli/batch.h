// Batches of tonalyx-cli: many recordings (files, folders, playlists) scanned or scored
// in one call on several cores, each recording's outputs written whole into an output
// folder or not at all, progress on standard error and a summary at the end (the merge of
// the score files of several shards of one batch: cli/score_merge.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/long_options.h"

namespace tonalyx {

// Places of the positional arguments of an option vector, as the option parser reads
// them (the values of -e, -o, -v and a -rf name are not positional).
std::vector<size_t> positionalIndices(const std::vector<std::string>& optionVector);

// A call is a batch when a batch option is given, when it names more than one recording,
// or when its recording is a folder or a playlist. The single form of the option vector,
// FILE [FOLDER] with FOLDER the working folder, stays a single run.
bool isBatch(const LongOptions& options);

// Runs the batch; the exit status: 0 when every recording succeeded, 1 when one failed,
// 3 when the call itself is refused.
int runBatch(const LongOptions& options);

} // namespace tonalyx
