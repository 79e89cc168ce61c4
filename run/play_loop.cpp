// The play run: checks the chosen output device, then plays the file through it and
// analyses each block just before it is queued, at most bufferCount blocks ahead of
// the sound. Honours the pause and stop requests between blocks and, in a recording
// run, writes a chord mark for every key typed on the terminal.
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/wave_file.h"
#include "run/wave_player.h"
#include "core/errors.h"
#include "platform/terminal_keys.h"

namespace tonalyx {

namespace {

// A recording run comes back this often to look for keys while the device is busy.
constexpr uint32_t keyPollMs = 250;
constexpr auto pauseStep = std::chrono::milliseconds(200);
// Without a time limit the wait is cut into slices so that a device that stopped
// handing buffers back ends the run instead of hanging it.
constexpr uint32_t waitSliceMs = 1000;
constexpr double stalledDeviceMarginMs = 10000.0;

// Closes the wave file on every way out of the loop.
struct OpenWaveFile {
    WaveReadState state;
    ~OpenWaveFile() { closeWaveFile(state); }
};

} // namespace

int32_t WavePlayer::playRun(int32_t deviceIndex) {
    std::vector<WaveOutCaps> devices;
    listOutputDevices(devices);
    if (devices.empty()) {
        raiseDetectorError("no wave input devices");
    }
    if (deviceIndex < 0 || deviceIndex >= static_cast<int32_t>(devices.size())) {
        raiseDetectorError("non-existent device requested");
    }
    const auto flag = static_cast<uint32_t>(runOptions ? runOptions->formatFlag : 0);
    if ((flag & devices[static_cast<size_t>(deviceIndex)].formats) == 0) {
        raiseDetectorError("requested output format not available");
    }
    WaveFormat flagFormat;
    if (!formatForFlag(flag, flagFormat)) {
        raiseDetectorError("cannot prepare requested output block format");
    }
    return playAndAnalyse(deviceIndex);
}

int32_t WavePlayer::playAndAnalyse(int32_t deviceIndex) {
    if (wavePath.empty()) {
        return failureResult;
    }
    if (!openForPlayback(deviceIndex)) {
        throw MultimediaException(29);
    }
    {
        std::lock_guard<std::mutex> lock(playerLock);
        paused = false;
    }

    int32_t result = 0;
    {
        OpenWaveFile file;
        WaveFormatRecord format;
        if (openWaveFile(wavePath, file.state, format) != 0 || findDataChunk(file.state) != 0) {
            result = failureResult;
        } else {
            MediaTime position;
            position.type = timeSamples;
            position.u.sample = 0;
            const bool recording = recordingFile != nullptr;
            const uint32_t waitTime = recording ? keyPollMs : waitSliceMs;
            const double stallLimitMs = static_cast<double>(bufferCount) * bufferMs + stalledDeviceMarginMs;
            // Only a recording run reads the terminal.
            TerminalKeys keys(recording);
            restart();
            auto lastBuffer = std::chrono::steady_clock::now();
            // A stop is looked at before the first block and then once per block (and in the
            // pause wait), not when a wait for a free buffer runs out.
            for (bool more = !stopRequested; more;) {
                char key = 0;
                if (recording && keys.readKey(key)) {
                    std::fprintf(recordingFile, "[%d] (%c)\n", static_cast<int32_t>(position.u.sample),
                                 std::toupper(static_cast<unsigned char>(key)));
                    std::fflush(recordingFile);
                }
                if (!freeBuffers.wait(waitTime)) {
                    const std::chrono::duration<double, std::milli> waited =
                        std::chrono::steady_clock::now() - lastBuffer;
                    if (waited.count() > stallLimitMs) {
                        result = failureResult;
                        break;
                    }
                    continue;
                }
                lastBuffer = std::chrono::steady_clock::now();
                WaveHeader* header = takeFreeBuffer();
                if (!header) {
                    result = failureResult;
                    break;
                }
                uint32_t got = 0;
                const int32_t read = readWaveData(file.state, header->bufferLength, header->data, got);
                if (read != 0 || got == 0) {
                    // Not written: back to the free buffers, so the drain does not wait for it.
                    onBufferDone(header);
                    result = read;
                    break;
                }
                const bool last = got < header->bufferLength;
                if (last) {
                    std::memset(header->data + got, 0, header->bufferLength - got);
                }
                analyseBlock(header->data, position);
                writeBuffer(header);
                ++blocksDone;
                position.u.sample += static_cast<uint32_t>(detector.fftLength);
                while (!stopRequested) {
                    bool holding = false;
                    {
                        std::lock_guard<std::mutex> lock(playerLock);
                        holding = paused;
                    }
                    if (!holding) {
                        break;
                    }
                    std::this_thread::sleep_for(pauseStep);
                }
                more = !last && !stopRequested;
            }
        }
        std::lock_guard<std::mutex> lock(playerLock);
        paused = false;
    }
    finishPlayback();
    if (recordingFile) {
        std::fclose(recordingFile);
        recordingFile = nullptr;
    }
    return result;
}

} // namespace tonalyx
