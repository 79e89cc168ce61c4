// The options of the runs of a batch: the batch's option vector (the command line's, less
// its recordings) read once into a value, and from that value the options of each
// recording's run with its wave file, working folder and trace, equal to what the option
// vector of that run ("the batch's vector, FILE [FOLDER], -o TRACE or -n") parses into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_options.h"

namespace tonalyx {

class BatchRunOptions {
public:
    // Reads the batch's option vector as that of the run of a recording "probe.wav",
    // starting from start (what the long options set). 0, or 3 with the parser's text in
    // the value's errorText.
    int32_t read(const std::vector<std::string>& optionVector, const RunOptions& start);
    // The value read (its wave file is the probe's).
    const RunOptions& options() const { return batch; }

    // One recording's run, after a successful read: the wave file, the working folder
    // ("" the default) and the trace file ("" no trace). 0, or 3 with the parser's text in
    // the job's errorText.
    int32_t jobOptions(const std::string& waveFile, const std::string& workFolder,
                       const std::string& traceFile, RunOptions& job) const;
    // The option vector of that run.
    std::vector<std::string> jobOptionVector(const std::string& waveFile, const std::string& workFolder,
                                             const std::string& traceFile) const;

private:
    std::vector<std::string> vector;
    RunOptions first;
    RunOptions batch;
    bool probeOnly = false; // the vector is a recording's run with no positional argument of its own
};

} // namespace tonalyx
