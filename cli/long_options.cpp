// Separating the long options from the option vector.
#include "cli/long_options.h"

#include <array>
#include <string>
#include <utility>

namespace tonalyx {

namespace {

// The wording follows the kind of value: "--jobs" as the last argument gives "missing value after
// --jobs", while an option outside this list gives "missing file name after" and its name.
std::string missingValue(const std::string& option) {
    const bool number =
        option == "--jobs" || option == "--shard" || option == "--outputs" || option == "--scores-format";
    return (number ? "missing value after " : "missing file name after ") + option;
}

} // namespace

// Walks the arguments once, from left to right. A value option given twice keeps its later value.
// A missing value ends the walk at once, so the arguments behind it are in no field and not in
// optionVector; the caller has to look at errorText before using either.
LongOptions takeLongOptions(const std::vector<std::string>& args) {
    LongOptions taken;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "-?")) {
        taken.help = true;
        return taken;
    }
    // Maps each name to the member its value goes into, so the loop below serves them all. A
    // further option with a value needs a row here, a field in LongOptions and a larger array
    // size.
    const std::array<std::pair<const char*, std::string LongOptions::*>, 11> fileOptions = {
        {{"--lab", &LongOptions::labFile},
         {"--json", &LongOptions::jsonFile},
         {"--csv", &LongOptions::csvFile},
         {"--reference", &LongOptions::referenceFile},
         {"--eval", &LongOptions::evalFile},
         {"--output-dir", &LongOptions::outputDir},
         {"--outputs", &LongOptions::outputs},
         {"--jobs", &LongOptions::jobs},
         {"--shard", &LongOptions::shard},
         {"--work-folder", &LongOptions::workFolder},
         {"--scores-format", &LongOptions::scoresFormat}}};
    const std::array<std::pair<const char*, bool LongOptions::*>, 3> flagOptions = {
        {{"--strict", &LongOptions::strict},
         {"--recursive", &LongOptions::recursive},
         {"--merge", &LongOptions::merge}}};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            taken.help = true;
            continue;
        }
        if (arg == "--version") {
            taken.version = true;
            continue;
        }
        if (arg == "--list-devices") {
            taken.listDevices = true;
            continue;
        }
        if (arg == "--improved") {
            taken.improved = true;
            continue;
        }
        bool matched = false;
        for (const auto& [name, field] : flagOptions) {
            if (arg == name) {
                taken.*field = true;
                matched = true;
                break;
            }
        }
        for (const auto& [name, field] : fileOptions) {
            if (matched)
                break;
            const std::string option = name;
            if (arg == option) {
                if (i + 1 >= args.size() || args[i + 1].empty()) {
                    taken.errorText = missingValue(option);
                    return taken;
                }
                // The increment also steps over the value, which would otherwise be read as an
                // argument of its own in the next round.
                taken.*field = args[++i];
                matched = true;
            } else if (arg.rfind(option + "=", 0) == 0) {
                // The "=" is part of the compared prefix, so "--labels" is not taken for "--lab".
                // For "--lab=out.lab" the name has 5 characters and the value starts at index 6.
                taken.*field = arg.substr(option.size() + 1);
                if ((taken.*field).empty()) {
                    taken.errorText = missingValue(option);
                    return taken;
                }
                matched = true;
            }
            if (matched)
                break;
        }
        if (!matched)
            taken.optionVector.push_back(arg);
    }
    return taken;
}

} // namespace tonalyx
