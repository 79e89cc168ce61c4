// One run: the wave file check, the outputs, the block loop, the end of the trace and
// the score of a scored run, with every failure turned into the run's error text.
#include "run/analysis_run.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "audio/wave_file.h"
#include "core/errors.h"
#include "engine/session_state.h"
#include "run/annotation_path.h"
#include "run/play_loop.h"
#include "run/result_sink.h"
#include "run/scan_loop.h"

namespace tonalyx {

namespace {

// An exception without a message still has to end the run with a visible failure.
std::string textOf(const char* what) {
    return (what != nullptr && what[0] != '\0') ? std::string(what) : std::string("Unknown exception");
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
    : options(runOptions), engine(session, requestOf(runOptions), runOptions.useKey), annotationScorer(session) {
    traceFile.useStandardOutput();
}

AnalysisRun::~AnalysisRun() = default;

void AnalysisRun::addSink(ResultSink& sink) {
    sinks.push_back(&sink);
}

void AnalysisRun::runAndCapture() {
    options.errorText.clear();
    std::string text;
    try {
        playWaveFile();
    } catch (const std::exception& e) { // the detector error, MultimediaException and TextException among them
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
    // The wave file must open as RIFF/WAVE with a format and a data chunk.
    {
        WaveReadState state;
        WaveFormatRecord record;
        const bool readable = openWaveFile(options.waveFile, state, record) == 0 && findDataChunk(state) == 0;
        closeWaveFile(state);
        if (!readable)
            raiseDetectorError("unable to locate or read wave file (%s)", options.waveFile.c_str());
        wavePath = options.waveFile;
        format = record.format;
    }

    openOutputs();

    const int32_t result = options.scanOnly ? scan() : play(options.deviceIndex);
    if (result < 0)
        raiseDetectorError("playback or scan failed");

    finishTrace();

    if (options.scoreRun)
        recordRunScore();
}

void AnalysisRun::openOutputs() {
    // Chord recording file or annotation file of a scored run.
    if (options.recordChords || options.scoreRun) {
        const std::filesystem::path choPath = annotationPathFor(options.waveFile);
        if (options.recordChords) {
            if (!marks.open(choPath))
                raiseDetectorError("unable to open output file for chord score recording");
        } else {
            annotationPath = choPath;
        }
    }

    if (options.noTrace) {
        traceFile.none();
    } else if (!options.outputFile.empty()) {
        if (!traceFile.open(options.outputFile))
            raiseDetectorError("unable to open WAVEPLAYER output file");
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
        raiseDetectorError("unable to write WAVEPLAYER output file");
}

void AnalysisRun::prepareForFile() {
    // setUp refuses sample widths, channel counts and rates it cannot analyse.
    engine.setUp(static_cast<int32_t>(format.samplesPerSec), format.channels, format.bitsPerSample);
    trace.runStarted(format, engine.parameters());
    for (ResultSink* sink : sinks)
        sink->runStarted(format, engine.parameters());

    const int64_t bytes = int64_t{format.bitsPerSample} * format.channels / 8 * engine.fftLength();
    if (bytes <= 0 || bytes > INT32_MAX)
        raiseDetectorError("block of %lld bytes does not fit the wave format", static_cast<long long>(bytes));
    bytesPerBlock = static_cast<int32_t>(bytes);
    blockCount = 0;

    if (!annotationPath.empty())
        annotationScorer.readFile(annotationPath);
}

int32_t AnalysisRun::scan() {
    if (wavePath.empty())
        return failureResult;
    prepareForFile();
    return scanBlocks(
        wavePath, bytesPerBlock, engine.fftLength(),
        [this](const uint8_t* block, const MediaTime& position) { analyseBlock(block, position); }, blockCount);
}

int32_t AnalysisRun::play(int32_t deviceIndex) {
    std::vector<WaveOutCaps> devices;
    listOutputDevices(devices);
    if (devices.empty())
        raiseDetectorError("no wave input devices");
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
        throw MultimediaException(29);
    prepareForFile();
    if (!device.openForPlayback(deviceIndex, format, bytesPerBlock, playerBufferCount))
        throw MultimediaException(29);
    return playBlocks(
        device, wavePath, engine.fftLength(), runControl, marks,
        [this](const uint8_t* block, const MediaTime& position) { analyseBlock(block, position); }, blockCount);
}

void AnalysisRun::analyseBlock(const uint8_t* block, const MediaTime& position) {
    engine.analyseBlock(block, position, result);
    result.annotatedChord = ChordValue{};
    result.annotatedSample = -1;
    result.scorePointIndex = -1;
    result.blockScore = -1.0;
    result.meanScore = 0.0;
    if (!annotationPath.empty() && annotationScorer.score(result, engine.fftLength())) {
        const ScorePoint& point = annotationScorer.points()[static_cast<size_t>(result.scorePointIndex)];
        trace.scorePointRevised(result.scorePointIndex, point);
        for (ResultSink* sink : sinks)
            sink->scorePointRevised(result.scorePointIndex, point);
    }
    trace.blockAnalysed(result);
    for (ResultSink* sink : sinks)
        sink->blockAnalysed(result);
}

void AnalysisRun::recordRunScore() {
    // Without a scored block the mean would be 0 / 0: say why instead of recording "nan".
    if (annotationScorer.count() <= 0.0) {
        const std::string cho = annotationPathFor(options.waveFile).string();
        if (annotationPath.empty())
            raiseDetectorError("no score: a chord recording run does not read the annotation file %s",
                               cho.c_str());
        if (annotationScorer.points().empty())
            raiseDetectorError("no score: annotation file %s not found or not readable", cho.c_str());
        raiseDetectorError("no score: annotation file %s has no valid score point in force in this recording",
                           cho.c_str());
    }
    const double score = annotationScorer.sum() / annotationScorer.count();

    // Formatted in pieces so that '%' in the identifier or the name stays as it is.
    char number[64];
    std::snprintf(number, sizeof number, "%g", score);
    const std::string line = std::string(number) + "," + options.experimentId + "," +
                             std::filesystem::path(options.waveFile).filename().string() + "\n";
    std::string reason;
    if (!options.recordScores({line}, reason))
        throw TextException("Unable to write scores to shared scoring file: " + reason);

    const float percent = static_cast<float>(score) * 100.0f;
    std::fprintf(stderr, "\n\t%.2f%% score for [%s]\n\n", static_cast<double>(percent), options.waveFile.c_str());
}

} // namespace tonalyx
