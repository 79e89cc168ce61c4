// The outputs of a call checked against what the call reads and against each other before
// anything is written: an output that is the recording would destroy it, one that is a
// reference would replace the hand-made chords by the detected ones (which then score
// 100 %), and two outputs in one file leave a file of neither format. One file is one
// device and inode, whatever links lead to it (platform/file_identity).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/file_identity.h"

namespace tonalyx {

class OutputConflicts {
public:
    // The recording the call analyses; name is what the user gave.
    void addInput(const std::filesystem::path& name);
    // A reference the call reads; origin says where it comes from ("--eval", "beside the
    // recording").
    void addReference(const std::filesystem::path& name, const std::string& origin);

    // An output, option being what names it ("--lab", "-o"). "" when it may be written,
    // else the refusal: it is a file the call reads, or an output added before. The null
    // device takes any number of outputs.
    std::string addOutput(const std::filesystem::path& name, const std::string& option);

private:
    struct Entry {
        std::string words; // the file as a refusal names it
        std::string loss;  // what writing the output over it would do
    };
    std::map<FileIdentity, Entry> files;
};

} // namespace tonalyx
