// Lock files for machine-wide named locks, taken with flock and a time limit.
#include "platform/named_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tonalyx {

namespace {

std::filesystem::path lockFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/run/lock", ec))
        return "/run/lock";
    return "/tmp";
}

} // namespace

std::filesystem::path namedLockPath(const std::string& name) {
    std::string file;
    for (char c : name)
        file += (c == '\\' || c == '/') ? '-' : c;
    return lockFolder() / (file + ".lock");
}

int openNamedLock(const std::string& name, int32_t& error) {
    std::string path = namedLockPath(name).string();
    // Open an existing file without O_CREAT: in a sticky shared folder the kernel refuses
    // O_CREAT on another user's file. flock needs no write access, so read-only will do.
    // O_NONBLOCK: a planted FIFO must not hang the open; it is refused below.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            break;
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::fchmod(fd, 0644); // readable by every user whatever the umask
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = EINVAL;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

bool lockNamedLock(int descriptor, uint32_t milliseconds, int32_t& error) {
    if (descriptor < 0) {
        error = EBADF;
        return false;
    }
    if (milliseconds == 0xFFFFFFFFu) {
        while (::flock(descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error = errno;
                return false;
            }
        }
        error = 0;
        return true;
    }
    // flock has no timed form: poll without blocking, backing off up to 20 ms per try.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            error = 0;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = errno;
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            error = ETIMEDOUT;
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void unlockNamedLock(int descriptor) {
    if (descriptor >= 0)
        ::flock(descriptor, LOCK_UN);
}

void closeNamedLock(int descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace tonalyx
