// A live run of AnalysisRun: an input device in place of the wave file. The device is
// checked and opened, the trace and the engine are set up for the capture's format as
// for a file, and every block of the live loop goes through the same analysis, scorer
// and sinks as a play run's blocks, so whatever detection the session uses applies.
#include <memory>
#include <string>
#include <vector>

#include "audio/input_devices.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "core/errors.h"
#include "run/analysis_run.h"
#include "run/live_loop.h"

namespace tonalyx {

namespace {

// A block every quarter of its length: at 16384 frames and 44100 Hz a result comes
// about 93 ms after the sound that ends its block.
constexpr int32_t hopsPerBlock = 4;
// The rate the engine's built-in values are made for; the device's own rate otherwise.
constexpr uint32_t preferredRate = 44100;

WaveFormat captureFormat(uint32_t rate, uint16_t channels) {
    WaveFormat format;
    format.formatTag = waveFormatPcm;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = 16;
    format.blockAlign = static_cast<uint16_t>(channels * 2);
    format.avgBytesPerSec = rate * format.blockAlign;
    format.extraSize = 0;
    return format;
}

std::string resultText(MmResult code) {
    const std::string text = waveOutErrorText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace

void AnalysisRun::listenLive() {
    if (options.scanOnly || options.recordChords || options.scoreRun)
        raiseDetectorError("a live run analyses the sound as it comes: -x, -e, -s and -c need a wave file");
    std::vector<InputDeviceCaps> inputs;
    listInputDevices(inputs);
    if (inputs.empty()) {
        const std::string problem = captureStartupProblem();
        raiseDetectorError("no sound input devices: %s",
                           problem.empty() ? "no sound input device answers (is a sound server running?)"
                                           : problem.c_str());
    }
    const int32_t index = options.deviceIndex;
    if (index < 0 || index >= static_cast<int32_t>(inputs.size()))
        raiseDetectorError("non-existent input device requested (-d%d; tonalyx-cli --list-devices lists "
                           "the input devices)",
                           index);
    const InputDeviceCaps& caps = inputs[static_cast<size_t>(index)];
    const uint16_t channels = caps.channels >= 2 ? 2 : 1;

    auto input = std::make_unique<WaveIn>();
    format = captureFormat(preferredRate, channels);
    MmResult opened = input->open(index, format);
    if (opened != mmNoError && opened != waveServerNotAnswering && caps.defaultRate > 0 &&
        caps.defaultRate != preferredRate) {
        format = captureFormat(caps.defaultRate, channels);
        opened = input->open(index, format);
    }
    if (opened != mmNoError)
        raiseDetectorError("unable to open input device %d (%s): %s", index, caps.name.c_str(),
                           resultText(opened).c_str());

    openOutputs();
    prepareForFile();
    skippedBlocks = 0;
    if (MmResult started = input->start(); started != mmNoError) {
        if (input->close() == waveServerNotAnswering)
            (void)input.release(); // the library may still hold it
        raiseDetectorError("unable to start input device %d (%s): %s", index, caps.name.c_str(),
                           resultText(started).c_str());
    }
    const int32_t result = listenBlocks(
        *input, runShape.blockLength, runShape.blockLength / hopsPerBlock, runControl,
        [this](const uint8_t* block, const MediaTime& position) { analyseBlock(block, position); },
        blockCount, skippedBlocks);
    const MmResult closed = input->close();
    if (closed == waveServerNotAnswering || result == waveServerNotAnswering) {
        (void)input.release(); // the library may still hold it
        raiseDetectorError("live input failed: the sound server stopped answering");
    }
    if (result == captureStalled)
        raiseDetectorError("live input failed: input device %d (%s) stopped delivering sound", index,
                           caps.name.c_str());
    // A live run ends when it is stopped: its results so far are all it has.
    announceSummary();
    finishTrace();
}

} // namespace tonalyx
