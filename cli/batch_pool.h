// The workers of a batch: a pool of threads taking the recordings one by one through a
// shared index, each recording's job with its own engine state, the progress of the batch
// on standard error (a bar on a terminal, a line per recording elsewhere) and the summary
// at the end. The first SIGINT or SIGTERM lets the jobs being run finish and starts no
// other; a second one ends the program at once. Threads the system refuses are done
// without: the workers that started take every recording, and when none started every
// recording fails with the reason.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "cli/batch_job.h"
#include "cli/batch_settings.h"
#include "run/batch_inputs.h"

namespace tonalyx {

class BatchPool {
public:
    BatchPool(BatchSettings settings, std::vector<BatchInput> inputs);

    // Makes SIGINT and SIGTERM interrupt the batch, as above.
    static void installInterruptHandlers();

    // Runs every recording; the exit status: 0 when every one succeeded, 1 when one
    // failed, 130 when the batch was interrupted.
    int run();

private:
    void work();
    void progress(size_t i);
    int summary();

    BatchSettings settings;
    std::vector<BatchInput> inputs;
    std::vector<JobResult> results;
    std::atomic<size_t> next{0};
    std::mutex progressMutex;
    size_t running = 0; // worker threads that started
    size_t done = 0;
    double audioDone = 0.0;
    bool terminal = false;
    std::chrono::steady_clock::time_point started;
};

} // namespace tonalyx
