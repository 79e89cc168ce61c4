// Refusing outputs that would land on the call's input, its references or one another.
#include "cli/output_conflicts.h"

namespace tonalyx {

// Inputs and references must be added before the outputs: only addOutput looks at whether the
// insertion succeeded, so a clash found here would pass unreported.
void OutputConflicts::addInput(const std::filesystem::path& name) {
    files.emplace(fileIdentityOf(name),
                  Entry{"the input (" + name.string() + ")", "writing it would destroy the recording"});
}

// If the identity is already listed, emplace keeps the earlier entry and its wording.
void OutputConflicts::addReference(const std::filesystem::path& name, const std::string& origin) {
    files.emplace(fileIdentityOf(name), Entry{"the reference (" + name.string() + ", " + origin + ")",
                                              "writing it would replace the reference"});
}

std::string OutputConflicts::addOutput(const std::filesystem::path& name, const std::string& option) {
    if (isNullDevice(name))
        return "";
    const std::string output = option + " " + name.string();
    // On a clash, place is the earlier entry, so the refusal states that file's loss, and the
    // refused output is not recorded.
    const auto [place, added] =
        files.emplace(fileIdentityOf(name), Entry{output, "two outputs cannot share one file"});
    if (added)
        return "";
    return output + " is the same file as " + place->second.words + ": " + place->second.loss;
}

} // namespace tonalyx
