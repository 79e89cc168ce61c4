// The chord marks a user types while a recording run plays: one annotation line per
// key, "[sample] (KEY)", for the recording's annotation file. The file keeps to what the
// annotation reader takes: samples above 0 and increasing, so a mark before any sound
// goes to sample 1, and a later mark within the same block of the recording replaces the
// earlier one. Only visible characters make a mark; Enter, Tab, Esc, the space and other
// control keys write nothing.
//
// The marks go to a file of their own beside the annotation file as they come, and take
// the annotation file's place when the recording ends; a recording without a mark leaves
// the annotation file and its backup as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tonalyx {

class ChordMarkFile {
public:
    ChordMarkFile() = default;
    // Closes as close() does: marks typed before a failure are kept.
    ~ChordMarkFile();
    ChordMarkFile(const ChordMarkFile&) = delete;
    ChordMarkFile& operator=(const ChordMarkFile&) = delete;

    // Checks that the annotation file's place holds a file, a link or nothing, and creates
    // the file the marks go to until the end; false, with the file and the system's reason,
    // when either fails. The annotation file is not touched yet.
    bool open(const std::filesystem::path& path, std::string& reason);
    bool isOpen() const { return file != nullptr; }

    // A mark for the key at the sounding sample, in blocks of blockFrames frames; the key in
    // upper case; flushed at once. False when the key makes no mark.
    bool write(int64_t sample, char key, int32_t blockFrames);

    // Ends the recording. With at least one mark, an existing annotation file is kept as
    // "<path>~" (replacing an older one) and the marks take its place; without one, nothing
    // is left behind. False when the marks could not take the file's place: failure() then
    // names the file and the reason, and the marks stay in the file named there.
    bool close();
    const std::string& failure() const { return closeFailure; }

    // The backup name of an annotation file that a recording replaces.
    static std::filesystem::path backupPathFor(const std::filesystem::path& path);

private:
    bool replaceAnnotationFile();

    FILE* file = nullptr;
    std::filesystem::path target;  // the annotation file
    std::filesystem::path staging; // where the marks are until the end
    int32_t markLines = 0;
    long lastLineStart = -1; // file offset of the last mark's line
    int64_t lastBlock = -1;  // block of the last mark
    int64_t lastSample = 0;  // sample of the last mark
    std::string closeFailure;
};

} // namespace tonalyx
