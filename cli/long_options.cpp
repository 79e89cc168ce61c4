// Separating the long options from the option vector.
#include "cli/long_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonalyx {

namespace {

// Picks the wording by option: "--jobs" gives "missing value after --jobs", "--lab" gives "missing
// file name after --lab". An option not listed here gets the file name wording.
std::string missingValue(const std::string& option) {
    const bool number = option == "--jobs" || option == "--shard" || option == "--outputs" ||
                        option == "--scores-format" || option == "--speed" || option == "--pitch";
    return (number ? "missing value after " : "missing file name after ") + option;
}

// Serves only the suggestions of unknownLongOption(); what is accepted is decided in
// takeLongOptions(). A new option therefore has to be entered in both places, and the array's
// count raised with it.
constexpr std::array<std::string_view, 26> longOptionNames = {
    "--help",        "--version",       "--list-devices", "--improved",   "--live",    "--lab",  "--json",
    "--csv",         "--reference",     "--eval",         "--output-dir", "--outputs", "--jobs", "--shard",
    "--work-folder", "--scores-format", "--strict",       "--recursive",  "--merge",   "--key",  "--key-lab",
    "--eval-key",    "--beats",         "--beat-sync",    "--speed",      "--pitch"};

// A whole number in [lowest, highest], written with an optional sign (and, where given,
// the suffix); false for anything else.
bool wholeNumber(const std::string& text, int32_t lowest, int32_t highest, const char* suffix,
                 int32_t& value) {
    // The suffix is optional and dropped first, so "75%" and "75" read the same. A text that is
    // the suffix alone is left whole and then fails the digit test.
    std::string digits = text;
    if (suffix != nullptr && digits.size() > std::strlen(suffix) && digits.ends_with(suffix))
        digits.resize(digits.size() - std::strlen(suffix));
    // A sign counts as one only with something after it; a lone "-" is left to fail the digit
    // test.
    size_t at = digits.size() > 1 && (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
    // At most four digits, leading zeros included, so std::stoi below cannot overflow: "0100"
    // reads as 100, "00100" is refused.
    if (at == digits.size() || digits.size() - at > 4)
        return false;
    for (size_t i = at; i < digits.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(digits[i])))
            return false;
    // The value is stored before the range is checked, so a caller must not use it when the result
    // is false.
    value = std::stoi(digits);
    return value >= lowest && value <= highest;
}

// Levenshtein distance, the fewest insertions, deletions and replacements that turn a into b, kept
// in a single row of the table. "--jsn" and "--json" are 1 apart.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's entry for j - 1, which the single row has overwritten by the
        // time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three ways to reach this cell: drop a character of a, insert one of b, or pair
            // the two, which is free when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option vector's letters that take the next element as their value, whatever it is.
bool takesNextElement(const std::string& element) {
    // A second "-" means a long option, not a letter, so "--eval" does not count as an element
    // with the letter E.
    if (element.size() < 2 || (element[0] != '-' && element[0] != '/') || element[1] == '-')
        return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(element[1])));
    return letter == 'E' || letter == 'O' || letter == 'V';
}

// A mistyped long option would otherwise reach the option vector as an option whose
// letter is "-": name it, and the known options it is closest to.
std::string unknownLongOption(const std::string& arg) {
    // Only the part before "=" is compared, so "--jsn=out.json" is matched as "--jsn"; the message
    // still quotes the whole argument.
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    std::vector<std::string_view> near;
    size_t best = SIZE_MAX;
    for (const std::string_view known : longOptionNames) {
        const size_t distance = editDistance(name, known);
        // Catches shortened or lengthened names that are too many edits away: "--list-dev" is 4
        // edits from "--list-devices" but begins it. More than three characters are asked for, as
        // "--" and one letter would begin too many names.
        const bool prefix = name.size() > 3 && (known.rfind(name, 0) == 0 || name.rfind(known, 0) == 0);
        if (distance > 2 && !prefix)
            continue;
        // A closer name throws out those gathered so far, and equally close ones are kept
        // together. "--jsn" keeps "--json" at distance 1, and "--csv" at distance 2 is passed
        // over.
        if (distance < best)
            near.clear();
        if (distance <= best) {
            best = distance;
            near.push_back(known);
        }
    }
    std::string text = "\nDetector error: unrecognized option (" + arg + ")";
    for (size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "; did you mean " : " or ") + std::string(near[i]);
    text += near.empty() ? "\n" : "?\n";
    return text;
}

} // namespace

std::string keyModeRefusal(const std::string& option) {
    return "Detector error: " + option +
           " needs the improved mode (--improved): the default mode's key names a major key and its "
           "relative minor together";
}

bool readStretch(const LongOptions& options, bool playRun, int32_t& speedPercent, int32_t& semitones,
                 std::string& error) {
    // The defaults are set first, so an option that was not given leaves its value at 100 or 0
    // even when the other one is read.
    speedPercent = 100;
    semitones = 0;
    if (options.speed.empty() && options.pitch.empty())
        return true;
    if (!playRun) {
        // With both options given, the refusal names --speed.
        error = std::string(options.speed.empty() ? "--pitch" : "--speed") +
                " changes the sound of a play run (-p); this run plays nothing";
        return false;
    }
    if (!options.speed.empty() && !wholeNumber(options.speed, 50, 150, "%", speedPercent)) {
        error = "--speed takes the song's speed in whole percent, from 50 to 150 (not " + options.speed + ")";
        return false;
    }
    if (!options.pitch.empty() && !wholeNumber(options.pitch, -12, 12, nullptr, semitones)) {
        error = "--pitch takes whole semitones, from -12 to 12 (not " + options.pitch + ")";
        return false;
    }
    return true;
}

// Walks the arguments once: exact flags first, then the options with a value, and the rest goes to
// the option vector in its order. The first error ends the walk, so arguments after it are not
// looked at and a caller has to check errorText before using the other fields.
LongOptions takeLongOptions(const std::vector<std::string>& args) {
    LongOptions taken;
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "-?")) {
        taken.help = true;
        return taken;
    }
    // Maps each name to the member it fills, so one loop handles both ways of writing a value. A
    // name matches only whole or followed by "=", so "--key" does not catch "--key-lab" and the
    // order of the table is free.
    const std::array<std::pair<const char*, std::string LongOptions::*>, 17> fileOptions = {
        {{"--lab", &LongOptions::labFile},
         {"--json", &LongOptions::jsonFile},
         {"--csv", &LongOptions::csvFile},
         {"--key", &LongOptions::keyFile},
         {"--key-lab", &LongOptions::keyLabFile},
         {"--beats", &LongOptions::beatsFile},
         {"--reference", &LongOptions::referenceFile},
         {"--eval", &LongOptions::evalFile},
         {"--eval-key", &LongOptions::evalKeyFile},
         {"--output-dir", &LongOptions::outputDir},
         {"--outputs", &LongOptions::outputs},
         {"--jobs", &LongOptions::jobs},
         {"--shard", &LongOptions::shard},
         {"--work-folder", &LongOptions::workFolder},
         {"--scores-format", &LongOptions::scoresFormat},
         {"--speed", &LongOptions::speed},
         {"--pitch", &LongOptions::pitch}}};
    // These match only exactly. "--strict=1" finds no entry in either table and ends as an
    // unrecognized option.
    const std::array<std::pair<const char*, bool LongOptions::*>, 4> flagOptions = {
        {{"--strict", &LongOptions::strict},
         {"--recursive", &LongOptions::recursive},
         {"--merge", &LongOptions::merge},
         {"--beat-sync", &LongOptions::beatSync}}};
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
        if (arg == "--live") {
            taken.live = true;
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
                // The next argument is taken whatever it looks like, which lets "--pitch -3" work,
                // and the increment keeps the loop from reading it a second time.
                taken.*field = args[++i];
                matched = true;
            } else if (arg.rfind(option + "=", 0) == 0) {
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
        // An unknown long option is an error, except right behind an element such as "-o", whose
        // value it may be; it then stays in the option vector. A bare "--" is too short for this
        // test and stays there too.
        if (!matched && arg.size() > 2 && arg.rfind("--", 0) == 0 &&
            (taken.optionVector.empty() || !takesNextElement(taken.optionVector.back()))) {
            taken.errorText = unknownLongOption(arg);
            return taken;
        }
        if (!matched)
            taken.optionVector.push_back(arg);
    }
    return taken;
}

} // namespace tonalyx
