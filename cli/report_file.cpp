// Opening, closing and renaming into place a report file of a command-line run.
#include "cli/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_identity.h"

namespace tonalyx {

namespace {

// Temporaries of one process get -2, -3, ... after the first; a left-over of another
// process with the same number is never opened.
constexpr int maxTemporaryTries = 100;

std::string openErrorText(const std::string& option, const std::string& path) {
    return "unable to open " + option + " file (" + path + ": " + std::strerror(errno) + ")";
}

} // namespace

ReportFile::~ReportFile() {
    discard();
}

bool ReportFile::open(const std::string& path, const std::string& reportOption, std::string& errorText) {
    discard();
    name = path;
    option = reportOption;
    if (path.empty())
        return true;
    if (path == "-") {
        file = stdout;
        return true;
    }
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        errorText = openErrorText(option, path);
        return false;
    }
    return true;
}

bool ReportFile::openReplacing(const std::string& path, const std::string& reportOption,
                               std::string& errorText) {
    if (path.empty() || path == "-")
        return open(path, reportOption, errorText);
    discard();
    name = path;
    option = reportOption;
    target = resolvedTarget(path);
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    // A device or a FIFO is read as it is written; anything else but a regular file fails
    // to open as it always did.
    if (exists && !S_ISREG(status.st_mode))
        return open(path, reportOption, errorText);
    // A file the user may not write is not replaced behind its back.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        errorText = openErrorText(option, path);
        return false;
    }
    if (!openTemporary(option, errorText))
        return false;
    // The report keeps the permissions of the file it replaces.
    if (exists)
        ::fchmod(fileno(file), status.st_mode & 07777);
    return true;
}

bool ReportFile::openTemporary(const std::string& reportOption, std::string& errorText) {
    const std::string stem = "." + target.filename().string() + ".part-" + std::to_string(::getpid());
    for (int attempt = 1; attempt <= maxTemporaryTries; ++attempt) {
        const std::filesystem::path candidate =
            target.parent_path() / (attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            break;
        file = ::fdopen(descriptor, "w");
        if (file == nullptr) {
            const int reason = errno;
            ::close(descriptor);
            ::unlink(candidate.c_str());
            errno = reason;
            break;
        }
        temporary = candidate;
        return true;
    }
    errorText = openErrorText(reportOption, name);
    return false;
}

bool ReportFile::close() {
    if (file == nullptr)
        return true;
    // Standard output stays open, but what was written to it must have gone out.
    if (file == stdout) {
        file = nullptr;
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    }
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    // A report renamed into place must be on the disk before its name is.
    if (!temporary.empty())
        written = ::fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    file = nullptr;
    return written;
}

bool ReportFile::commit(std::string& errorText) {
    close();
    if (temporary.empty())
        return true;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        errorText = "unable to write " + option + " file (" + name + ": " + std::strerror(errno) + ")";
        discard();
        return false;
    }
    temporary.clear();
    return true;
}

void ReportFile::discard() {
    close();
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

} // namespace tonalyx
