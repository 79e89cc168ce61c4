// The chord marks a user types while a recording run plays: one annotation line per
// key, "[sample] (KEY)", written to the recording's annotation file as it happens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace tonalyx {

class ChordMarkFile {
public:
    ChordMarkFile() = default;
    ~ChordMarkFile();
    ChordMarkFile(const ChordMarkFile&) = delete;
    ChordMarkFile& operator=(const ChordMarkFile&) = delete;

    // Creates (empties) the file; false when it cannot be opened.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return file != nullptr; }

    // One mark at the sample position, the key in upper case; flushed at once.
    void write(int32_t sample, char key);

    void close();

private:
    FILE* file = nullptr;
};

} // namespace tonalyx
