// A batch: its options checked and gathered, the recordings expanded and sharded
// (run/batch_inputs), then one job per recording (cli/batch_job) on a pool of worker
// threads (cli/batch_pool).
#include "cli/batch.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "cli/batch_job.h"
#include "cli/batch_messages.h"
#include "cli/batch_pool.h"
#include "cli/batch_settings.h"
#include "cli/output_conflicts.h"
#include "run/batch_inputs.h"
#include "run/reference_file.h"
#include "run/run_options.h"

namespace tonalyx {

namespace fs = std::filesystem;

namespace {

// Judges by the name alone, so the file need not exist. Lower case is applied to a copy of the
// extension: "SET.M3U8" counts as a playlist.
bool isPlaylistName(const fs::path& path) {
    std::string extension = path.extension().string();
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes; hence the cast to unsigned char first.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".m3u" || extension == ".m3u8";
}

// Refuses what a batch cannot do, and gathers its settings.
// A reference option of a batch: a folder of references, or, for a batch of one
// recording, one file; false when it names a file in a batch of more.
bool takeReference(const std::string& given, bool oneRecording, fs::path& single, fs::path& folder) {
    // The error_code form returns false for a missing path instead of throwing. For a batch of one
    // recording a missing name is therefore taken as the single file, and its absence only shows
    // when the job reads it.
    std::error_code error;
    if (fs::is_directory(given, error))
        folder = given;
    else if (oneRecording)
        single = given;
    else
        return false;
    return true;
}

// Stops at the first refusal with reason set; settings may then be half filled, and runBatch drops
// it. The order matters: the run options are read before the checks on probe, and the output kinds
// are gathered before the checks that look at settings.outputs.
bool settle(const LongOptions& options, BatchSettings& settings, std::string& reason) {
    // Splits the option vector in two: {"-x", "-e", "ID", "a.wav"} has position 3 only, so "a.wav"
    // becomes an argument of the batch and the other three, the value of -e included, form the
    // template that each job's run options come from.
    const std::vector<size_t> positions = positionalIndices(options.optionVector);
    std::vector<std::string> templateVector;
    for (size_t i = 0; i < options.optionVector.size(); ++i) {
        if (std::find(positions.begin(), positions.end(), i) != positions.end())
            settings.arguments.push_back(options.optionVector[i]);
        else
            templateVector.push_back(options.optionVector[i]);
    }
    RunOptions start;
    start.improvedMode = options.improved;
    const int32_t result = settings.runOptions.read(templateVector, start);
    // A reference into settings, not a copy: on failure it also holds the error text of the read.
    const RunOptions& probe = settings.runOptions.options();
    if (result != 0) {
        reason = oneLine(probe.errorText);
        return false;
    }
    if (!probe.scanOnly || probe.recordChords || probe.annotationFolderMode) {
        reason = "a batch scans its recordings: give -x (or -e ID), without -p, -c or -z";
        return false;
    }
    if (!probe.outputFile.empty() || !options.labFile.empty() || !options.jsonFile.empty() ||
        !options.csvFile.empty() || !options.referenceFile.empty()) {
        reason = "in a batch, outputs are named with --output-dir DIR and --outputs LIST, and references "
                 "lie beside the recordings (not -o, --lab, --json, --csv or --reference)";
        return false;
    }
    settings.experimentId = probe.experimentId;
    settings.scoringFile = probe.scoringFile;
    settings.scored = probe.scoreRun;
    settings.strict = options.strict;
    settings.workFolder = options.workFolder;
    settings.csvHeader = options.scoresFormat == "csv-header";
    if (!options.scoresFormat.empty() && options.scoresFormat != "csv-header" &&
        options.scoresFormat != "plain") {
        reason = "--scores-format takes plain or csv-header";
        return false;
    }
    // An output folder without a list means lab. With neither, the list is empty, the loop does
    // not run and the batch writes no output files. "lab,,csv" is refused for its empty middle
    // entry, while "lab," passes, since std::getline yields no piece after a final comma.
    std::string list = options.outputs.empty() && !options.outputDir.empty() ? "lab" : options.outputs;
    std::istringstream kinds(list);
    for (std::string kind; std::getline(kinds, kind, ',');) {
        if (kind != "lab" && kind != "json" && kind != "csv" && kind != "trace" && kind != "key" &&
            kind != "keylab" && kind != "beats") {
            reason = "--outputs takes a list of lab, json, csv, trace, key, keylab and beats (not \"" + kind +
                     "\")";
            return false;
        }
        if ((kind == "key" || kind == "keylab") && !options.improved) {
            reason = keyModeRefusal("--outputs " + kind);
            return false;
        }
        settings.outputs.insert(kind);
    }
    if (!settings.outputs.empty() && options.outputDir.empty()) {
        reason = "--outputs needs --output-dir DIR";
        return false;
    }
    if (!options.beatsFile.empty()) {
        reason = "in a batch, the beats are written with --output-dir DIR and --outputs beats (not --beats)";
        return false;
    }
    // Looks at the gathered kinds rather than at the option text, so --output-dir alone passes: it
    // has already become lab.
    if (options.beatSync && settings.outputs.count("lab") == 0 && settings.outputs.count("json") == 0) {
        reason = "--beat-sync makes the lab and json outputs one chord per beat: give --output-dir DIR with "
                 "--outputs lab or json";
        return false;
    }
    settings.beatSync = options.beatSync;
    settings.outputDir = options.outputDir;
    std::error_code error;
    // One recording (with --scores-format csv-header, say) takes its references as a single
    // run does.
    const bool oneRecording = settings.arguments.size() == 1 &&
                              !fs::is_directory(settings.arguments[0], error) &&
                              !isPlaylistName(settings.arguments[0]);
    if (!options.evalKeyFile.empty()) {
        if (!options.improved) {
            reason = keyModeRefusal("--eval-key");
            return false;
        }
        // Fills just one of the two fields, and batchKeyReference looks at the single file first.
        // The difference matters later: a single key file must be readable or the job fails, while
        // one missing from the folder leaves that recording without a key score.
        if (!takeReference(options.evalKeyFile, oneRecording, settings.evalKeyReference,
                           settings.evalKeyFolder)) {
            reason = "in a batch, --eval-key names the folder of the key files (" + options.evalKeyFile +
                     " is none): FOLDER/NAME.key for each recording";
            return false;
        }
    }
    if (!options.evalFile.empty() &&
        !takeReference(options.evalFile, oneRecording, settings.evalReference, settings.evalFolder)) {
        reason = "in a batch, --eval names the folder of the references (" + options.evalFile +
                 " is none): FOLDER/NAME.lab for each recording, else the .lab beside it";
        return false;
    }
    if (!options.shard.empty() && !parseShard(options.shard, settings.shardK, settings.shardN)) {
        reason = "--shard takes K/N with 1 <= K <= N (" + options.shard + ")";
        return false;
    }
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps at least
    // one worker.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    settings.jobs = static_cast<int32_t>(cores);
    if (!options.jobs.empty()) {
        const std::string& text = options.jobs;
        // The tests run left to right, so std::stoi sees at most six characters, all digits, and
        // cannot throw or overflow: "999999" gets through, "1000000", "-2" and "0" are refused,
        // and "008" reads as 8.
        if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1) {
            reason = "--jobs takes a number of 1 or more";
            return false;
        }
        settings.jobs = std::stoi(text);
        // More workers than cores only cost memory and threads: they would share the cores.
        if (settings.jobs > static_cast<int32_t>(cores)) {
            say("tonalyx-cli: --jobs " + text + " is more than the " + std::to_string(cores) +
                " cores; using " + std::to_string(cores));
            settings.jobs = static_cast<int32_t>(cores);
        }
    }
    return true;
}

// An output of the batch must not land on a recording or a reference of any recording
// of the whole list (other shards read them too), nor on another output. "" when none does.
std::string outputConflict(const BatchSettings& settings, const std::vector<BatchInput>& all,
                           const std::vector<BatchInput>& part) {
    if (settings.outputs.empty())
        return "";
    OutputConflicts conflicts;
    // Recordings and references of the whole list are registered before the first output, so an
    // output is also checked against recordings that come later in the list.
    for (const BatchInput& input : all) {
        conflicts.addInput(input.file);
        if (!settings.evalFolder.empty() || !settings.evalReference.empty()) {
            const fs::path reference = batchEvalReference(settings, input);
            std::error_code error;
            // batchEvalReference returns a path even when no such file exists; one that is not
            // there has nothing to overwrite and is left out.
            if (fs::exists(reference, error))
                conflicts.addReference(reference, "--eval, of " + input.file.string());
        }
        // Registered without a look at the disk. With the same folder K for --eval-key and
        // --output-dir, a recording's reference and its key output are both K/NAME.key.
        if (!settings.evalKeyFolder.empty() || !settings.evalKeyReference.empty())
            conflicts.addReference(batchKeyReference(settings, input),
                                   "--eval-key, of " + input.file.string());
        if (settings.scored)
            conflicts.addReference(referenceBeside(input.file), "beside " + input.file.string());
    }
    const std::string option = "--output-dir " + settings.outputDir.string() + ": the output";
    for (const BatchInput& input : part) {
        // These kinds and extensions must agree with the open calls in BatchJob::run and with the
        // kinds settle accepts; a new kind has to be added in all three places. The first entry
        // spells out the pair type, which the braced entries after it take on.
        for (const auto& [kind, extension] : {std::pair<std::string, std::string>{"trace", ".trace"},
                                              {"lab", ".lab"},
                                              {"json", ".json"},
                                              {"csv", ".csv"},
                                              {"key", ".key"},
                                              {"keylab", ".key.lab"},
                                              {"beats", ".beats"}}) {
            if (settings.outputs.count(kind) == 0)
                continue;
            const std::string refusal =
                conflicts.addOutput(batchOutputPath(settings, input, extension), option);
            if (!refusal.empty())
                return refusal;
        }
    }
    return "";
}

} // namespace

// Has to skip the same values as the option parser does: an index too many turns an option's value
// into a recording, one too few hides a recording.
std::vector<size_t> positionalIndices(const std::vector<std::string>& optionVector) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < optionVector.size(); ++i) {
        const std::string& element = optionVector[i];
        if (!isOptionElement(element)) {
            positions.push_back(i);
            continue;
        }
        const char letter =
            element.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(element[1]))) : 0;
        // The element after these letters is their value, whatever it looks like. When the letter
        // comes last, the extra step merely ends the loop.
        if (letter == 'E' || letter == 'O' || letter == 'V') {
            ++i;
        } else if (letter == 'R' && element.size() > 2 && (element[2] == 'f' || element[2] == 'F') &&
                   i + 1 < optionVector.size() && !optionVector[i + 1].empty() &&
                   optionVector[i + 1][0] != '-' && optionVector[i + 1][0] != '/') {
            // The name after -rf is optional: in "-rf set a.wav" the word set is skipped and a.wav
            // is positional, while in "-rf -x" the -x stays an option of its own.
            ++i;
        }
    }
    return positions;
}

// The batch options are tested before -z, so a call with both goes to runBatch, where settle can
// refuse it with a reason.
bool isBatch(const LongOptions& options) {
    if (options.recursive || !options.outputDir.empty() || !options.outputs.empty() ||
        !options.jobs.empty() || !options.shard.empty() || !options.workFolder.empty() ||
        options.scoresFormat == "csv-header")
        return true;
    const std::vector<size_t> positions = positionalIndices(options.optionVector);
    for (const std::string& element : options.optionVector) {
        // Without a batch option, -z keeps the call a single run even if its argument is a folder,
        // so this must precede the folder test below.
        if (element.size() > 1 && isOptionElement(element) &&
            std::toupper(static_cast<unsigned char>(element[1])) == 'Z')
            return false;
    }
    if (positions.empty())
        return false;
    std::error_code error;
    const fs::path first = options.optionVector[positions[0]];
    std::string extension = first.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (fs::is_directory(first, error) || extension == ".m3u" || extension == ".m3u8")
        return true;
    if (positions.size() > 2)
        return true;
    // "a.wav work" is a single run when work is an existing folder; otherwise the second name
    // counts as another recording. One plain file alone gives false.
    return positions.size() == 2 && !fs::is_directory(options.optionVector[positions[1]], error);
}

// Each refusal returns 3 before the pool exists, so no job has started and no output has been
// created.
int runBatch(const LongOptions& options) {
    BatchSettings settings;
    std::string reason;
    if (!settle(options, settings, reason)) {
        say(reason);
        return 3;
    }
    std::vector<BatchInput> inputs;
    if (!expandBatchInputs(settings.arguments, options.recursive, inputs, reason, &settings.repeatsSkipped)) {
        say(reason);
        return 3;
    }
    std::vector<BatchInput> part = shardOf(inputs, settings.shardK, settings.shardN);
    // Not a failure: with more shards than recordings, say 3 recordings in 5 shards, some shards
    // have nothing to do.
    if (part.empty()) {
        say("shard " + options.shard + " holds no recordings");
        return 0;
    }
    // Takes the whole list as well as this shard's part, and must run before both settings and
    // part are moved from below.
    if (const std::string refusal = outputConflict(settings, inputs, part); !refusal.empty()) {
        say(refusal);
        return 3;
    }
    BatchPool::installInterruptHandlers();
    // settings and part are not to be used after this line. BatchJob keeps only references to its
    // settings and input, so whatever holds them must outlive the jobs.
    BatchPool pool(std::move(settings), std::move(part));
    return pool.run();
}

} // namespace tonalyx
