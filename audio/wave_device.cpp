// The buffered wave output device: state machine, buffer records and the free and
// write queues, over the wave output layer of wave_out.h.
#include "audio/wave_device.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/wave_out.h"
#include "platform/errors.h"

namespace {

constexpr int32_t defaultBufferCount = 4;
constexpr int32_t defaultBufferSize = 16384;

void freeRecordMemory(BufferRecord& record) {
    std::free(record.memoryHandle);
    record.memoryHandle = nullptr;
    record.memory = nullptr;
    record.size = 0;
}

// Clears a header and points it at its record's zeroed memory again.
void resetHeader(BufferRecord& record) {
    WAVEHDR& header = record.header;
    header.dwBytesRecorded = 0;
    header.dwFlags = 0;
    header.dwLoops = 0;
    header.lpNext = nullptr;
    header.reserved = 0;
    std::memset(record.memory, 0, static_cast<size_t>(record.size));
    header.lpData = record.memory;
    header.dwBufferLength = static_cast<uint32_t>(record.size);
    header.dwUser = reinterpret_cast<uintptr_t>(&record);
}

void checkRecord(const WAVEOUTDEVICE& device, const BufferRecord& record) {
    if (record.size == 0) {
        throw MMException(24);
    }
    if (!device.hwaveout) {
        throw MMException(25);
    }
    if (!record.memory) {
        throw MMException(24);
    }
}

// The unprepare steps; the caller holds deviceLock.
void unprepareLocked(WAVEOUTDEVICE& device) {
    for (BufferRecord& record : device.buffers) {
        checkRecord(device, record);
        resetHeader(record);
        if (MMRESULT result = waveOutUnprepareHeader(device.hwaveout, &record.header); result != 0) {
            throw MMException(result);
        }
    }
    device.writeQueue.clear();
    device.freeQueue.clear();
    for (BufferRecord& record : device.buffers) {
        device.freeQueue.push_back(&record.header);
    }
}

} // namespace

WAVEDEVICE::WAVEDEVICE() = default;

WAVEDEVICE::~WAVEDEVICE() {
    for (BufferRecord& record : buffers) {
        freeRecordMemory(record);
    }
}

WAVEOUTDEVICE::WAVEOUTDEVICE() = default;

WAVEOUTDEVICE::~WAVEOUTDEVICE() {
    forceClose();
}

void waveOutCallback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* device = reinterpret_cast<WAVEDEVICE*>(instance);
    switch (message) {
    case MM_WOM_OPEN:
        device->onOpen();
        break;
    case MM_WOM_CLOSE:
        device->onClose();
        break;
    case MM_WOM_DONE: {
        auto* header = reinterpret_cast<WAVEHDR*>(param1);
        device->onBufferDone(reinterpret_cast<WAVEHDR*>(header->dwUser));
        break;
    }
    default:
        break;
    }
}

MMRESULT WAVEOUTDEVICE::openDevice(int32_t deviceIndex) {
    return waveOutOpen(&hwaveout, deviceIndex, deviceFormat, &waveOutCallback,
                       reinterpret_cast<uintptr_t>(this));
}

MMRESULT WAVEOUTDEVICE::open(int32_t deviceIndex, const WAVEFORMATEX& format) {
    if (state != DEVICE_IDLE && state != DEVICE_CLOSED) {
        throw MMException(26);
    }
    std::memcpy(&deviceFormat, &format, sizeof(WAVEFORMATEX));
    const MMRESULT result = openDevice(deviceIndex);
    if (result == MMSYSERR_NOERROR) {
        state = DEVICE_OPENED;
    }
    return result;
}

void WAVEOUTDEVICE::prepareBuffers(int32_t count, int32_t size) {
    if (state != DEVICE_OPENED) {
        throw MMException(26);
    }
    if (count < 0 || size < 0) {
        throw MMException(25);
    }
    std::lock_guard<std::mutex> lock(deviceLock);
    unprepareLocked(*this);
    bufferMs = deviceFormat.nAvgBytesPerSec
                   ? static_cast<float>(size) / static_cast<float>(deviceFormat.nAvgBytesPerSec) * 1000.0f
                   : 0.0f;
    const auto wanted = static_cast<size_t>(count == 0 ? defaultBufferCount : count);
    for (size_t index = wanted; index < buffers.size(); ++index) {
        freeRecordMemory(buffers[index]);
    }
    buffers.resize(wanted);
    writeQueue.clear();
    freeQueue.clear();
    const int32_t bytes = size == 0 ? defaultBufferSize : size;
    for (BufferRecord& record : buffers) {
        if (record.memory && record.size >= bytes) {
            continue;
        }
        freeRecordMemory(record);
        record.memoryHandle = std::malloc(static_cast<size_t>(bytes));
        if (!record.memoryHandle) {
            throw MMException(23);
        }
        record.memory = static_cast<uint8_t*>(record.memoryHandle);
        record.size = bytes;
    }
    for (BufferRecord& record : buffers) {
        checkRecord(*this, record);
        resetHeader(record);
        if (MMRESULT result = waveOutPrepareHeader(hwaveout, &record.header); result != 0) {
            throw MMException(result);
        }
    }
    for (BufferRecord& record : buffers) {
        freeQueue.push_back(&record.header);
        record.owner = this;
    }
    state = DEVICE_PREPARED;
}

void WAVEOUTDEVICE::unprepareBuffers() {
    if (state <= DEVICE_IDLE) {
        throw MMException(26);
    }
    std::lock_guard<std::mutex> lock(deviceLock);
    unprepareLocked(*this);
}

MMRESULT WAVEOUTDEVICE::restart() {
    if (state != DEVICE_PREPARED && state != DEVICE_PAUSED && state != DEVICE_RESET) {
        throw MMException(26);
    }
    const MMRESULT result = waveOutRestart(hwaveout);
    if (result == MMSYSERR_NOERROR) {
        state = DEVICE_PLAYING;
    }
    return result;
}

MMRESULT WAVEOUTDEVICE::pause() {
    if (state != DEVICE_PLAYING) {
        throw MMException(26);
    }
    const MMRESULT result = waveOutPause(hwaveout);
    state = DEVICE_PAUSED;
    return result;
}

MMRESULT WAVEOUTDEVICE::reset() {
    if (state == DEVICE_RESET) {
        return MMSYSERR_NOERROR;
    }
    if (state == DEVICE_PLAYING || state == DEVICE_DRAINING) {
        pause();
    }
    if (state != DEVICE_PAUSED) {
        throw MMException(26);
    }
    const MMRESULT result = waveOutReset(hwaveout);
    state = DEVICE_RESET;
    return result;
}

MMRESULT WAVEOUTDEVICE::close() {
    if (state == DEVICE_IDLE || state == DEVICE_CLOSED) {
        return MMSYSERR_NOERROR;
    }
    if (state == DEVICE_OPENED) {
        throw MMException(26);
    }
    if (MMRESULT result = waveOutClose(hwaveout); result != MMSYSERR_NOERROR) {
        return result;
    }
    unprepareBuffers();
    hwaveout = nullptr;
    state = DEVICE_CLOSED;
    return MMSYSERR_NOERROR;
}

void WAVEOUTDEVICE::forceClose() noexcept {
    if (!hwaveout) {
        return;
    }
    // Every buffer must be back from the device before its memory may go.
    waveOutReset(hwaveout);
    MMRESULT result = waveOutClose(hwaveout);
    for (int attempt = 0; result == WAVERR_STILLPLAYING && attempt < 500; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = waveOutClose(hwaveout);
    }
    if (result != MMSYSERR_NOERROR) {
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(deviceLock);
        unprepareLocked(*this);
    } catch (...) {
    }
    hwaveout = nullptr;
    state = DEVICE_CLOSED;
}

bool WAVEOUTDEVICE::allBuffersFree() {
    std::lock_guard<std::mutex> lock(deviceLock);
    return buffers.size() == freeQueue.size();
}

WAVEHDR* WAVEOUTDEVICE::takeFreeBuffer() {
    std::lock_guard<std::mutex> lock(deviceLock);
    if (freeQueue.empty()) {
        return nullptr;
    }
    WAVEHDR* header = freeQueue.front();
    freeQueue.pop_front();
    return header;
}

void WAVEOUTDEVICE::writeBuffer(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(deviceLock);
    writeQueue.push_back(header);
    if (state != DEVICE_PLAYING) {
        return;
    }
    while (!writeQueue.empty()) {
        if (waveOutWrite(hwaveout, writeQueue.front()) != MMSYSERR_NOERROR) {
            break;
        }
        writeQueue.pop_front();
    }
}

MMRESULT WAVEOUTDEVICE::queryFormat(const WAVEFORMATEX& format, int32_t deviceIndex) {
    return waveOutQueryFormat(deviceIndex, format);
}

MMRESULT WAVEOUTDEVICE::getPosition(MMTIME& position) {
    return waveOutGetPosition(hwaveout, position);
}

void WAVEOUTDEVICE::onBufferDone(WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(deviceLock);
    freeQueue.push_back(header);
}

void WAVEOUTDEVICE::onOpen() {}

void WAVEOUTDEVICE::onClose() {}
