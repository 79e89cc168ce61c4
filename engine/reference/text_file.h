// A text file the program reads (a parameter file, a chord annotation file), opened the
// way the wave reader opens its files: without waiting (a FIFO never blocks the run),
// regular files only (no endless read from a device), at most maxTextFileBytes, and
// with a UTF-8 byte-order mark at its start passed over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tonalyx {

// The largest text file read: far beyond any real parameter or annotation file.
inline constexpr int64_t maxTextFileBytes = 256 * 1024 * 1024;

class TextFile {
public:
    enum class Status {
        Open,
        Missing,    // cannot be opened (absent, no permission)
        NotRegular, // a folder, FIFO, device or socket
        TooLarge,
        Unreadable, // a read failed part way
    };

    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    Status open(const std::string& path);
    FILE* stream() const { return file; }
    // The rest of the open file into text. TooLarge when it grew past maxTextFileBytes
    // since it was opened (a log still being written), Unreadable when a read failed:
    // the caller never takes a part for the whole.
    Status readAll(std::string& text);

    // "<path>: <why>" for a status other than Open.
    static std::string describe(const std::string& path, Status status);

private:
    FILE* file = nullptr;
};

} // namespace tonalyx
