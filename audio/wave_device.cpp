// The buffered wave output device: state machine, buffer records and the free and
// write queues, over the wave output layer of wave_out.h.
#include "audio/wave_device.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/wave_out.h"
#include "core/errors.h"

namespace tonalyx {

namespace {

// Plays sound through a set of buffer records whose headers circulate between two queues and the
// wave output layer. A header is taken from freeQueue, put on writeQueue by writeBuffer, handed to
// waveOutWrite, and returned to freeQueue when womDone reaches onBufferDone. deviceLock guards
// both queues, since a done message can come while another call works on them. The usual order is
// open, prepareBuffers, restart, then reset and close; open, prepareBuffers and restart throw
// MultimediaException(26) in a state that does not fit.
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
    WaveHeader& header = record.header;
    header.bytesRecorded = 0;
    header.flags = 0;
    header.loops = 0;
    header.next = nullptr;
    header.reserved = 0;
    std::memset(record.memory, 0, static_cast<size_t>(record.size));
    header.data = record.memory;
    header.bufferLength = static_cast<uint32_t>(record.size);
    header.user = reinterpret_cast<uintptr_t>(&record);
}

// Size is tested first, so an empty record gives 24 even when no device is open; a missing handle
// gives 25.
void checkRecord(const WaveOutDevice& device, const BufferRecord& record) {
    if (record.size == 0) {
        throw MultimediaException(24);
    }
    if (!device.deviceHandle) {
        throw MultimediaException(25);
    }
    if (!record.memory) {
        throw MultimediaException(24);
    }
}

// The unprepare steps; the caller holds deviceLock.
void unprepareLocked(WaveOutDevice& device) {
    for (BufferRecord& record : device.buffers) {
        checkRecord(device, record);
        resetHeader(record);
        if (MmResult result = waveOutUnprepareHeader(device.deviceHandle, &record.header); result != 0) {
            throw MultimediaException(result);
        }
    }
    // The queues are rebuilt only after the whole loop has succeeded; a throw in it leaves them as
    // they were.
    device.writeQueue.clear();
    device.freeQueue.clear();
    for (BufferRecord& record : device.buffers) {
        device.freeQueue.push_back(&record.header);
    }
}

} // namespace

WaveDevice::WaveDevice() = default;

WaveDevice::~WaveDevice() {
    for (BufferRecord& record : buffers) {
        freeRecordMemory(record);
    }
}

WaveOutDevice::WaveOutDevice() = default;

// C++ runs this before ~WaveDevice, so forceClose deals with the device while the record memory
// still exists.
WaveOutDevice::~WaveOutDevice() {
    forceClose();
}

void waveOutCallback(WaveOutHandle, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto* device = reinterpret_cast<WaveDevice*>(instance);
    switch (message) {
    case womOpen:
        device->onOpen();
        break;
    case womClose:
        device->onClose();
        break;
    case womDone: {
        auto* header = reinterpret_cast<WaveHeader*>(param1);
        device->onBufferDone(reinterpret_cast<WaveHeader*>(header->user));
        break;
    }
    default:
        break;
    }
}

MmResult WaveOutDevice::openDevice(int32_t deviceIndex) {
    return waveOutOpen(&deviceHandle, deviceIndex, deviceFormat, &waveOutCallback,
                       reinterpret_cast<uintptr_t>(this));
}

MmResult WaveOutDevice::open(int32_t deviceIndex, const WaveFormat& format) {
    if (state != deviceIdle && state != deviceClosed) {
        throw MultimediaException(26);
    }
    std::memcpy(&deviceFormat, &format, sizeof(WaveFormat));
    const MmResult result = openDevice(deviceIndex);
    if (result == mmNoError) {
        state = deviceOpened;
    }
    return result;
}

void WaveOutDevice::prepareBuffers(int32_t count, int32_t size) {
    if (state != deviceOpened) {
        throw MultimediaException(26);
    }
    if (count < 0 || size < 0) {
        throw MultimediaException(25);
    }
    std::lock_guard<std::mutex> lock(deviceLock);
    unprepareLocked(*this);
    // For example, 17640 bytes at 176400 bytes per second are 100 ms; a zero rate gives 0 instead
    // of a division.
    bufferMs = deviceFormat.avgBytesPerSec
                   ? static_cast<float>(size) / static_cast<float>(deviceFormat.avgBytesPerSec) * 1000.0f
                   : 0.0f;
    const auto wanted = static_cast<size_t>(count == 0 ? defaultBufferCount : count);
    for (size_t index = wanted; index < buffers.size(); ++index) {
        freeRecordMemory(buffers[index]);
    }
    buffers.resize(wanted);
    writeQueue.clear();
    freeQueue.clear();
    // Zero asks for the default: a count and size of 0 give 4 buffers of 16384 bytes, 65536 in
    // all, about 371 ms of 16-bit stereo at 44100 Hz.
    const int32_t bytes = size == 0 ? defaultBufferSize : size;
    for (BufferRecord& record : buffers) {
        // close keeps the records' memory, so a reopened device can use it again. A block of 16384
        // bytes also serves a request for 8192 and keeps its larger size.
        if (record.memory && record.size >= bytes) {
            continue;
        }
        freeRecordMemory(record);
        record.memoryHandle = std::malloc(static_cast<size_t>(bytes));
        if (!record.memoryHandle) {
            throw MultimediaException(23);
        }
        record.memory = static_cast<uint8_t*>(record.memoryHandle);
        record.size = bytes;
    }
    // Headers are set up only after resize, which may move the records: header.user and the queue
    // entries hold addresses that must be the final ones.
    for (BufferRecord& record : buffers) {
        checkRecord(*this, record);
        resetHeader(record);
        if (MmResult result = waveOutPrepareHeader(deviceHandle, &record.header); result != 0) {
            throw MultimediaException(result);
        }
    }
    for (BufferRecord& record : buffers) {
        freeQueue.push_back(&record.header);
        record.owner = this;
    }
    state = devicePrepared;
}

void WaveOutDevice::unprepareBuffers() {
    if (state <= deviceIdle) {
        throw MultimediaException(26);
    }
    std::lock_guard<std::mutex> lock(deviceLock);
    unprepareLocked(*this);
}

MmResult WaveOutDevice::restart() {
    if (state != devicePrepared && state != devicePaused && state != deviceReset) {
        throw MultimediaException(26);
    }
    const MmResult result = waveOutRestart(deviceHandle);
    if (result == mmNoError) {
        state = devicePlaying;
    }
    return result;
}

MmResult WaveOutDevice::pause() {
    if (state != devicePlaying) {
        throw MultimediaException(26);
    }
    const MmResult result = waveOutPause(deviceHandle);
    state = devicePaused;
    return result;
}

MmResult WaveOutDevice::reset() {
    if (state == deviceReset) {
        return mmNoError;
    }
    // From devicePlaying, pause leaves devicePaused behind whatever waveOutPause returned, and
    // that is the state the next check asks for.
    if (state == devicePlaying || state == deviceDraining) {
        pause();
    }
    if (state != devicePaused) {
        throw MultimediaException(26);
    }
    const MmResult result = waveOutReset(deviceHandle);
    state = deviceReset;
    return result;
}

MmResult WaveOutDevice::close() {
    if (state == deviceIdle || state == deviceClosed) {
        return mmNoError;
    }
    if (state == deviceOpened) {
        throw MultimediaException(26);
    }
    if (MmResult result = waveOutClose(deviceHandle); result != mmNoError) {
        return result;
    }
    // The handle must still be set here, because checkRecord throws 25 without one.
    unprepareBuffers();
    deviceHandle = nullptr;
    state = deviceClosed;
    return mmNoError;
}

void WaveOutDevice::forceClose() noexcept {
    if (!deviceHandle) {
        return;
    }
    // Every buffer must be back from the device before its memory may go.
    waveOutReset(deviceHandle);
    MmResult result = waveOutClose(deviceHandle);
    // Tries again every 10 ms while buffers are still out, up to 500 times, so the sleeps add up
    // to about five seconds at most.
    for (int attempt = 0; result == waveStillPlaying && attempt < 500; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = waveOutClose(deviceHandle);
    }
    if (result != mmNoError) {
        return;
    }
    // unprepareLocked can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        std::lock_guard<std::mutex> lock(deviceLock);
        unprepareLocked(*this);
    } catch (...) {
    }
    deviceHandle = nullptr;
    state = deviceClosed;
}

// A header from takeFreeBuffer counts as in use until onBufferDone returns it, also while it waits
// in writeQueue. With no buffers at all the answer is true.
bool WaveOutDevice::allBuffersFree() {
    std::lock_guard<std::mutex> lock(deviceLock);
    return buffers.size() == freeQueue.size();
}

WaveHeader* WaveOutDevice::takeFreeBuffer() {
    std::lock_guard<std::mutex> lock(deviceLock);
    if (freeQueue.empty()) {
        return nullptr;
    }
    WaveHeader* header = freeQueue.front();
    freeQueue.pop_front();
    return header;
}

void WaveOutDevice::writeBuffer(WaveHeader* header) {
    std::lock_guard<std::mutex> lock(deviceLock);
    // The new header goes behind those already waiting, so the order of writing is kept. Outside
    // devicePlaying it just waits; when waveOutWrite fails, the refused header stays at the front
    // and a later call made while playing tries it first.
    writeQueue.push_back(header);
    if (state != devicePlaying) {
        return;
    }
    while (!writeQueue.empty()) {
        if (waveOutWrite(deviceHandle, writeQueue.front()) != mmNoError) {
            break;
        }
        writeQueue.pop_front();
    }
}

MmResult WaveOutDevice::queryFormat(const WaveFormat& format, int32_t deviceIndex) {
    return waveOutQueryFormat(deviceIndex, format);
}

MmResult WaveOutDevice::getPosition(MediaTime& position) {
    return waveOutGetPosition(deviceHandle, position);
}

// Takes deviceLock itself, and the mutex is not recursive: code that holds the lock must not wait
// for a done message. reset and forceClose therefore call waveOutReset without it.
void WaveOutDevice::onBufferDone(WaveHeader* header) {
    std::lock_guard<std::mutex> lock(deviceLock);
    freeQueue.push_back(header);
}

// Nothing hangs on this message: open sets the state itself once openDevice has returned.
void WaveOutDevice::onOpen() {}

void WaveOutDevice::onClose() {}

} // namespace tonalyx
