// The run of one recording of a batch, with outputs renamed into place only on success.
#include "cli/batch_job.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/wave_file.h"
#include "cli/batch_messages.h"
#include "cli/report_file.h"
#include "engine/parameter_loader.h"
#include "engine/session_state.h"
#include "platform/settings_parameter_store.h"
#include "run/analysis_run.h"
#include "run/key_labels.h"
#include "run/key_score.h"
#include "run/lab_writer.h"
#include "run/recording_input.h"
#include "run/recording_key_sink.h"
#include "run/run_outputs.h"
#include "run/score_recording.h"
#include "run/scores_table.h"

namespace tonalyx {

namespace fs = std::filesystem;

namespace {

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

// FNV-1a over the parameters a run loaded and the key flag and, for a run of the improved
// mode, the mode and its values: runs with the same hash used the same detector settings.
// A default run hashes no mode line, so its hashes match those of earlier score files.
class ParameterHash final : public ResultSink {
public:
    explicit ParameterHash(bool useKey) : key(useKey) {}
    void runStarted(const RunShape& shape) override {
        std::string text = key ? "useKey=1\n" : "useKey=0\n";
        const auto add = [&text](const std::string& name, double number) {
            char digits[40];
            std::snprintf(digits, sizeof digits, "%.17g", number);
            text += name + "=" + digits + "\n";
        };
        for (const auto& [name, number] : shape.parameters->values())
            add(name, number);
        if (shape.mode == AnalysisMode::Improved) {
            text += "mode=improved\n";
            for (size_t i = 0; i < improvedParameterDefinitions.size(); ++i)
                add(improvedParameterDefinitions[i].name, shape.improved[static_cast<ImprovedParam>(i)]);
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

} // namespace

BatchJob::BatchJob(const BatchSettings& batchSettings, const BatchInput& recording, size_t place,
                   std::mutex& lock)
    : settings(batchSettings), input(recording), index(place), outputLock(lock) {}

fs::path batchOutputPath(const BatchSettings& settings, const BatchInput& input,
                         const std::string& extension) {
    fs::path path = settings.outputDir / input.outputStem;
    path += extension;
    return path;
}

fs::path batchEvalReference(const BatchSettings& settings, const BatchInput& input) {
    if (!settings.evalReference.empty())
        return settings.evalReference;
    if (!settings.evalFolder.empty()) {
        fs::path path = settings.evalFolder / input.outputStem;
        path += ".lab";
        std::error_code error;
        if (fs::exists(path, error))
            return path;
    }
    fs::path beside = input.file;
    beside.replace_extension(".lab");
    return beside;
}

fs::path batchKeyReference(const BatchSettings& settings, const BatchInput& input) {
    if (!settings.evalKeyReference.empty())
        return settings.evalKeyReference;
    fs::path path = settings.evalKeyFolder / input.outputStem;
    path += ".key";
    return path;
}

JobResult BatchJob::run() {
    JobResult job;
    const std::string source = input.file.string();
    RecordingInput recording;
    if (!recording.prepare(source, job.error))
        return job;
    job.note = recording.note();

    // Outputs first: a folder that cannot take them fails the job before the scan.
    std::vector<std::unique_ptr<PendingOutput>> pending;
    const auto open = [&](const std::string& kind, const std::string& extension) -> PendingOutput* {
        if (settings.outputs.count(kind) == 0)
            return nullptr;
        auto output = std::make_unique<PendingOutput>();
        output->final = batchOutputPath(settings, input, extension);
        output->temporary = output->final.parent_path() / temporaryName(output->final, index);
        std::error_code error;
        fs::create_directories(output->final.parent_path(), error);
        if (kind != "trace" && !output->file.open(output->temporary.string(), "--outputs " + kind, job.error))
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
    PendingOutput* labOutput = open("lab", ".lab");
    PendingOutput* jsonOutput = job.error.empty() ? open("json", ".json") : nullptr;
    PendingOutput* csvOutput = job.error.empty() ? open("csv", ".csv") : nullptr;
    PendingOutput* keyOutput = job.error.empty() ? open("key", ".key") : nullptr;
    PendingOutput* keyLabOutput = job.error.empty() ? open("keylab", ".key.lab") : nullptr;
    PendingOutput* beatsOutput = job.error.empty() ? open("beats", ".beats") : nullptr;
    if (!job.error.empty()) {
        discard();
        return job;
    }
    // The key file is read before the run, as a single run reads it; a folder's missing one
    // leaves the recording unscored, a key file named for the one recording must be there.
    MusicalKey keyReference;
    const fs::path keyFile = batchKeyReference(settings, input);
    std::error_code missing;
    const bool keyEvaluated = !settings.evalKeyReference.empty() ||
                              (!settings.evalKeyFolder.empty() && fs::exists(keyFile, missing));
    if (keyEvaluated) {
        try {
            keyReference = readKeyFile(keyFile.string());
        } catch (const std::exception& e) {
            job.error = "unable to read the --eval-key reference: " + oneLine(e.what());
            discard();
            return job;
        }
    }

    RunOptions options;
    if (settings.runOptions.jobOptions(
            recording.wavePath(), settings.workFolder,
            traceOutput != nullptr ? traceOutput->temporary.string() : std::string(), options) != 0) {
        job.error = oneLine(options.errorText);
        discard();
        return job;
    }
    // A header line for the scores is written here, not by the run.
    if (settings.csvHeader)
        options.experimentId.clear();
    // -e writes no trace of its own; one asked for with --outputs trace is written all the same.
    if (traceOutput != nullptr)
        options.noTrace = false;

    // Every job has its own engine state: runs on other cores share nothing.
    SettingsParameterStore store;
    SessionState session;
    session.store = &store;
    auto run = std::make_unique<AnalysisRun>(options, session);
    // The score line waits until the recording's outputs are in place.
    run->keepScoreLine();
    if (recording.converted())
        run->setSourceFile(source);
    run->setReference(fs::path(), settings.strict);
    ReportProvenance provenance;
    provenance.programVersion = TONALYX_VERSION;
    provenance.inputFile = source;
    const auto target = [](PendingOutput* output) {
        if (output == nullptr)
            return ReportTarget{};
        return ReportTarget{output->file.stream(), output->file.path(),
                            [output] { return output->file.close(); }};
    };
    const fs::path reference = batchEvalReference(settings, input);
    std::error_code error;
    // A reference named for the one recording is read as a single run reads it, so a
    // missing one fails the recording.
    const bool evaluated =
        !settings.evalReference.empty() || (!settings.evalFolder.empty() && fs::exists(reference, error));
    RunOutputs outputs(*run, options.waveFile,
                       {target(labOutput), target(jsonOutput), target(csvOutput),
                        evaluated ? reference.string() : std::string(), target(keyOutput),
                        target(keyLabOutput), target(beatsOutput), settings.beatSync},
                       provenance);
    ParameterHash hash(options.useKey);
    run->addSink(hash);
    RecordingKeySink recordingKey;
    if (keyEvaluated)
        run->addSink(recordingKey);

    run->runAndCapture();
    job.error = oneLine(options.errorText);
    const bool written = outputs.finish().empty();
    if (job.error.empty() && !written)
        job.error = "unable to write the outputs in " + settings.outputDir.string();

    const WaveFormat& format = run->waveFormat();
    if (format.samplesPerSec > 0) {
        const int64_t frames = waveFrameCount(options.waveFile);
        job.audioSeconds = frames > 0 ? static_cast<double>(frames) / format.samplesPerSec : 0.0;
    }
    if (job.error.empty() && outputs.evaluates()) {
        try {
            std::vector<std::string> warnings;
            job.recall = outputs.evaluate(settings.strict, warnings);
            job.evaluated = true;
            for (const std::string& warning : warnings)
                say("Warning: " + warning);
        } catch (const std::exception& e) {
            job.error = oneLine(e.what());
        }
    }
    if (job.error.empty() && keyEvaluated) {
        job.keyScored = true;
        job.keyScore = weightedKeyScore(keyReference, recordingKey.key());
        job.keyScoreText = keyScoreText(keyReference, recordingKey.key());
    }
    if (job.error.empty() && settings.scored) {
        if (run->scorer().count() > 0.0) {
            job.scored = true;
            job.score = run->scorer().sum() / run->scorer().count();
        } else if (settings.csvHeader && !settings.experimentId.empty()) {
            job.error = "no score: no block could be scored against the reference of " + source;
        }
    }
    if (!job.error.empty()) {
        discard();
        return job;
    }
    // A recording leaves all its outputs and its score line, or none: the outputs are put in
    // place first (and taken back when one cannot be), the score line, which cannot be taken
    // back, last.
    std::vector<fs::path> installed;
    for (auto& output : pending) {
        if (std::rename(output->temporary.c_str(), output->final.c_str()) != 0) {
            job.error = "unable to name the output " + output->final.string() + ": " + std::strerror(errno);
            break;
        }
        installed.push_back(output->final);
    }
    if (job.error.empty() && job.scored && settings.csvHeader && !settings.experimentId.empty())
        writeScoreRow(job, hash.value, job.error);
    if (job.error.empty() && !run->keptScoreLine().empty()) {
        std::string reason;
        // On standard output it keeps clear of the progress lines; a file has its own lock.
        std::unique_lock<std::mutex> lock(outputLock, std::defer_lock);
        if (options.scoringFile.empty())
            lock.lock();
        if (!recordScoreLines(options, {run->keptScoreLine()}, reason))
            job.error = "Unable to write scores to shared scoring file: " + reason;
    }
    if (!job.error.empty()) {
        for (const fs::path& path : installed) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        discard();
        return job;
    }
    job.ok = true;
    return job;
}

void BatchJob::writeScoreRow(const JobResult& job, const std::string& parameterHash, std::string& error) {
    ScoreRow row;
    row.score = job.score;
    row.experiment = settings.experimentId;
    std::error_code ignored;
    row.file = fs::proximate(input.file, ignored).string();
    row.parameters = parameterHash;
    row.seconds = job.audioSeconds;
    row.evaluated = job.evaluated;
    row.recall = job.recall;
    row.allLevels = job.evaluated;
    const std::string line = scoreRowText(row);
    if (settings.scoringFile.empty()) {
        std::lock_guard<std::mutex> lock(outputLock);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    std::string reason;
    if (!appendScoreLinesInForm(scoringLockName, scoringLockTimeoutMs, settings.scoringFile.c_str(),
                                {scoresHeader(), {line}}, {olderScoresHeader(), {olderScoreRowText(row)}},
                                reason))
        error = "Unable to write scores to shared scoring file: " + reason;
}

} // namespace tonalyx
