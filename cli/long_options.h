// The GNU long options of tonalyx-cli ("--help", "--version", "--list-devices", "--live",
// "--lab FILE", "--json FILE", "--csv FILE", also written "--name=FILE"). They are taken
// out of the arguments; what is left is the option vector, passed on unchanged.
#pragma once

#include <string>
#include <vector>

namespace tonalyx {

struct LongOptions {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    bool live = false;    // analyse a sound input device instead of a file
    std::string labFile;  // "" none, "-" standard output
    std::string jsonFile; // "" none, "-" standard output
    std::string csvFile;  // "" none, "-" standard output
    std::string errorText;
    std::vector<std::string> optionVector; // the other arguments, in their order
};

// Separates the long options from the option vector. A lone "-h" or "-?" reads as --help.
// An unknown "--name" stays in the option vector; a file option without its file name
// leaves errorText set.
LongOptions takeLongOptions(const std::vector<std::string>& args);

} // namespace tonalyx
