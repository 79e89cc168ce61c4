// The run operations of the WavePlayer: one run from the wave file check to the end
// of the block loop, every failure turned into the run's error text, the scan loop
// that reads the file as fast as the analysis goes, and the hand-off of each block's
// result to the detection window.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/wave_file.h"
#include "run/wave_player.h"
#include "engine/detection_result.h"
#include "core/errors.h"
#include "run/annotation_path.h"

namespace tonalyx {

namespace {

// Results the window has not taken yet; older ones are dropped when it falls behind.
constexpr size_t displayQueueLimit = 10;

constexpr int32_t playerBufferCount = 4;

// An exception without a message still has to end the run with a visible failure.
std::string textOf(const char* what) {
    return (what != nullptr && what[0] != '\0') ? std::string(what) : std::string("Unknown exception");
}

bool isStandardStream(FILE* stream) {
    return stream == stdout || stream == stderr;
}

// Closes a trace file the run opened; standard output and standard error stay open.
// Gives false when text written to the file was lost.
bool closeTraceFile(FILE*& stream) {
    bool written = true;
    if (stream != nullptr && !isStandardStream(stream)) {
        written = std::ferror(stream) == 0;
        written = std::fclose(stream) == 0 && written;
    }
    stream = nullptr;
    return written;
}

// The end of a scored run: the mean block score, its line for the scoring file and the
// summary on standard error.
void recordRunScore(WavePlayer& player, const RunOptions& options) {
    const Detector& detector = player.detector;
    // Without a scored block the mean would be 0 / 0: say why instead of recording "nan".
    if (detector.scoreCount <= 0.0) {
        const std::string cho = annotationPathFor(options.waveFile).string();
        if (player.annotationPath.empty())
            raiseDetectorError("no score: a chord recording run does not read the annotation file %s",
                               cho.c_str());
        if (detector.scorePoints.empty())
            raiseDetectorError("no score: annotation file %s not found or not readable", cho.c_str());
        raiseDetectorError("no score: annotation file %s has no valid score point in force in this recording",
                           cho.c_str());
    }
    const double score = detector.scoreSum / detector.scoreCount;

    // Formatted in pieces so that '%' in the identifier or the name stays as it is.
    char number[64];
    std::snprintf(number, sizeof number, "%g", score);
    const std::string line = std::string(number) + "," + options.experimentId + "," +
                             std::filesystem::path(options.waveFile).filename().string() + "\n";
    std::string reason;
    if (!options.recordScores({line}, reason))
        throw TextException("Unable to write scores to shared scoring file: " + reason);

    const float percent = static_cast<float>(score) * 100.0f;
    std::fprintf(stderr, "\n\t%.2f%% score for [%s]\n\n", static_cast<double>(percent),
                 options.waveFile.c_str());
}

} // namespace

void WavePlayer::runAndCapture() {
    if (runOptions != nullptr)
        runOptions->errorText.clear();
    std::string text;
    try {
        playWaveFile();
    } catch (const std::runtime_error& e) { // the Detector error among them
        text = textOf(e.what());
    } catch (const MultimediaException& e) {
        text = textOf(e.what());
    } catch (const std::exception& e) { // TextException among them
        text = textOf(e.what());
    } catch (...) {
        text = "Unknown exception";
    }
    // A failed run must not keep a trace file open (and its text unflushed) until the
    // player is destroyed; the text written up to the failure stays in the file.
    if (!text.empty() && traceStream != nullptr && !isStandardStream(traceStream)) {
        closeTraceFile(traceStream);
        detector.traceStream = nullptr;
    }
    if (!text.empty() && runOptions != nullptr)
        runOptions->errorText = text;
}

void WavePlayer::playWaveFile() {
    // 1. Options.
    if (runOptions == nullptr)
        throw TextException("playWaveFile internal error");
    const RunOptions& options = *runOptions;

    // 2. The wave file must open as RIFF/WAVE with a format and a data chunk.
    {
        WaveReadState state;
        WaveFormatRecord format;
        const bool readable = openWaveFile(options.waveFile, state, format) == 0 && findDataChunk(state) == 0;
        closeWaveFile(state);
        if (!readable)
            raiseDetectorError("unable to locate or read wave file (%s)", options.waveFile.c_str());
        wavePath = options.waveFile;
        waveFormat = format.format;
    }

    // 3. Chord recording file or annotation file of a scored run.
    if (options.recordChords || options.scoreRun) {
        const std::filesystem::path choPath = annotationPathFor(options.waveFile);
        if (options.recordChords) {
            if (recordingFile != nullptr)
                std::fclose(recordingFile);
            recordingFile = std::fopen(choPath.c_str(), "w");
            if (recordingFile == nullptr)
                raiseDetectorError("unable to open output file for chord score recording");
        } else {
            annotationPath = choPath;
        }
    }

    // 4. Trace output.
    if (options.noTrace) {
        closeTraceFile(traceStream);
    } else if (!options.outputFile.empty()) {
        closeTraceFile(traceStream);
        traceStream = std::fopen(options.outputFile.c_str(), "w");
        if (traceStream == nullptr)
            raiseDetectorError("unable to open WAVEPLAYER output file");
    } else if (traceStream != nullptr) {
        // Only this run's own write errors count at the end.
        std::clearerr(traceStream);
    }

    // 5. The block loop.
    int32_t result = 0;
    if (options.scanOnly)
        result = scanWaveFile();
    else
        result = playRun(options.deviceIndex);

    // 6.
    if (result < 0)
        raiseDetectorError("playback or scan failed");

    // 7. A trace that lost text (a full disk) is not a finished trace.
    detector.traceStream = nullptr;
    if (traceStream != nullptr && isStandardStream(traceStream) &&
        (std::fflush(traceStream) != 0 || std::ferror(traceStream) != 0)) {
        traceStream = nullptr;
        raiseDetectorError("unable to write the trace to standard output");
    }
    if (!closeTraceFile(traceStream))
        raiseDetectorError("unable to write WAVEPLAYER output file");

    // 8. Score of a scored run.
    if (options.scoreRun)
        recordRunScore(*this, options);
}

void WavePlayer::prepareForFile() {
    detector.traceStream = traceStream;

    // setUp refuses sample widths, channel counts and rates it cannot analyse.
    detector.setUp(static_cast<int32_t>(waveFormat.samplesPerSec), waveFormat.channels,
                   waveFormat.bitsPerSample);
    detector.dumpParameters("After Initialization");

    const int64_t bytes = int64_t{waveFormat.bitsPerSample} * waveFormat.channels / 8 * detector.fftLength;
    if (bytes <= 0 || bytes > INT32_MAX)
        raiseDetectorError("block of %lld bytes does not fit the wave format", static_cast<long long>(bytes));
    blockBytes = static_cast<int32_t>(bytes);
    bufferCount = playerBufferCount;
    blocksDone = 0;

    if (!annotationPath.empty()) {
        detector.currentScorePoint = -1;
        detector.scoreCount = 0.0;
        detector.scoreSum = 0.0;
        detector.lastBlockScore = -1.0;
        detector.readAnnotationFile(annotationPath);
    }
}

int32_t WavePlayer::scanWaveFile() {
    if (wavePath.empty())
        return failureResult;
    prepareForFile();

    WaveReadState state;
    WaveFormatRecord format;
    if (openWaveFile(wavePath, state, format) != 0 || findDataChunk(state) != 0) {
        closeWaveFile(state);
        return failureResult;
    }

    // One block buffer for the whole scan.
    std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = 0;

    int32_t result = 0;
    bool last = false;
    while (!last) {
        uint32_t got = 0;
        result = readWaveData(state, static_cast<uint32_t>(blockBytes), block.data(), got);
        if (result != 0)
            break;
        if (got < static_cast<uint32_t>(blockBytes)) {
            // The short (or empty) read is the end: pad it, so a data chunk that is a
            // whole number of blocks long ends with one block of zeros.
            std::memset(block.data() + got, 0, static_cast<size_t>(blockBytes) - got);
            last = true;
        }
        analyseBlock(block.data(), position);
        ++blocksDone;
        position.u.sample += static_cast<uint32_t>(detector.fftLength);
    }

    closeWaveFile(state);
    return result;
}

void WavePlayer::publishResult(const DetectionResult& result) {
    std::lock_guard<std::mutex> lock(displayMutex);
    while (displayQueue.size() >= displayQueueLimit)
        displayQueue.pop_front();
    displayQueue.push_back(result);
}

void WavePlayer::analyseBlock(const uint8_t* block, const MediaTime& position) {
    DetectionResult result;
    detector.analyseBlock(block, position, result);
    publishResult(result);
}

} // namespace tonalyx
