// Text files opened without waiting and within bounds.
#include "engine/reference/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonalyx {

TextFile::~TextFile() {
    if (file != nullptr)
        std::fclose(file);
}

TextFile::Status TextFile::open(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type could
    // be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Status::Missing;
    struct stat info {};
    // The check is on the descriptor, not the path, so it describes the very file that will be
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Status::NotRegular;
    }
    if (info.st_size > maxTextFileBytes) {
        ::close(fd);
        return Status::TooLarge;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once this succeeds the stream owns the descriptor, and the destructor's fclose closes both.
    // On failure the descriptor must still be closed by hand.
    file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return Status::Missing;
    }
    // Editors on other systems start UTF-8 files with a byte-order mark.
    unsigned char mark[3] = {};
    // With a mark, reading goes on after its three bytes. Otherwise the rewind gives them back,
    // and for a file shorter than three bytes it also clears the end-of-file state.
    if (std::fread(mark, 1, 3, file) != 3 || mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF)
        std::rewind(file);
    return Status::Open;
}

TextFile::Status TextFile::readAll(std::string& text) {
    text.clear();
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        // Tested before appending, so text never grows past the limit.
        if (text.size() + n > static_cast<size_t>(maxTextFileBytes))
            return Status::TooLarge;
        text.append(buffer, n);
        // A short read means the end or an error, and only ferror tells them apart. A file that
        // exactly fills the buffer takes one more read, which returns 0.
        if (n < sizeof buffer)
            return std::ferror(file) != 0 ? Status::Unreadable : Status::Open;
    }
}

std::string TextFile::describe(const std::string& path, Status status) {
    switch (status) {
    case Status::Missing:
        return path + ": cannot be opened";
    case Status::NotRegular:
        return path + ": not a regular file";
    case Status::TooLarge:
        return path + ": larger than " + std::to_string(maxTextFileBytes) + " bytes";
    case Status::Unreadable:
        return path + ": cannot be read";
    case Status::Open:
        break;
    }
    return path;
}

} // namespace tonalyx
