// The chord marks a user types while a recording run plays: one annotation line per
// key, "[sample] (KEY)", written to the recording's annotation file as it happens. The
// file keeps to what the annotation reader takes: samples above 0 and increasing, so a
// mark before any sound goes to sample 1, and a later mark within the same block of
// the recording replaces the earlier one. Only visible characters make a mark; Enter,
// Tab, Esc, the space and other control keys write nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tonalyx {

class ChordMarkFile {
public:
    ChordMarkFile() = default;
    ~ChordMarkFile();
    ChordMarkFile(const ChordMarkFile&) = delete;
    ChordMarkFile& operator=(const ChordMarkFile&) = delete;

    // Keeps an existing file as "<path>~" (replacing an older one), then creates the file;
    // false, with the file and the system's reason, when either cannot be done.
    bool open(const std::filesystem::path& path, std::string& reason);
    bool isOpen() const { return file != nullptr; }

    // A mark for the key at the sounding sample, in blocks of blockFrames frames; the key in
    // upper case; flushed at once. False when the key makes no mark.
    bool write(int64_t sample, char key, int32_t blockFrames);

    void close();

    // The backup name of an annotation file that a recording replaces.
    static std::filesystem::path backupPathFor(const std::filesystem::path& path);

private:
    FILE* file = nullptr;
    long lastLineStart = -1; // file offset of the last mark's line
    int64_t lastBlock = -1;  // block of the last mark
    int64_t lastSample = 0;  // sample of the last mark
};

} // namespace tonalyx
