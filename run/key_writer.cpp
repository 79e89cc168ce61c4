// Writing the recording's key line.
#include "run/key_writer.h"

#include <cerrno>

#include "engine/analyser.h"
#include "run/block_fields.h"

namespace tonalyx {

void KeyWriter::runStarted(const RunShape& shape) {
    (void)shape;
    // Clears the last run's result, so finish cannot write an old key if this run ends early.
    finished = false;
    key = {};
}

void KeyWriter::runFinished(const AnalysisSummary& summary) {
    finished = true;
    key = summary.recordingKey;
}

bool KeyWriter::finish() {
    if (out == nullptr)
        return true;
    if (!finished) {
        // No system call failed here, so errno is cleared and the false result does not carry a
        // stale error code.
        errno = 0;
        return false;
    }
    if (key.valid())
        std::fprintf(out, "%s\t%s\n", keyTonicName(key).c_str(), keyModeName(key).c_str());
    else
        std::fputs("X\n", out);
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

} // namespace tonalyx
