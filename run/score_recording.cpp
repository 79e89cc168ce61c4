// Score recording: the run options' recordScores and the locked append to the scoring file.
#include "run/score_recording.h"

#include "platform/sync_holders.h"
#include "run/run_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonalyx {

namespace {

// One write for all the lines: with O_APPEND the kernel places it at the end as a whole.
bool appendAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens for appending (and reading the header back, when readable) without waiting on a FIFO or a device;
// blocking again afterwards.
int openScoringFile(const char* path, bool create, bool readable) {
    const int fd = ::open(
        path, (readable ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0),
        0666);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The text of a failure, then the file and the system's reason (none for error 0).
std::string withFile(const char* what, const char* path, int error) {
    std::string text = std::string(what) + " (" + (path[0] != '\0' ? path : "\"\"");
    if (error != 0)
        text += std::string(": ") + std::strerror(error);
    return text + ")";
}

bool isRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool writeScoringFile(const char* path, const std::vector<std::string>& lines, std::string& reason) {
    return writeScoringFileUnder(scoringLockName, scoringLockTimeoutMs, path, lines, reason);
}

bool writeScoringFileUnder(const char* lockName, uint32_t timeoutMs, const char* path,
                           const std::vector<std::string>& lines, std::string& reason) {
    return appendScoreLinesWithHeader(lockName, timeoutMs, path, std::string(), lines, reason);
}

bool appendScoreLinesWithHeader(const char* lockName, uint32_t timeoutMs, const char* path,
                                const std::string& header, const std::vector<std::string>& lines,
                                std::string& reason) {
    return appendScoreLinesInForm(lockName, timeoutMs, path, {header, lines}, {}, reason);
}

bool appendScoreLinesInForm(const char* lockName, uint32_t timeoutMs, const char* path,
                            const ScoreForm& current, const ScoreForm& older, std::string& reason) {
    const std::string& header = current.header;
    const std::vector<std::string>& lines = current.lines;
    // Only a missing path is invalid; an empty name is a file that cannot be opened.
    if (path == nullptr) {
        reason = "WriteScoringFile: invalid path";
        return false;
    }
    if (lines.empty())
        return true;

    const auto joined = [](const std::vector<std::string>& all) {
        std::string text;
        for (const auto& line : all)
            text += line;
        return text;
    };
    std::string text = joined(lines);

    // The file is opened and checked before the lock is taken: a FIFO or a device would
    // block the writer (and every other writer on the machine) while it holds the lock. A
    // file that does not exist yet is made once the lock is held.
    int fd = openScoringFile(path, false, !header.empty());
    if (fd < 0 && errno != ENOENT) {
        reason = withFile("WriteScoringFile: scoring file open failure", path, errno);
        return false;
    }
    if (fd >= 0 && !isRegularFile(fd)) {
        ::close(fd);
        reason = withFile("WriteScoringFile: scoring file is not a regular file", path, 0);
        return false;
    }

    // A lock file that cannot be opened or locked leaves the writer unguarded but still
    // writing; a lock held by a live writer for longer than the limit is reported, not ignored.
    NamedMutex lock;
    if (lock.create(lockName) && !lock.wait(timeoutMs) && lock.lastError == ETIMEDOUT) {
        if (fd >= 0)
            ::close(fd);
        reason =
            "WriteScoringFile: scoring file lock not obtained within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    if (fd < 0) {
        fd = openScoringFile(path, true, !header.empty());
        if (fd < 0) {
            reason = withFile("WriteScoringFile: scoring file open failure", path, errno);
            lock.release();
            return false;
        }
        if (!isRegularFile(fd)) {
            ::close(fd);
            reason = withFile("WriteScoringFile: scoring file is not a regular file", path, 0);
            lock.release();
            return false;
        }
    }

    bool result = true;
    // Under the lock the end of the file is where this writer's lines begin; a write that
    // stops short (a full disk) is taken back, so that no torn line is left for the next.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    // A file in the older form goes on in it.
    const auto beginsWith = [fd](const std::string& line) {
        std::string first(line.size(), '\0');
        return !line.empty() &&
               ::pread(fd, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()) &&
               first == line;
    };
    if (!header.empty() && before > 0 && !beginsWith(header)) {
        if (!beginsWith(older.header)) {
            ::close(fd);
            lock.release();
            reason = withFile("WriteScoringFile: scoring file holds lines of another form", path, 0);
            return false;
        }
        text = joined(older.lines);
    }
    if (!header.empty() && before == 0)
        text = header + text;
    const bool written = appendAll(fd, text);
    int writeError = written ? 0 : errno;
    if (!written && before >= 0 && ::ftruncate(fd, before) != 0)
        std::fputs("WriteScoringFile: a torn score line could not be taken back\n", stderr);
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        writeError = errno;
    if (!written || !closed) {
        reason = withFile("WriteScoringFile: scoring file write failure", path, writeError);
        result = false;
    }
    lock.release();
    return result;
}

bool recordScoreLines(const RunOptions& options, const std::vector<std::string>& lines, std::string& reason) {
    if (lines.empty() || options.experimentId.empty())
        return true;
    if (!options.scoringFile.empty()) {
        std::string why;
        if (!writeScoringFile(options.scoringFile.c_str(), lines, why)) {
            reason = why;
            return false;
        }
        return true;
    }
    // Without a scoring file the lines go to standard output; a failed write is not an error.
    for (const auto& line : lines)
        std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    return true;
}

} // namespace tonalyx
