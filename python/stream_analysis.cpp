// Cutting pushed samples into blocks and collecting the analyser's results.
#include "python/stream_analysis.h"

#include <string>

#include "core/errors.h"
#include "python/parameter_request.h"
#include "run/analysis_run.h"

namespace tonalyx {

// Runs the analyser incrementally over PCM that arrives in pieces of any size. The constructor
// loads the parameters, sets up the analyser and derives the block size from it. Each push then
// appends bytes to a shared buffer, full blocks go to the analyser in order, and its ready results
// pass through the collector to the caller as columns. Finishing pads and analyses one last block,
// after which both calls throw.
StreamAnalysis::StreamAnalysis(int32_t sampleRate, int32_t channels, int32_t bitsPerSample, bool improved,
                               const ParameterMap& parameters) {
    checkAnalysableFormat(sampleRate, channels, bitsPerSample);
    // A wave format holds 16 bits of channel count.
    if (channels > 65535)
        throw TextException("Detector: invalid channel count");
    ParameterRequest request;
    if (parameters.empty()) {
        request.source = ParameterSource::BuiltIn;
    } else {
        // The file has to exist before the loader reads the folder.
        writeParameterFile(work.path(), parameters);
        request.source = ParameterSource::File;
        request.folder = work.path().string();
    }
    loader = std::make_unique<ParameterLoader>(session, request);
    try {
        loader->load(sampleRate, improved);
    } catch (const TextException& e) {
        // As the run names a refused value's source.
        throw TextException(std::string(e.what()) + (parameters.empty() ? " (the built-in parameters)"
                                                                        : " (the keyword parameters)"));
    }
    // Chosen after the load, because the loaded parameters can also ask for an analyser.
    analyser = chooseAnalyser(session, AnalyserChoice{improved, true});
    AnalyserConfig config;
    config.sampleRate = sampleRate;
    config.channels = channels;
    config.bitsPerSample = bitsPerSample;
    config.wholeRecording = false;
    analyser->setUp(config);

    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = static_cast<uint16_t>(channels);
    format.samplesPerSec = static_cast<uint32_t>(sampleRate);
    format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    // Taken after setUp, since the block length comes from the configured analyser.
    shape = RunShape::of(format, *analyser, session.improved, loader.get());
    collector.runStarted(shape);
    collector.provenance().programVersion = TONALYX_VERSION;
    collector.provenance().inputFile = "stream";

    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes, so a block of 4096 frames would take 16384.
    frameBytes = channels * bitsPerSample / 8;
    // The run's limit on one block in memory.
    const int64_t bytes = int64_t{frameBytes} * shape.blockLength;
    if (bytes > AnalysisRun::maxBlockBytes)
        throw TextException("a block of " + std::to_string(bytes) + " bytes (" +
                            std::to_string(shape.blockLength) + " frames of " + std::to_string(channels) +
                            " channels) is more than the " + std::to_string(AnalysisRun::maxBlockBytes) +
                            " bytes a run reads at once");
    blockBytes = static_cast<int32_t>(bytes);
}

// Consumes every whole block in the buffer and leaves less than one block behind. With blocks of
// 4096 bytes, 10000 pending bytes give two blocks and keep 1808 for the next push.
void StreamAnalysis::analysePending() {
    size_t used = 0;
    while (pending.size() - used >= static_cast<size_t>(blockBytes)) {
        MediaTime position{};
        position.type = timeSamples;
        position.u.sample = static_cast<uint32_t>(nextBlockFrame);
        analyser->analyseBlock(pending.data() + used, position);
        used += static_cast<size_t>(blockBytes);
        nextBlockFrame += shape.blockLength;
        // Drained after each block, so results are collected in the order the analyser releases
        // them.
        deliver();
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
}

// One block may yield no result or several, so this asks until the analyser has none ready.
void StreamAnalysis::deliver() {
    while (analyser->nextResult(result))
        collector.blockAnalysed(result);
}

ResultColumns StreamAnalysis::push(const std::vector<uint8_t>& pcm) {
    if (finished)
        throw TextException("the stream is finished; make a new one");
    // Checked before anything is stored, so a refused push leaves the stream unchanged.
    if (pcm.size() % static_cast<size_t>(frameBytes) != 0)
        throw TextException("samples: not a whole number of frames");
    pending.insert(pending.end(), pcm.begin(), pcm.end());
    frames += static_cast<int64_t>(pcm.size()) / frameBytes;
    analysePending();
    return collector.takeColumns();
}

ResultColumns StreamAnalysis::finish() {
    if (finished)
        throw TextException("the stream is finished; make a new one");
    // Set before the work starts, so a finish that throws cannot be repeated.
    finished = true;
    // The scan's last read: what is left, padded with silence to a whole block (a whole
    // block of silence when nothing is left).
    pending.resize(static_cast<size_t>(blockBytes), 0);
    analysePending();
    // Makes the analyser decide the results it still held back, which the second drain collects.
    analyser->finish();
    deliver();
    return collector.takeColumns();
}

} // namespace tonalyx
