// The stream a run's trace (or one of the command line's reports) goes to: nothing,
// standard output (not owned), or a file created for it (owned, closed when the run ends
// or fails). Text
// that could not be written (a full disk) makes the close report failure.
#pragma once

#include <cstdio>
#include <string>

namespace tonalyx {

class TraceFile {
public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Closes what was open and creates (truncates) the file; false when it cannot be opened.
    bool open(const std::string& path);
    // Closes what was open; the trace goes to standard output from now on.
    void useStandardOutput();
    // Closes what was open; no trace from now on.
    void none();

    FILE* stream() const { return file; }
    bool isStandardStream() const { return file == stdout || file == stderr; }

    // Closes an owned file (standard output stays open); false when text written to it
    // was lost. No stream afterwards.
    bool close();
    // The system's error number of the last write that failed (ENOSPC on a full disk); 0
    // when none did.
    int writeError() const { return lastError; }

private:
    FILE* file = nullptr;
    int lastError = 0;
};

} // namespace tonalyx
