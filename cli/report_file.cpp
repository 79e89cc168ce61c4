// Opening and closing a report file of a command-line run.
#include "cli/report_file.h"

#include <cerrno>
#include <cstring>

namespace tonalyx {

bool ReportFile::open(const std::string& path, const std::string& option, std::string& errorText) {
    name = path;
    if (path.empty())
        return true;
    if (path == "-") {
        output.useStandardOutput();
        return true;
    }
    if (!output.open(path)) {
        errorText = "unable to open " + option + " file (" + path + ": " + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool ReportFile::close() {
    // Standard output stays open, but what was written to it must have gone out.
    if (output.stream() != nullptr && output.isStandardStream()) {
        const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        output.none();
        return written;
    }
    return output.close();
}

} // namespace tonalyx
