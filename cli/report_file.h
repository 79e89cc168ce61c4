// One report file of a command-line run: none, standard output for "-" (not owned), or a
// file created for it (owned, closed by close() or at the end). A report that replaces a
// file is written under a temporary name beside it and renamed onto it only when whole
// (commit), so a failed run or a full disk leaves the old file as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tonalyx {

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile(); // closes the file; a temporary not renamed into place is removed
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // "" opens nothing, "-" is standard output, anything else is created (truncated) and
    // written directly. false, with the reason in errorText, when the file cannot be created.
    bool open(const std::string& path, const std::string& option, std::string& errorText);
    // As open, but a regular file, or a name not there yet, is written under a temporary
    // name beside the file the name leads to (its symbolic links followed), which commit()
    // renames onto it; devices, FIFOs and "-" are written directly, as open does.
    bool openReplacing(const std::string& path, const std::string& option, std::string& errorText);

    // Closes a created file or flushes standard output; false when text was lost.
    bool close();
    // After a close that kept every text: the temporary renamed onto its target (nothing to
    // do for a file written directly). false, with the reason in errorText, when it cannot be.
    bool commit(std::string& errorText);
    // Closes the file and removes the temporary: the old file stays as it was.
    void discard();

    FILE* stream() const { return file; }
    const std::string& path() const { return name; }

private:
    bool openTemporary(const std::string& option, std::string& errorText);

    FILE* file = nullptr;
    std::string name;
    std::string option;
    std::filesystem::path target;    // where a temporary is renamed to
    std::filesystem::path temporary; // "" when written directly or already renamed
};

} // namespace tonalyx
