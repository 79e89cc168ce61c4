// The device side of the WAVEPLAYER: construction and destruction, opening the
// output device for the run's file, the callbacks that count free buffers, and the
// draining and closing after the last block.
#include "audio/wave_player.h"

#include <chrono>
#include <thread>

#include "audio/wave_out.h"
#include "platform/errors.h"

namespace {

constexpr int32_t semaphoreMaximum = 4096;
constexpr uint32_t drainWaitMs = 5000;
constexpr auto closeRetryPause = std::chrono::milliseconds(10);
// A device that still reports buffers playing this long after they should have
// ended is stuck; it is then reset so that the run can end.
constexpr double stuckDeviceMarginMs = 5000.0;

void createSemaphore(CIPSEMAPHORE& semaphore) {
    if (!semaphore.create(0, semaphoreMaximum) && semaphore.lastError != 0) {
        throw MMException(29);
    }
}

} // namespace

WAVEPLAYER::WAVEPLAYER(RunOptions* options)
    : runOptions(options), detector(options), saveParams(options ? options->saveParams : false) {
    detector.useKey = options ? options->useKey : true;
}

WAVEPLAYER::~WAVEPLAYER() {
    // A run that ended by an exception may leave buffers in the device: take them
    // back and close before anything the callbacks touch goes away.
    forceClose();
    if (recordingFile) {
        std::fclose(recordingFile);
        recordingFile = nullptr;
    }
    if (traceStream && traceStream != stdout && traceStream != stderr) {
        std::fclose(traceStream);
        traceStream = nullptr;
    }
}

bool WAVEPLAYER::openForPlayback(int32_t deviceIndex) {
    if (waveFormat.nChannels > 2) {
        return false;
    }
    prepareForFile();
    if (state != DEVICE_IDLE && state != DEVICE_CLOSED) {
        throw MMException(26);
    }
    deviceFormat = waveFormat;
    if (MMRESULT result = openDevice(deviceIndex); result != MMSYSERR_NOERROR) {
        std::string text = waveOutErrorText(result);
        if (text.empty()) {
            text = "(unable to retreive error message text";
        }
        throw MMException(28, text);
    }
    state = DEVICE_OPENED;
    prepareBuffers(bufferCount, blockBytes);

    createSemaphore(freeBuffers);
    size_t freeCount = 0;
    {
        std::lock_guard<std::mutex> lock(deviceLock);
        freeCount = freeQueue.size();
    }
    freeBuffers.release(static_cast<int32_t>(freeCount));
    createSemaphore(playDone);
    return true;
}

void WAVEPLAYER::onBufferDone(WAVEHDR* header) {
    {
        std::lock_guard<std::mutex> lock(deviceLock);
        freeQueue.push_back(header);
    }
    freeBuffers.release();
    if (state == DEVICE_DRAINING) {
        playDone.release();
    }
}

void WAVEPLAYER::onClose() {
    playDone.release();
}

void WAVEPLAYER::finishPlayback() {
    if (state == DEVICE_OPENED) {
        throw MMException(26);
    }
    if (state == DEVICE_IDLE || state == DEVICE_CLOSED) {
        return;
    }
    state = DEVICE_DRAINING;
    if (!allBuffersFree()) {
        playDone.wait(drainWaitMs);
    }
    const auto stuckAfter = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(static_cast<int64_t>(
                                static_cast<double>(bufferCount) * bufferMs + stuckDeviceMarginMs));
    bool wasReset = false;
    MMRESULT result = waveOutClose(hwaveout);
    while (result == WAVERR_STILLPLAYING) {
        std::this_thread::sleep_for(closeRetryPause);
        if (!wasReset && std::chrono::steady_clock::now() > stuckAfter) {
            waveOutReset(hwaveout);
            wasReset = true;
        }
        result = waveOutClose(hwaveout);
    }
    if (result != MMSYSERR_NOERROR) {
        return;
    }
    unprepareBuffers();
    hwaveout = nullptr;
    state = DEVICE_CLOSED;
}

void WAVEPLAYER::togglePause() {
    std::lock_guard<std::mutex> lock(playerLock);
    paused = !paused;
}

bool WAVEPLAYER::isPaused() {
    std::lock_guard<std::mutex> lock(playerLock);
    return paused;
}
