// One report file of a command-line run: none, standard output for "-" (not owned), or a
// file created for it (owned, closed by close() or at the end).
#pragma once

#include <cstdio>
#include <string>

#include "run/trace_file.h"

namespace tonalyx {

class ReportFile {
public:
    // "" opens nothing, "-" is standard output, anything else is created (truncated).
    // false, with the reason in errorText, when the file cannot be created.
    bool open(const std::string& path, const std::string& option, std::string& errorText);

    // Closes a created file or flushes standard output; false when text was lost.
    bool close();

    FILE* stream() const { return output.stream(); }
    const std::string& path() const { return name; }

private:
    TraceFile output; // the same ownership rules as the trace's stream
    std::string name;
};

} // namespace tonalyx
