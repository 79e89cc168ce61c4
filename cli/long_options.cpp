// Separating the long options from the option vector.
#include "cli/long_options.h"

#include <array>
#include <utility>

namespace tonalyx {

LongOptions takeLongOptions(const std::vector<std::string>& args) {
    LongOptions taken;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "-?")) {
        taken.help = true;
        return taken;
    }
    const std::array<std::pair<const char*, std::string LongOptions::*>, 3> fileOptions = {
        {{"--lab", &LongOptions::labFile},
         {"--json", &LongOptions::jsonFile},
         {"--csv", &LongOptions::csvFile}}};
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
        if (arg == "--live") {
            taken.live = true;
            continue;
        }
        bool matched = false;
        for (const auto& [name, field] : fileOptions) {
            const std::string option = name;
            if (arg == option) {
                if (i + 1 >= args.size() || args[i + 1].empty()) {
                    taken.errorText = "missing file name after " + option;
                    return taken;
                }
                taken.*field = args[++i];
                matched = true;
            } else if (arg.rfind(option + "=", 0) == 0) {
                taken.*field = arg.substr(option.size() + 1);
                if ((taken.*field).empty()) {
                    taken.errorText = "missing file name after " + option;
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
