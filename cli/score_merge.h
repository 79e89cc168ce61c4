// --merge: the score files of the shards of one batch joined into one file.
#pragma once

#include "cli/long_options.h"

namespace tonalyx {

// The positional arguments are score files of shards; their lines go to standard output
// as one file (one header for csv-header files), with the corpus figures on standard
// error. 0, or 1 when a file cannot be read or the files do not fit together; 3 without files.
int mergeScoreFiles(const LongOptions& options);

} // namespace tonalyx
