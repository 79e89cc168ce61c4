// The trace stream of a run.
#include "run/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tonalyx {

namespace {

// A stream over a descriptor that keeps the reason of a failed write: stdio only keeps
// the fact, and by the close the reason is gone.
struct Descriptor {
    int fd;
    // Points into the TraceFile that opened the stream, so that object must stay in place until
    // the stream is closed.
    int* lastError;
};

// Goes on after a short write until all the data is out, and retries a write that a signal
// interrupted. A write that takes nothing without an error is recorded as EIO.
ssize_t writeDescriptor(void* cookie, const char* data, size_t size) {
    auto* target = static_cast<Descriptor*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(target->fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *target->lastError = n < 0 ? errno : EIO;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int closeDescriptor(void* cookie) {
    auto* target = static_cast<Descriptor*>(cookie);
    const int closed = ::close(target->fd);
    if (closed != 0)
        *target->lastError = errno;
    // The stream owns its Descriptor from a successful open on, and this is where it ends.
    delete target;
    return closed;
}

} // namespace

TraceFile::~TraceFile() {
    close();
}

bool TraceFile::open(const std::string& path) {
    close();
    // Cleared here and not in close, so writeError can still be asked after a close that failed.
    lastError = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    auto* target = new Descriptor{fd, &lastError};
    file =
        ::fopencookie(target, "w", cookie_io_functions_t{nullptr, writeDescriptor, nullptr, closeDescriptor});
    // Without a stream closeDescriptor will never run, so the descriptor and target are released
    // here. errno is put back last because the cleanup may change it.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        delete target;
        errno = error;
    }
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
        // The error mark must be read before fclose destroys the stream. fclose then flushes the
        // remaining text, which is often where a full disk first shows, and it runs whatever the
        // mark said.
        written = std::ferror(file) == 0;
        written = std::fclose(file) == 0 && written;
    }
    file = nullptr;
    return written;
}

} // namespace tonalyx
