// One run: the wave file check, the outputs, the block loop, the end of the trace and
// the score of a scored run, with every failure turned into the run's error text.
#include "run/analysis_run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "audio/wave_file.h"
#include "audio/wave_out.h"
#include "core/errors.h"
#include "engine/session_state.h"
#include "run/annotation_path.h"
#include "run/lab_writer.h"
#include "run/play_loop.h"
#include "run/reference_file.h"
#include "run/result_sink.h"
#include "run/scan_loop.h"
#include "run/score_recording.h"

namespace tonalyx {

namespace {

// An exception without a message still has to end the run with a visible failure.
std::string textOf(const char* what) {
    return (what != nullptr && what[0] != '\0') ? std::string(what) : std::string("Unknown exception");
}

// What the user needs to hear about a wave file that does not open as one: the system's
// reason, the reader's for a broken WAV file, or how to convert another format.
std::string unreadableWaveReason(const std::string& path, const char* readerProblem) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    if (std::filesystem::is_directory(status))
        return std::make_error_code(std::errc::is_a_directory).message();
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    if (readerProblem != nullptr && std::strcmp(readerProblem, waveProblemNotRiff) != 0)
        return readerProblem;
    const std::filesystem::path file(path);
    std::filesystem::path converted = file;
    converted.replace_filename(file.stem().string() + "-pcm.wav");
    return "not a 16- or 24-bit PCM WAV file; the desktop application converts other formats, as does: "
           "ffmpeg -i \"" +
           path + "\" -c:a pcm_s16le \"" + converted.string() + "\"";
}

// One field of a score line: as it is, or quoted (RFC 4180) when it holds a comma, a
// quote or a line break, so that plain lines stay exactly as they always were.
std::string scoreField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

ParameterRequest requestOf(const RunOptions& options) {
    ParameterRequest request;
    request.source = static_cast<ParameterSource>(options.paramSource);
    request.folder = options.workFolder;
    if (!options.paramFile.empty())
        request.fileName = options.paramFile;
    request.save = options.saveParams;
    return request;
}

} // namespace

AnalysisRun::AnalysisRun(RunOptions& runOptions, SessionState& session)
    : options(runOptions), session(session), loader(session, requestOf(runOptions)),
      annotationScorer(session.parameters) {
    traceFile.useStandardOutput();
    // The owner may change them while the run plays (the player's setStretch).
    device.setStretch(runOptions.speedPercent, runOptions.pitchSemitones);
}

AnalysisRun::~AnalysisRun() = default;

void AnalysisRun::addSink(ResultSink& sink) {
    sinks.push_back(&sink);
}

void AnalysisRun::setReference(const std::filesystem::path& path, bool strict) {
    referencePath = path;
    strictReference = strict;
}

void AnalysisRun::runAndCapture() {
    options.errorText.clear();
    std::string text;
    try {
        playWaveFile();
    } catch (
        const std::exception& e) { // the detector error, MultimediaException and TextException among them
        text = textOf(e.what());
    } catch (...) {
        text = "Unknown exception";
    }
    // A failed run must not keep a trace file open (and its text unflushed) until the
    // run is destroyed; the text written up to the failure stays in the file.
    if (!text.empty()) {
        if (!traceFile.isStandardStream())
            traceFile.close();
        trace.setStream(nullptr);
        options.errorText = text;
    }
}

void AnalysisRun::playWaveFile() {
    if (options.liveInput) {
        listenLive();
        return;
    }
    // The wave file must open as RIFF/WAVE with a format and a data chunk.
    {
        WaveReadState state;
        WaveFormatRecord record;
        const bool readable = openWaveFile(options.waveFile, state, record) == 0 && findDataChunk(state) == 0;
        const char* problem = state.problem;
        // Counted while the file is open for the check: the analyser sizes its path by it.
        recordingFrames = readable ? waveFrameCount(state, record.format) : 0;
        closeWaveFile(state);
        if (!readable)
            raiseDetectorError("unable to locate or read wave file (%s): %s", options.waveFile.c_str(),
                               unreadableWaveReason(options.waveFile, problem).c_str());
        wavePath = options.waveFile;
        format = record.format;
    }

    openOutputs();

    const int32_t result = options.scanOnly ? scan() : play(options.deviceIndex);
    if (result == waveServerNotAnswering)
        raiseDetectorError("playback or scan failed: the sound server stopped answering");
    // The reader's reason, where it gave one, after the run's own words.
    if (result < 0 && !readProblem.empty())
        raiseDetectorError("playback or scan failed (%s: %s)", options.waveFile.c_str(), readProblem.c_str());
    if (result < 0)
        raiseDetectorError("playback or scan failed");

    finishTrace();

    if (options.scoreRun)
        recordRunScore();
}

void AnalysisRun::openOutputs() {
    // Chord recording file or annotation file of a scored run.
    if (options.recordChords || options.scoreRun) {
        const std::string& source = sourceFile.empty() ? options.waveFile : sourceFile;
        const std::filesystem::path choPath = annotationPathFor(source);
        if (options.recordChords) {
            std::string reason;
            if (!marks.open(choPath, reason))
                raiseDetectorError("unable to open output file for chord score recording (%s)",
                                   reason.c_str());
        } else {
            annotationPath = referencePath.empty() ? referenceBeside(source) : referencePath;
        }
    }

    if (options.noTrace) {
        traceFile.none();
    } else if (!options.outputFile.empty()) {
        if (!traceFile.open(options.outputFile)) {
            const std::string reason = options.outputFile + ": " + std::strerror(errno);
            raiseDetectorError("unable to open WAVEPLAYER output file (%s)", reason.c_str());
        }
    } else if (traceFile.stream() != nullptr) {
        // Only this run's own write errors count at the end.
        std::clearerr(traceFile.stream());
    }
    trace.setStream(traceFile.stream());
}

void AnalysisRun::finishTrace() {
    // A trace that lost text (a full disk) is not a finished trace.
    trace.setStream(nullptr);
    FILE* stream = traceFile.stream();
    if (stream != nullptr && traceFile.isStandardStream() &&
        (std::fflush(stream) != 0 || std::ferror(stream) != 0)) {
        traceFile.none();
        raiseDetectorError("unable to write the trace to standard output");
    }
    if (!traceFile.close())
        raiseDetectorError("unable to write WAVEPLAYER output file (%s): %s", options.outputFile.c_str(),
                           std::strerror(traceFile.writeError() != 0 ? traceFile.writeError() : EIO));
}

void AnalysisRun::prepareForFile() {
    const int32_t rate = static_cast<int32_t>(format.samplesPerSec);
    // Sample widths, channel counts and rates no analyser takes, and parameters the load
    // refuses: the user hears which file and what it holds.
    try {
        checkAnalysableFormat(rate, format.channels, format.bitsPerSample);
    } catch (const TextException& e) {
        throw TextException(
            std::string(e.what()) + " (" + options.waveFile + ": " + std::to_string(format.bitsPerSample) +
            " bits, " + std::to_string(format.channels) + " channels, " +
            std::to_string(format.samplesPerSec) + " Hz; a 16- or 24-bit PCM WAV file is needed)");
    }
    // A parameter the load refuses is the parameter source's fault, not the file's.
    try {
        loader.load(rate, options.improvedMode);
    } catch (const TextException& e) {
        const std::string text = e.what();
        const std::string file = options.workFolder + "/" + loader.fileName();
        switch (loader.source()) {
        case ParameterSource::Registry:
            throw TextException(text + " (the per-user store)");
        case ParameterSource::BuiltIn:
            throw TextException(text + " (the built-in parameters)");
        default:
            // A file that did not read names itself already.
            if (text.rfind("parameter file ", 0) == 0)
                throw;
            throw TextException(text + " (parameter file " + file + ")");
        }
    }
    // Asked for by the run or by the parameters just loaded; chosen once for the run.
    engine = chooseAnalyser(session, AnalyserChoice{options.improvedMode, options.useKey});
    AnalyserConfig config;
    config.sampleRate = rate;
    config.channels = format.channels;
    config.bitsPerSample = format.bitsPerSample;
    config.wholeRecording = options.scanOnly;
    config.expectedFrames = wavePath.empty() ? 0 : recordingFrames;
    engine->setUp(config);

    runShape = RunShape::of(format, *engine, session.improved, &loader);
    trace.runStarted(runShape);
    for (ResultSink* sink : sinks)
        sink->runStarted(runShape);

    const int64_t bytes = int64_t{format.bitsPerSample} * format.channels / 8 * runShape.blockLength;
    if (bytes <= 0 || bytes > maxBlockBytes)
        raiseDetectorError("block of %lld bytes (%d frames of %u channels) is more than the %lld bytes a run "
                           "reads at once",
                           static_cast<long long>(bytes), runShape.blockLength,
                           static_cast<unsigned>(format.channels), static_cast<long long>(maxBlockBytes));
    bytesPerBlock = static_cast<int32_t>(bytes);
    blockCount = 0;

    if (!annotationPath.empty() && isLabFile(annotationPath)) {
        std::vector<std::string> warnings;
        annotationScorer.readLabFile(annotationPath, static_cast<int32_t>(format.samplesPerSec),
                                     strictReference, warnings);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
    } else if (!annotationPath.empty()) {
        annotationScorer.readFile(annotationPath);
    }
}

int32_t AnalysisRun::scan() {
    if (wavePath.empty())
        return failureResult;
    prepareForFile();
    const int32_t scanned = scanBlocks(
        wavePath, bytesPerBlock, runShape.blockLength,
        [this](const uint8_t* block, const MediaTime& position) { analyseBlock(block, position); },
        blockCount, &readProblem);
    if (scanned == 0)
        finishAnalysis();
    return scanned;
}

int32_t AnalysisRun::play(int32_t deviceIndex) {
    std::vector<WaveOutCaps> devices;
    listOutputDevices(devices);
    if (devices.empty()) {
        const std::string problem = waveOutStartupProblem();
        raiseDetectorError("no wave input devices (for the sound output): %s",
                           problem.empty() ? "no sound output device answers (is a sound server running?)"
                                           : problem.c_str());
    }
    if (deviceIndex < 0 || deviceIndex >= static_cast<int32_t>(devices.size()))
        raiseDetectorError("non-existent device requested");
    const auto flag = static_cast<uint32_t>(options.formatFlag);
    if ((flag & devices[static_cast<size_t>(deviceIndex)].formats) == 0)
        raiseDetectorError("requested output format not available");
    WaveFormat flagFormat;
    if (!formatForFlag(flag, flagFormat))
        raiseDetectorError("cannot prepare requested output block format");

    if (wavePath.empty())
        return failureResult;
    // The device plays mono and stereo only; the set-up for the file comes before the
    // device is opened.
    if (format.channels > 2)
        throw MultimediaException(29, options.waveFile + ": " + std::to_string(format.channels) +
                                          " channels; the sound output plays mono and stereo only");
    prepareForFile();
    if (!device.openForPlayback(deviceIndex, format, bytesPerBlock, playerBufferCount))
        throw MultimediaException(29);
    const int32_t played = playBlocks(
        device, wavePath, runShape.blockLength, runControl, marks,
        [this](const uint8_t* block, const MediaTime& position) { analyseBlock(block, position); },
        blockCount, [this] { finishAnalysis(); }, &readProblem);
    // The loop ended the recording; marks that could not take the annotation file's place
    // are named where they are.
    if (!marks.failure().empty())
        raiseDetectorError("unable to write output file for chord score recording (%s)",
                           marks.failure().c_str());
    return played;
}

void AnalysisRun::restartAnalysis() {
    if (!engine)
        throw TextException("Detector: restarted before set-up");
    engine->restart();
}

void AnalysisRun::analyseBlock(const uint8_t* block, const MediaTime& position) {
    engine->analyseBlock(block, position);
    deliverResults();
}

void AnalysisRun::finishAnalysis() {
    engine->finish();
    deliverResults();
    announceSummary();
}

void AnalysisRun::announceSummary() {
    const AnalysisSummary summary = engine->summary();
    for (ResultSink* sink : sinks)
        sink->runFinished(summary);
}

void AnalysisRun::deliverResults() {
    while (engine->nextResult(result)) {
        if (!annotationPath.empty() && annotationScorer.score(result, runShape.blockLength)) {
            const ScorePoint& point = annotationScorer.points()[static_cast<size_t>(result.scorePointIndex)];
            trace.scorePointRevised(result.scorePointIndex, point);
            for (ResultSink* sink : sinks)
                sink->scorePointRevised(result.scorePointIndex, point);
        }
        trace.blockAnalysed(result);
        for (ResultSink* sink : sinks)
            sink->blockAnalysed(result);
    }
}

void AnalysisRun::recordRunScore() {
    // Without a scored block the mean would be 0 / 0: say why instead of recording "nan".
    // A run that records no score line only warns; one that would record it fails.
    if (annotationScorer.count() <= 0.0) {
        const std::string& source = sourceFile.empty() ? options.waveFile : sourceFile;
        const std::string cho =
            annotationPath.empty() ? annotationPathFor(source).string() : annotationPath.string();
        std::string why;
        if (annotationPath.empty())
            why = "no score: a chord recording run does not read the annotation file " + cho;
        else if (annotationScorer.points().empty())
            why = "no score: annotation file " + cho + " not found or not readable" +
                  (referencePath.empty() && !isLabFile(annotationPath) ? " (nor a .lab file beside it)" : "");
        else
            why = "no score: annotation file " + cho + " has no valid score point in force in this recording";
        if (!options.experimentId.empty())
            raiseDetectorError("%s", why.c_str());
        std::fprintf(stderr, "Warning: %s\n", why.c_str());
        return;
    }
    const double score = annotationScorer.sum() / annotationScorer.count();

    // Formatted in pieces so that '%' in the identifier or the name stays as it is.
    char number[64];
    std::snprintf(number, sizeof number, "%g", score);
    const std::string line =
        std::string(number) + "," + scoreField(options.experimentId) + "," +
        scoreField(
            std::filesystem::path(sourceFile.empty() ? options.waveFile : sourceFile).filename().string()) +
        "\n";
    std::string reason;
    if (keepingScoreLine)
        scoreLine = line;
    else if (!recordScoreLines(options, {line}, reason))
        throw TextException("Unable to write scores to shared scoring file: " + reason);

    const float percent = static_cast<float>(score) * 100.0f;
    std::fprintf(stderr, "\n\t%.2f%% score for [%s]\n\n", static_cast<double>(percent),
                 (sourceFile.empty() ? options.waveFile : sourceFile).c_str());
}

} // namespace tonalyx
