// The chord-mark recording file.
#include "run/chord_mark_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tonalyx {

namespace {

// Only a file or a link may be moved aside; anything else in the annotation file's place
// (a folder, a FIFO, a device) is the user's and stays.
bool placeTakesMarks(const std::filesystem::path& path, std::string& reason) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
        std::filesystem::is_symlink(status))
        return true;
    reason = path.string() + ": not a regular file";
    return false;
}

bool somethingAt(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

ChordMarkFile::~ChordMarkFile() {
    close();
}

std::filesystem::path ChordMarkFile::backupPathFor(const std::filesystem::path& path) {
    std::filesystem::path backup = path;
    backup += "~";
    return backup;
}

bool ChordMarkFile::open(const std::filesystem::path& path, std::string& reason) {
    close();
    closeFailure.clear();
    if (!placeTakesMarks(path, reason))
        return false;
    // A new file of our own: nothing that appeared in its place is followed or reused. The
    // process number keeps two recordings of one file apart; a name left by a run that died
    // is passed over.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        staging = path;
        staging += ".marks-" + std::to_string(::getpid());
        if (attempt > 0)
            staging += "-" + std::to_string(attempt);
        fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0)
        file = ::fdopen(fd, "w");
    if (file == nullptr) {
        reason = path.string() + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(staging.c_str());
        }
        staging.clear();
        return false;
    }
    target = path;
    markLines = 0;
    lastLineStart = -1;
    lastBlock = -1;
    lastSample = 0;
    return true;
}

bool ChordMarkFile::write(int64_t sample, char key, int32_t blockFrames) {
    if (file == nullptr || !std::isgraph(static_cast<unsigned char>(key)))
        return false;
    // The reader takes only samples above 0 that fit its 32-bit field.
    if (sample < 1)
        sample = 1;
    if (sample > INT32_MAX - 1)
        sample = INT32_MAX - 1;
    // Marks never go back in time, so that their samples keep increasing.
    if (sample < lastSample)
        sample = lastSample;
    const int64_t block = blockFrames > 0 ? sample / blockFrames : 0;
    if (block == lastBlock && lastLineStart >= 0) {
        // Same block: the later mark takes the place of the earlier one.
        std::fflush(file);
        if (std::fseek(file, lastLineStart, SEEK_SET) != 0 || ftruncate(fileno(file), lastLineStart) != 0)
            return false;
    } else {
        lastLineStart = std::ftell(file);
        lastBlock = block;
        ++markLines;
    }
    lastSample = sample;
    std::fprintf(file, "[%d] (%c)\n", static_cast<int32_t>(sample),
                 std::toupper(static_cast<unsigned char>(key)));
    std::fflush(file);
    return true;
}

bool ChordMarkFile::close() {
    if (file == nullptr)
        return true;
    const bool written = std::fclose(file) == 0;
    file = nullptr;
    bool done = true;
    if (markLines == 0) {
        ::unlink(staging.c_str());
    } else if (!written) {
        closeFailure = staging.string() + ": " + std::strerror(errno);
        done = false;
    } else {
        done = replaceAnnotationFile();
    }
    staging.clear();
    target.clear();
    markLines = 0;
    return done;
}

bool ChordMarkFile::replaceAnnotationFile() {
    const std::string kept = " (the marks are in " + staging.string() + ")";
    if (!placeTakesMarks(target, closeFailure)) {
        closeFailure += kept;
        return false;
    }
    if (somethingAt(target)) {
        // A link is moved aside like a file: its target is never written.
        const std::filesystem::path backup = backupPathFor(target);
        std::error_code error;
        std::filesystem::rename(target, backup, error);
        if (error) {
            closeFailure = backup.string() + ": " + error.message() + kept;
            return false;
        }
    }
    // Whatever appeared in the file's place since it was moved aside stays.
    int moved = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL && !somethingAt(target))
        moved = ::rename(staging.c_str(), target.c_str()); // a file system without the flag
    if (moved != 0) {
        closeFailure = target.string() + ": " + std::strerror(errno) + kept;
        return false;
    }
    return true;
}

} // namespace tonalyx
