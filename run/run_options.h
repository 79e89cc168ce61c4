// The options of one run, parsed from an option vector written like a command line
// ("-p", a path, "-n", ...), and the folder search used to count annotation files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonalyx {

struct RunOptions {
    std::string waveFile;                         // first positional argument (with p, x or e)
    std::string outputFile;                       // o: trace output file
    std::string experimentId;                     // e: label written into score lines
    std::string errorText;                        // text of the last failure of the parse or the run
    std::string workFolder;                       // folder of the parameter file; never empty after a parse
    std::string paramFile;                        // rf: parameter file name
    std::string choFolder;                        // z: folder of annotation files
    std::string scoringFile = "VaviruOutput.csv"; // v: shared scoring file
    int32_t paramSource = 0;                      // r: requested ParameterSource
    int32_t formatFlag = 1024;                    // f: format flag the output device must offer
    int32_t deviceIndex = 0;                      // d: wave output device
    bool scanOnly = false;                        // x, e: analyse without playing
    bool recordChords = false;                    // c: record typed chord marks while playing
    bool scoreRun = false;                        // s, e: score against the annotation file
    bool noTrace = false;                         // n, e: no trace output
    bool useKey = true;                           // k: chord scoring uses the detected key
    bool waveExpected = false;                    // p, x, e: first positional argument is the wave file
    bool annotationFolderMode = false;            // z: first positional argument is an annotation folder
    bool saveParams = false;                      // y: store loaded parameters in the settings
    bool improvedMode = false; // the improved detection mode, whatever detector_ImprovedMode says
    bool liveInput = false;    // l: analyse input device deviceIndex, not a file
    // The sound of a play run: the song's speed in percent and its pitch in semitones
    // (the analysis reads the file's own samples whatever they are).
    int32_t speedPercent = 100;
    int32_t pitchSemitones = 0;

    bool operator==(const RunOptions&) const = default;
};

// Builds a RunOptions from the option vector and hands it out in out, whatever the result
// (the caller owns it). 0 on success; 3 on failure, with the text in errorText.
int32_t parseRunOptions(const std::vector<std::string>& args, RunOptions*& out);

// The same parse starting from into instead of a default RunOptions: what the caller set
// there (the long options' improvedMode and liveInput) stays unless the vector sets it.
int32_t parseRunOptions(const std::vector<std::string>& args, RunOptions& into);

// The working folder of a parse whose vector names none: the current folder, else ".".
std::string defaultWorkFolder();

// True when the element is an option rather than a positional argument: it begins with '-',
// or it begins with '/', holds no further '/' and names no existing file or folder.
bool isOptionElement(const std::string& element);

// Empties names, then appends the name of every entry of the folder whose extension (from
// the last '.' of the name on) equals extension exactly; gives the number of names.
int32_t findFilesWithExtension(const std::filesystem::path& folder, const std::string& extension,
                               std::vector<std::string>& names);

} // namespace tonalyx
