// The wave player: opening the output device for the run's file, the callbacks that
// count free buffers, and the draining and closing after the last block.
#include "run/wave_player.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/wave_out.h"
#include "core/errors.h"

namespace tonalyx {

namespace {

constexpr int32_t semaphoreMaximum = 4096;
constexpr uint32_t drainWaitMs = 5000;
constexpr auto closeRetryPause = std::chrono::milliseconds(10);
// A device that still reports buffers playing this long after they should have
// ended is stuck; it is then reset so that the run can end.
constexpr double stuckDeviceMarginMs = 5000.0;

void createSemaphore(CountingSemaphore& semaphore) {
    if (!semaphore.create(0, semaphoreMaximum) && semaphore.lastError != 0) {
        throw MultimediaException(29);
    }
}

} // namespace

WavePlayer::~WavePlayer() {
    stopCounting();
    // A run that ended by an exception may leave buffers in the device: take them
    // back and close before anything the callbacks touch goes away.
    forceClose();
}

bool WavePlayer::openForPlayback(int32_t deviceIndex, const WaveFormat& format, int32_t bytesPerBlock,
                                 int32_t buffersInUse) {
    if (format.channels > 2) {
        return false;
    }
    blockBytes = bytesPerBlock;
    bufferCount = buffersInUse;
    if (state != deviceIdle && state != deviceClosed) {
        throw MultimediaException(26);
    }
    deviceFormat = format;
    if (MmResult result = openDevice(deviceIndex); result != mmNoError) {
        std::string text = waveOutErrorText(result);
        if (text.empty()) {
            text = "(unable to retreive error message text";
        }
        throw MultimediaException(28, text);
    }
    state = deviceOpened;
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

void WavePlayer::onBufferDone(WaveHeader* header) {
    {
        std::lock_guard<std::mutex> lock(deviceLock);
        freeQueue.push_back(header);
    }
    freeBuffers.release();
    if (state == deviceDraining) {
        playDone.release();
    }
}

void WavePlayer::onClose() {
    playDone.release();
}

MmResult WavePlayer::finishPlayback() {
    if (state == deviceOpened) {
        throw MultimediaException(26);
    }
    if (state == deviceIdle || state == deviceClosed) {
        return mmNoError;
    }
    state = deviceDraining;
    if (stalled) {
        stopCounting();
        // Nothing more will play: take the buffers back and close without waiting.
        const MmResult reset = waveOutReset(deviceHandle);
        const MmResult closed = waveOutClose(deviceHandle);
        if (closed == mmNoError) {
            unprepareBuffers();
            deviceHandle = nullptr;
            state = deviceClosed;
        }
        return reset == waveServerNotAnswering || closed == waveServerNotAnswering ? waveServerNotAnswering
                                                                                   : mmNoError;
    }
    if (!allBuffersFree()) {
        playDone.wait(drainWaitMs);
    }
    const auto stuckAfter = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(static_cast<int64_t>(
                                static_cast<double>(bufferCount) * bufferMs + stuckDeviceMarginMs));
    // The heard frame follows the drain to its end; counting stops before the handle goes.
    stopCounting();
    bool wasReset = false;
    MmResult result = waveOutClose(deviceHandle);
    while (result == waveStillPlaying) {
        std::this_thread::sleep_for(closeRetryPause);
        if (!wasReset && std::chrono::steady_clock::now() > stuckAfter) {
            waveOutReset(deviceHandle);
            wasReset = true;
        }
        result = waveOutClose(deviceHandle);
    }
    if (result != mmNoError) {
        return result == waveServerNotAnswering ? waveServerNotAnswering : mmNoError;
    }
    unprepareBuffers();
    deviceHandle = nullptr;
    state = deviceClosed;
    return mmNoError;
}

void WavePlayer::requestSeek(int64_t sample) {
    seekTarget = sample < 0 ? 0 : sample;
    ++seekRequests;
}

void WavePlayer::setLoop(int64_t start, int64_t end) {
    // The end first: a loop is never seen with a new start and an old, smaller end.
    loopEnd = 0;
    loopStart = start < 0 ? 0 : start;
    loopEnd = end;
}

bool WavePlayer::loopRange(int64_t& start, int64_t& end) const {
    end = loopEnd.load();
    start = loopStart.load();
    return end > start;
}

bool WavePlayer::takeSeek(int64_t& sample) {
    const uint32_t requested = seekRequests.load();
    if (requested == seeksTaken.load())
        return false;
    sample = seekTarget.load();
    seeksTaken = requested;
    return true;
}

void WavePlayer::seekDone() {
    seeksHandled = seeksTaken.load();
    if (afterSeek)
        afterSeek();
}

void WavePlayer::stopCounting() {
    std::lock_guard<std::mutex> lock(positionLock);
    counting = false;
}

void WavePlayer::restartStream(int64_t sample) {
    std::lock_guard<std::mutex> lock(positionLock);
    counting = deviceHandle != nullptr;
    streamFrames = 0;
    firstPiece = 0;
    piecesInUse = 0;
    lastSounding = sample;
}

void WavePlayer::setStretch(int32_t speedPercent, int32_t semitones) {
    speed = speedPercent;
    pitch = semitones;
}

void WavePlayer::addPiece(const Piece& piece) {
    if (piecesInUse == pieceCount) {
        // The oldest piece has long been heard.
        firstPiece = (firstPiece + 1) % pieceCount;
        --piecesInUse;
    }
    pieces[(firstPiece + piecesInUse) % pieceCount] = piece;
    ++piecesInUse;
    streamFrames += piece.streamLength;
}

void WavePlayer::noteFrames(int64_t fileStart, int64_t frames) {
    if (frames <= 0)
        return;
    std::lock_guard<std::mutex> lock(positionLock);
    addPiece(Piece{streamFrames, fileStart, frames, frames});
}

void WavePlayer::noteStretchedFrames(int64_t fileStart, int64_t fileFrames, int64_t deviceFrames) {
    if (fileFrames <= 0)
        return;
    std::lock_guard<std::mutex> lock(positionLock);
    if (piecesInUse > 0) {
        Piece& last = pieces[(firstPiece + piecesInUse - 1) % pieceCount];
        // The same proportion, within the rounding of one part.
        const bool sameProportion = std::llabs(last.streamLength * fileFrames - deviceFrames * last.frames) <=
                                    last.frames + fileFrames;
        if (last.fileStart + last.frames == fileStart && sameProportion) {
            last.frames += fileFrames;
            last.streamLength += deviceFrames;
            streamFrames += deviceFrames;
            return;
        }
    }
    addPiece(Piece{streamFrames, fileStart, fileFrames, deviceFrames});
}

int64_t WavePlayer::deviceFrames() {
    std::lock_guard<std::mutex> lock(positionLock);
    MediaTime position;
    position.type = timeSamples;
    if (!counting || getPosition(position) != mmNoError || position.type != timeSamples)
        return -1;
    return static_cast<int64_t>(position.u.sample);
}

int64_t WavePlayer::soundingFrame() {
    // Once a seek is asked for, its place is what the window is to show.
    if (seeksHandled.load() != seekRequests.load())
        return seekTarget.load();
    std::lock_guard<std::mutex> lock(positionLock);
    if (!counting || piecesInUse == 0)
        return lastSounding;
    MediaTime position;
    position.type = timeSamples;
    if (getPosition(position) != mmNoError || position.type != timeSamples)
        return lastSounding;
    const double latencyFrames = waveOutLatency(deviceHandle) * deviceFormat.samplesPerSec;
    const int64_t heard = static_cast<int64_t>(position.u.sample) - static_cast<int64_t>(latencyFrames);
    const Piece& first = pieces[firstPiece];
    if (heard < first.streamStart) {
        lastSounding = first.fileStart;
        return lastSounding;
    }
    for (size_t i = 0; i < piecesInUse; ++i) {
        const Piece& piece = pieces[(firstPiece + i) % pieceCount];
        if (heard < piece.streamStart + piece.streamLength) {
            lastSounding = piece.fileStart + (heard - piece.streamStart) * piece.frames / piece.streamLength;
            return lastSounding;
        }
    }
    // Everything written has been heard (paused, or the end of the file).
    const Piece& last = pieces[(firstPiece + piecesInUse - 1) % pieceCount];
    lastSounding = last.fileStart + last.frames;
    return lastSounding;
}

} // namespace tonalyx
