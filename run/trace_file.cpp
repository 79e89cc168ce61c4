// The trace stream of a run.
#include "run/trace_file.h"

namespace tonalyx {

TraceFile::~TraceFile() {
    close();
}

bool TraceFile::open(const std::string& path) {
    close();
    file = std::fopen(path.c_str(), "w");
    return file != nullptr;
}

void TraceFile::useStandardOutput() {
    close();
    file = stdout;
}

void TraceFile::none() {
    close();
}

bool TraceFile::close() {
    bool written = true;
    if (file != nullptr && !isStandardStream()) {
        written = std::ferror(file) == 0;
        // fclose stands left of && so that the file is closed even after a write error. ferror has
        // to be asked before it, since the stream is gone afterwards.
        written = std::fclose(file) == 0 && written;
    }
    file = nullptr;
    return written;
}

} // namespace tonalyx
