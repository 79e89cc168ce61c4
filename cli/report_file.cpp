// Opening and closing a report file of a command-line run.
#include "cli/report_file.h"

#include <cerrno>
#include <cstring>

namespace tonalyx {

ReportFile::~ReportFile() {
    if (file != nullptr && file != stdout)
        std::fclose(file);
}

bool ReportFile::open(const std::string& path, const std::string& option, std::string& errorText) {
    name = path;
    if (path.empty())
        return true;
    if (path == "-") {
        file = stdout;
        return true;
    }
    file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        errorText = "unable to open " + option + " file (" + path + ": " + std::strerror(errno) + ")";
    return file != nullptr;
}

bool ReportFile::close() {
    if (file == nullptr)
        return true;
    if (file == stdout) {
        file = nullptr;
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    }
    const bool lost = std::ferror(file) != 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed && !lost;
}

} // namespace tonalyx
