// The chord-mark recording file.
#include "run/chord_mark_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace tonalyx {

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
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::exists(status)) {
        // A link is moved aside like a file: its target is never written.
        if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) {
            reason = path.string() + ": not a regular file";
            return false;
        }
        const std::filesystem::path backup = backupPathFor(path);
        std::filesystem::rename(path, backup, error);
        if (error) {
            reason = backup.string() + ": " + error.message();
            return false;
        }
    }
    // A new file of our own: nothing that appeared in its place since is followed or reused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        file = ::fdopen(fd, "w");
    if (file == nullptr) {
        reason = path.string() + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
    }
    lastLineStart = -1;
    lastBlock = -1;
    lastSample = 0;
    return file != nullptr;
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
    }
    lastSample = sample;
    std::fprintf(file, "[%d] (%c)\n", static_cast<int32_t>(sample),
                 std::toupper(static_cast<unsigned char>(key)));
    std::fflush(file);
    return true;
}

void ChordMarkFile::close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

} // namespace tonalyx
