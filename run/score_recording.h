// Appending score lines to the shared scoring file that several runs, also in separate
// processes, write into. Writers take the machine-wide lock "Global\VAVIRU" in turn and
// append each writer's lines with one write, so lines are never interleaved or truncated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

struct RunOptions;

// Name of the machine-wide lock around every append to a scoring file.
inline constexpr const char* scoringLockName = "Global\\VAVIRU";

// How long a writer waits for the others before it gives up, in milliseconds.
inline constexpr uint32_t scoringLockTimeoutMs = 10000;

// Appends the lines, unchanged and in order, to the file at path (nullptr: no path).
// False with the reason when there is no path, the lock is not had in time, or the file
// cannot be opened or written; never throws.
bool writeScoringFile(const char* path, const std::vector<std::string>& lines, std::string& reason);

// The same under a lock of another name and time limit (tests use their own lock).
bool writeScoringFileUnder(const char* lockName, uint32_t timeoutMs, const char* path,
                           const std::vector<std::string>& lines, std::string& reason);

// The same, and when the file is empty once the lock is held, header before the lines;
// a file that is not empty must begin with header (else false: another format).
bool appendScoreLinesWithHeader(const char* lockName, uint32_t timeoutMs, const char* path,
                                const std::string& header, const std::vector<std::string>& lines,
                                std::string& reason);

// A form of the file's header and its lines; an older one is still appended to in its form.
struct ScoreForm {
    std::string header;
    std::vector<std::string> lines;
};
// The same for a file that may begin with either form's header: the lines of the form it
// begins with are appended (an empty file takes the current form).
bool appendScoreLinesInForm(const char* lockName, uint32_t timeoutMs, const char* path,
                            const ScoreForm& current, const ScoreForm& older, std::string& reason);

// Appends the score lines to the options' scoringFile (or writes them to standard output
// when it is empty); nothing without lines or without experimentId. False with the reason.
bool recordScoreLines(const RunOptions& options, const std::vector<std::string>& lines, std::string& reason);

} // namespace tonalyx
