// A batch: the recordings expanded and sharded (run/batch_inputs), one job per recording
// on a pool of worker threads, each job with its own engine state and its outputs
// written to temporary names and renamed into place only when the job succeeded.
#include "cli/batch.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "audio/wave_file.h"
#include "cli/recording_input.h"
#include "cli/report_file.h"
#include "engine/session_state.h"
#include "platform/settings_parameter_store.h"
#include "run/analysis_run.h"
#include "run/batch_inputs.h"
#include "run/csv_writer.h"
#include "run/json_writer.h"
#include "run/lab_writer.h"
#include "run/recall_sink.h"
#include "run/reference_file.h"
#include "run/run_options.h"
#include "run/score_recording.h"
#include "run/scores_table.h"

namespace tonalyx {

namespace fs = std::filesystem;

namespace {

// Set by the first SIGINT or SIGTERM: the recordings being analysed are finished, no other
// is started. The handler is then the default again, so a second signal ends it at once.
std::atomic<bool> interrupted{false};

extern "C" void interruptBatch(int) {
    interrupted.store(true);
}

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = &interruptBatch;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// One line on standard error; the stream's lock keeps lines of several workers whole.
void say(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Error texts of a run begin and end with line breaks where they are detector errors; a
// batch reports each on one line.
std::string oneLine(std::string text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
        text.erase(text.begin());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

std::string clock(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[40];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

struct Settings {
    std::vector<std::string> templateVector; // the option vector without its positional arguments
    std::vector<std::string> arguments;      // the positional arguments: the recordings
    std::set<std::string> outputs;           // lab, json, csv, trace
    fs::path outputDir;
    fs::path evalFolder;
    std::string workFolder;
    bool strict = false;
    bool csvHeader = false;
    bool improved = false;
    int32_t jobs = 1;
    int32_t shardK = 1;
    int32_t shardN = 1;
    std::string experimentId;
    std::string scoringFile = "VaviruOutput.csv";
    bool scored = false;
};

struct JobResult {
    bool ok = false;
    std::string error;
    std::string note; // what was done to the recording (a conversion)
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    bool scored = false;
    double score = 0.0;
    bool evaluated = false;
    ChordRecall recall;
};

// One output of a job: created under a temporary name beside its final name.
struct PendingOutput {
    fs::path final;
    fs::path temporary;
    ReportFile file;
};

std::string temporaryName(const fs::path& final, size_t job) {
    return "." + final.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
           std::to_string(job);
}

// Refuses what a batch cannot do, and gathers its settings.
bool settle(const LongOptions& options, Settings& settings, std::string& reason) {
    const std::vector<size_t> positions = positionalIndices(options.optionVector);
    for (size_t i = 0; i < options.optionVector.size(); ++i) {
        if (std::find(positions.begin(), positions.end(), i) != positions.end())
            settings.arguments.push_back(options.optionVector[i]);
        else
            settings.templateVector.push_back(options.optionVector[i]);
    }
    RunOptions* parsed = nullptr;
    std::vector<std::string> probe = settings.templateVector;
    probe.push_back("probe.wav");
    const int32_t result = parseRunOptions(probe, parsed);
    std::unique_ptr<RunOptions> probeOptions(parsed);
    if (result != 0) {
        reason = oneLine(probeOptions->errorText);
        return false;
    }
    if (!probeOptions->scanOnly || probeOptions->recordChords || probeOptions->annotationFolderMode) {
        reason = "a batch scans its recordings: give -x (or -e ID), without -p, -c or -z";
        return false;
    }
    if (!probeOptions->outputFile.empty() || !options.labFile.empty() || !options.jsonFile.empty() ||
        !options.csvFile.empty() || !options.referenceFile.empty()) {
        reason = "in a batch, outputs are named with --output-dir DIR and --outputs LIST, and references "
                 "lie beside the recordings (not -o, --lab, --json, --csv or --reference)";
        return false;
    }
    settings.experimentId = probeOptions->experimentId;
    settings.scoringFile = probeOptions->scoringFile;
    settings.scored = probeOptions->scoreRun;
    settings.strict = options.strict;
    settings.improved = options.improved;
    settings.workFolder = options.workFolder;
    settings.csvHeader = options.scoresFormat == "csv-header";
    if (!options.scoresFormat.empty() && options.scoresFormat != "csv-header" &&
        options.scoresFormat != "plain") {
        reason = "--scores-format takes plain or csv-header";
        return false;
    }
    std::string list = options.outputs.empty() && !options.outputDir.empty() ? "lab" : options.outputs;
    std::istringstream kinds(list);
    for (std::string kind; std::getline(kinds, kind, ',');) {
        if (kind != "lab" && kind != "json" && kind != "csv" && kind != "trace") {
            reason = "--outputs takes a list of lab, json, csv and trace (not \"" + kind + "\")";
            return false;
        }
        settings.outputs.insert(kind);
    }
    if (!settings.outputs.empty() && options.outputDir.empty()) {
        reason = "--outputs needs --output-dir DIR";
        return false;
    }
    settings.outputDir = options.outputDir;
    if (!options.evalFile.empty()) {
        std::error_code error;
        if (!fs::is_directory(options.evalFile, error)) {
            reason = "in a batch, --eval names the folder of the references (" + options.evalFile +
                     " is none): FOLDER/NAME.lab for each recording, else the .lab beside it";
            return false;
        }
        settings.evalFolder = options.evalFile;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    settings.jobs = static_cast<int32_t>(cores);
    if (!options.jobs.empty()) {
        const std::string& text = options.jobs;
        if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) < 1) {
            reason = "--jobs takes a number of 1 or more";
            return false;
        }
        settings.jobs = std::stoi(text);
    }
    if (!options.shard.empty() && !parseShard(options.shard, settings.shardK, settings.shardN)) {
        reason = "--shard takes K/N with 1 <= K <= N (" + options.shard + ")";
        return false;
    }
    return true;
}

// FNV-1a over the parameters a run loaded and the key flag: runs with the same hash
// used the same detector settings.
class ParameterHash final : public ResultSink {
public:
    explicit ParameterHash(bool useKey) : key(useKey) {}
    void runStarted(const WaveFormat&, ParameterLoader& parameters) override {
        std::string text = key ? "useKey=1\n" : "useKey=0\n";
        for (const auto& [name, value] : parameters.values()) {
            char number[40];
            std::snprintf(number, sizeof number, "%.17g", value);
            text += name + "=" + number + "\n";
        }
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
        value = hex;
    }
    void blockAnalysed(const DetectionResult&) override {}
    std::string value;

private:
    bool key;
};

class Batch {
public:
    Batch(Settings s, std::vector<BatchInput> list) : settings(std::move(s)), inputs(std::move(list)) {
        results.resize(inputs.size());
        terminal = ::isatty(STDERR_FILENO) != 0;
    }

    int run() {
        started = std::chrono::steady_clock::now();
        if (settings.csvHeader && settings.scored && settings.scoringFile.empty())
            std::fputs(scoresHeader().c_str(), stdout);
        const size_t workers = std::min<size_t>(static_cast<size_t>(settings.jobs), inputs.size());
        std::vector<std::thread> pool;
        for (size_t w = 0; w < workers; ++w)
            pool.emplace_back([this] { work(); });
        for (std::thread& t : pool)
            t.join();
        if (terminal)
            std::fputs("\r\033[K", stderr);
        return summary();
    }

private:
    void work() {
        for (size_t i = next.fetch_add(1); i < inputs.size() && !interrupted.load(); i = next.fetch_add(1)) {
            const auto start = std::chrono::steady_clock::now();
            JobResult result = runJob(i);
            result.wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::lock_guard<std::mutex> lock(progressMutex);
            results[i] = result;
            ++done;
            audioDone += result.audioSeconds;
            progress(i);
        }
    }

    void progress(size_t i) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double rate = elapsed > 0 ? audioDone / elapsed : 0.0;
        const JobResult& r = results[i];
        if (terminal) {
            const size_t width = 24;
            const size_t filled = width * done / inputs.size();
            std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu files, %.2f h of audio, %.0fx real time%s",
                         std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(), done,
                         inputs.size(), audioDone / 3600.0, rate, r.ok ? "" : " (a file failed)");
            if (!r.ok)
                std::fprintf(stderr, "\r\033[K%s: %s\n", inputs[i].file.c_str(), r.error.c_str());
            std::fflush(stderr);
            return;
        }
        std::string line = "[" + std::to_string(done) + "/" + std::to_string(inputs.size()) + "] " +
                           inputs[i].file.string() + ": ";
        if (r.ok) {
            char text[120];
            std::snprintf(text, sizeof text, "done, %s of audio in %.2f s", clock(r.audioSeconds).c_str(),
                          r.wallSeconds);
            line += text;
        } else {
            line += "failed: " + r.error;
        }
        if (!r.note.empty())
            line += " (" + r.note + ")";
        say(line);
    }

    fs::path outputPath(size_t i, const std::string& extension) const {
        fs::path path = settings.outputDir / inputs[i].outputStem;
        path += extension;
        return path;
    }

    fs::path referenceFor(size_t i) const {
        if (!settings.evalFolder.empty()) {
            fs::path path = settings.evalFolder / inputs[i].outputStem;
            path += ".lab";
            std::error_code error;
            if (fs::exists(path, error))
                return path;
        }
        fs::path beside = inputs[i].file;
        beside.replace_extension(".lab");
        return beside;
    }

    JobResult runJob(size_t i) {
        JobResult job;
        const std::string source = inputs[i].file.string();
        RecordingInput recording;
        if (!recording.prepare(source, job.error))
            return job;
        job.note = recording.note();

        std::vector<std::string> vector = settings.templateVector;
        vector.push_back(recording.wavePath());
        if (!settings.workFolder.empty())
            vector.push_back(settings.workFolder);

        // Outputs first: a folder that cannot take them fails the job before the scan.
        std::vector<std::unique_ptr<PendingOutput>> pending;
        const auto open = [&](const std::string& kind, const std::string& extension) -> PendingOutput* {
            if (settings.outputs.count(kind) == 0)
                return nullptr;
            auto output = std::make_unique<PendingOutput>();
            output->final = outputPath(i, extension);
            output->temporary = output->final.parent_path() / temporaryName(output->final, i);
            std::error_code error;
            fs::create_directories(output->final.parent_path(), error);
            if (kind != "trace" &&
                !output->file.open(output->temporary.string(), "--outputs " + kind, job.error))
                return nullptr;
            pending.push_back(std::move(output));
            return pending.back().get();
        };
        const auto discard = [&pending] {
            for (auto& output : pending) {
                output->file.close();
                std::error_code ignored;
                fs::remove(output->temporary, ignored);
            }
        };
        PendingOutput* traceOutput = open("trace", ".trace");
        if (traceOutput != nullptr) {
            vector.push_back("-o");
            vector.push_back(traceOutput->temporary.string());
        } else {
            vector.push_back("-n");
        }
        PendingOutput* labOutput = open("lab", ".lab");
        PendingOutput* jsonOutput = job.error.empty() ? open("json", ".json") : nullptr;
        PendingOutput* csvOutput = job.error.empty() ? open("csv", ".csv") : nullptr;
        if (!job.error.empty()) {
            discard();
            return job;
        }

        RunOptions* parsed = nullptr;
        const int32_t parseResult = parseRunOptions(vector, parsed);
        std::unique_ptr<RunOptions> options(parsed);
        if (parseResult != 0) {
            job.error = oneLine(options->errorText);
            discard();
            return job;
        }
        // A header line for the scores is written here, not by the run.
        if (settings.csvHeader)
            options->experimentId.clear();
        options->improvedMode = settings.improved;

        // Every job has its own engine state: runs on other cores share nothing.
        SettingsParameterStore store;
        SessionState session;
        session.store = &store;
        auto run = std::make_unique<AnalysisRun>(*options, session);
        if (recording.converted())
            run->setSourceFile(source);
        run->setReference(fs::path(), settings.strict);
        ReportProvenance provenance;
        provenance.programVersion = TONALYX_VERSION;
        provenance.inputFile = source;
        std::unique_ptr<LabWriter> lab;
        std::unique_ptr<JsonWriter> json;
        std::unique_ptr<CsvWriter> csv;
        if (labOutput != nullptr) {
            lab = std::make_unique<LabWriter>(labOutput->file.stream(), run->detector(), options->waveFile);
            run->addSink(*lab);
        }
        if (jsonOutput != nullptr) {
            json = std::make_unique<JsonWriter>(jsonOutput->file.stream(), run->detector(), provenance);
            run->addSink(*json);
        }
        if (csvOutput != nullptr) {
            csv = std::make_unique<CsvWriter>(csvOutput->file.stream(), run->detector(), provenance);
            run->addSink(*csv);
        }
        const fs::path reference = referenceFor(i);
        std::unique_ptr<RecallSink> recall;
        std::error_code error;
        if (!settings.evalFolder.empty() && fs::exists(reference, error)) {
            recall = std::make_unique<RecallSink>(run->detector(), options->waveFile);
            run->addSink(*recall);
        }
        ParameterHash hash(options->useKey);
        run->addSink(hash);

        run->runAndCapture();
        job.error = oneLine(options->errorText);
        bool written = true;
        if (lab)
            written = lab->finish() && written;
        if (json)
            written = json->finish() && written;
        if (csv)
            written = csv->finish() && written;
        for (auto& output : pending)
            written = (output->file.stream() == nullptr || output->file.close()) && written;
        if (job.error.empty() && !written)
            job.error = "unable to write the outputs in " + settings.outputDir.string();

        const WaveFormat& format = run->waveFormat();
        if (format.samplesPerSec > 0) {
            const int64_t frames = waveFrameCount(options->waveFile);
            job.audioSeconds = frames > 0 ? static_cast<double>(frames) / format.samplesPerSec : 0.0;
        }
        if (job.error.empty() && recall) {
            try {
                std::vector<std::string> warnings;
                job.recall = recall->evaluate(reference.string(), settings.strict, warnings);
                job.evaluated = true;
                for (const std::string& warning : warnings)
                    say("Warning: " + warning);
            } catch (const std::exception& e) {
                job.error = oneLine(e.what());
            }
        }
        if (job.error.empty() && settings.scored) {
            if (run->scorer().count() > 0.0) {
                job.scored = true;
                job.score = run->scorer().sum() / run->scorer().count();
            } else if (settings.csvHeader && !settings.experimentId.empty()) {
                job.error = "no score: no block could be scored against the reference of " + source;
            }
        }
        if (job.error.empty() && job.scored && settings.csvHeader && !settings.experimentId.empty())
            writeScoreRow(i, job, hash.value, job.error);
        if (!job.error.empty()) {
            discard();
            return job;
        }
        for (auto& output : pending) {
            if (std::rename(output->temporary.c_str(), output->final.c_str()) != 0 && job.error.empty())
                job.error = "unable to name the output " + output->final.string();
        }
        if (!job.error.empty()) {
            discard();
            return job;
        }
        job.ok = true;
        return job;
    }

    void writeScoreRow(size_t i, const JobResult& job, const std::string& parameterHash, std::string& error) {
        ScoreRow row;
        row.score = job.score;
        row.experiment = settings.experimentId;
        std::error_code ignored;
        row.file = fs::proximate(inputs[i].file, ignored).string();
        row.parameters = parameterHash;
        row.seconds = job.audioSeconds;
        row.evaluated = job.evaluated;
        row.recall = job.recall;
        const std::string line = scoreRowText(row);
        if (settings.scoringFile.empty()) {
            std::lock_guard<std::mutex> lock(progressMutex);
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
            return;
        }
        std::string reason;
        if (!appendScoreLinesWithHeader(scoringLockName, scoringLockTimeoutMs, settings.scoringFile.c_str(),
                                        scoresHeader(), {line}, reason))
            error = "Unable to write scores to shared scoring file: " + reason;
    }

    int summary() {
        size_t failed = 0;
        double audio = 0.0;
        ChordRecall overall;
        size_t evaluated = 0;
        say("Summary:");
        for (size_t i = 0; i < inputs.size(); ++i) {
            JobResult& r = results[i];
            if (!r.ok && r.error.empty())
                r.error = "not started: the batch was interrupted";
            std::string line = "  " + std::string(r.ok ? "ok    " : "FAILED") + "  " +
                               inputs[i].file.string() + "  " + clock(r.audioSeconds);
            if (r.scored) {
                char text[40];
                std::snprintf(text, sizeof text, "  score %.2f%%", r.score * 100.0);
                line += text;
            }
            if (r.evaluated) {
                line += "  " + recallText(r.recall);
                overall.add(r.recall);
                ++evaluated;
            } else if (r.ok && !settings.evalFolder.empty()) {
                line += "  no reference for --eval";
            }
            if (!r.ok)
                line += "  " + r.error;
            say(line);
            failed += r.ok ? 0 : 1;
            audio += r.audioSeconds;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char text[200];
        std::snprintf(
            text, sizeof text, "%zu files, %zu failed, %s of audio in %.1f s (%.0fx real time, %d jobs)",
            inputs.size(), failed, clock(audio).c_str(), elapsed, elapsed > 0 ? audio / elapsed : 0.0,
            static_cast<int>(std::min<size_t>(static_cast<size_t>(settings.jobs), inputs.size())));
        say(text);
        if (evaluated > 0)
            say("chord symbol recall over " + std::to_string(evaluated) +
                " files (time-weighted): " + recallText(overall));
        std::fflush(stdout);
        if (interrupted.load()) {
            say("interrupted: the recordings not started were left out");
            return 130;
        }
        return failed == 0 ? 0 : 1;
    }

    Settings settings;
    std::vector<BatchInput> inputs;
    std::vector<JobResult> results;
    std::atomic<size_t> next{0};
    std::mutex progressMutex;
    size_t done = 0;
    double audioDone = 0.0;
    bool terminal = false;
    std::chrono::steady_clock::time_point started;
};

} // namespace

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
        if (letter == 'E' || letter == 'O' || letter == 'V') {
            ++i;
        } else if (letter == 'R' && element.size() > 2 && (element[2] == 'f' || element[2] == 'F') &&
                   i + 1 < optionVector.size() && !optionVector[i + 1].empty() &&
                   optionVector[i + 1][0] != '-' && optionVector[i + 1][0] != '/') {
            ++i;
        }
    }
    return positions;
}

bool isBatch(const LongOptions& options) {
    if (options.recursive || !options.outputDir.empty() || !options.outputs.empty() ||
        !options.jobs.empty() || !options.shard.empty() || !options.workFolder.empty() ||
        options.scoresFormat == "csv-header")
        return true;
    const std::vector<size_t> positions = positionalIndices(options.optionVector);
    for (const std::string& element : options.optionVector) {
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
    return positions.size() == 2 && !fs::is_directory(options.optionVector[positions[1]], error);
}

int runBatch(const LongOptions& options) {
    Settings settings;
    std::string reason;
    if (!settle(options, settings, reason)) {
        say(reason);
        return 3;
    }
    std::vector<BatchInput> inputs;
    if (!expandBatchInputs(settings.arguments, options.recursive, inputs, reason)) {
        say(reason);
        return 3;
    }
    inputs = shardOf(inputs, settings.shardK, settings.shardN);
    if (inputs.empty()) {
        say("shard " + options.shard + " holds no recordings");
        return 0;
    }
    installInterruptHandlers();
    Batch batch(std::move(settings), std::move(inputs));
    return batch.run();
}

int mergeScoreFiles(const LongOptions& options) {
    const std::vector<std::string>& files = options.optionVector;
    if (files.empty()) {
        say("--merge needs the score files of the shards");
        return 3;
    }
    std::string merged;
    std::string firstForm; // "plain" or "csv-header"
    ChordRecall overall;
    size_t rows = 0;
    size_t evaluated = 0;
    for (const std::string& name : files) {
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            say("unable to read the score file " + name);
            return 1;
        }
        std::ostringstream whole;
        whole << in.rdbuf();
        const std::string text = whole.str();
        if (text.empty())
            continue;
        if (text.back() != '\n') {
            say("the score file " + name + " ends inside a line: it is incomplete");
            return 1;
        }
        const bool withHeader = text.rfind(scoresHeader(), 0) == 0;
        const std::string body = withHeader ? text.substr(scoresHeader().size()) : text;
        const std::string form = withHeader ? "csv-header" : "plain";
        if (!firstForm.empty() && form != firstForm) {
            say("the score files mix the plain and the csv-header forms (" + name + ")");
            return 1;
        }
        firstForm = form;
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);) {
            ++rows;
            ScoreRow row;
            if (withHeader && readScoreRow(line, row) && row.evaluated) {
                overall.add(row.recall);
                ++evaluated;
            }
        }
        merged += body;
    }
    if (firstForm == "csv-header")
        merged = scoresHeader() + merged;
    std::fputs(merged.c_str(), stdout);
    say(std::to_string(rows) + " score lines from " + std::to_string(files.size()) + " files");
    if (evaluated > 0)
        say("chord symbol recall over " + std::to_string(evaluated) +
            " files (time-weighted): " + recallText(overall));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace tonalyx
