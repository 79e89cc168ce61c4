// The GNU long options of tonalyx-cli ("--help", "--version", "--list-devices", "--live",
// "--improved", "--lab FILE", "--json FILE", "--csv FILE", "--key FILE", "--key-lab FILE",
// "--beats FILE", "--beat-sync",
// the references (--reference, --eval, --eval-key), the sound of a play run (--speed,
// --pitch) and the batch
// options; those with a value are also written "--name=VALUE"). They are taken
// out of the arguments; what is left is the option vector, passed on unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

struct LongOptions {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    bool live = false;         // analyse a sound input device instead of a file
    bool improved = false;     // --improved: the improved detection mode
    std::string labFile;       // "" none, "-" standard output
    std::string jsonFile;      // "" none, "-" standard output
    std::string csvFile;       // "" none, "-" standard output
    std::string keyFile;       // --key: the recording's key; "" none, "-" standard output
    std::string keyLabFile;    // --key-lab: the local keys as a .lab; "" none, "-" standard output
    std::string beatsFile;     // --beats: the recording's beats; "" none, "-" standard output
    bool beatSync = false;     // --beat-sync: the .lab and JSON segments one chord per beat
    std::string referenceFile; // --reference: the chord reference of a scored run
    std::string evalFile;      // --eval: a .lab reference for chord symbol recall
    std::string evalKeyFile;   // --eval-key: a key file the recording's key is scored against
    bool strict = false;       // --strict: labels outside the vocabulary fail the run
    std::string speed;         // --speed PERCENT: a play run's sound at 50..150 % of its speed
    std::string pitch;         // --pitch SEMITONES: a play run's sound moved by -12..12 semitones
    // Batches (cli/batch.h).
    bool recursive = false;   // --recursive: folders with their subfolders
    std::string outputDir;    // --output-dir
    std::string outputs;      // --outputs: comma-separated lab, json, csv, trace, key, keylab, beats
    std::string jobs;         // --jobs N; "" all cores
    std::string shard;        // --shard K/N
    std::string workFolder;   // --work-folder: the working folder of every run of a batch
    bool merge = false;       // --merge: the positional arguments are score files to merge
    std::string scoresFormat; // --scores-format: "" or "plain" the one-line form, "csv-header"
    std::string errorText;
    std::vector<std::string> optionVector; // the other arguments, in their order
};

// Why a key output or its score (option "--key", "--key-lab", "--outputs key" or
// "--eval-key") is refused in the default mode.
std::string keyModeRefusal(const std::string& option);

// The play run's speed (percent) and pitch (semitones) of --speed and --pitch, 100 and 0
// without them; false with the reason in error for a value out of range or not a whole
// number, and for either option in a run that plays nothing (a scan, a batch, a live run).
bool readStretch(const LongOptions& options, bool playRun, int32_t& speedPercent, int32_t& semitones,
                 std::string& error);

// Separates the long options from the option vector. A lone "-h" or "-?" reads as --help.
// An unknown "--name" stays in the option vector; a file option without its file name
// leaves errorText set.
LongOptions takeLongOptions(const std::vector<std::string>& args);

} // namespace tonalyx
