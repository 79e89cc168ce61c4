// Buffered wave output device. A fixed set of equally sized buffers circulates
// between a free queue and the sound device: the caller takes a free buffer, fills
// and writes it; the device plays it and hands it back through waveOutCallback.
// Each operation is allowed only in certain states (see the state constants).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/wave_format.h"
#include "core/wave_header.h"
#include "core/wave_out_caps.h"

namespace tonalyx {

// Result of a device-layer call: 0 on success, else one of the codes below or an
// error code of the sound library underneath (negative), worded by waveOutErrorText.
using MmResult = int32_t;

inline constexpr MmResult mmNoError = 0;
inline constexpr MmResult mmError = 1;
inline constexpr MmResult mmBadDeviceId = 2;
inline constexpr MmResult mmNotEnabled = 3;
inline constexpr MmResult mmAllocated = 4;
inline constexpr MmResult mmInvalidHandle = 5;
inline constexpr MmResult mmNoDriver = 6;
inline constexpr MmResult mmNoMemory = 7;
inline constexpr MmResult mmNotSupported = 8;
inline constexpr MmResult mmInvalidFlag = 10;
inline constexpr MmResult mmInvalidParameter = 11;
inline constexpr MmResult waveBadFormat = 32;
inline constexpr MmResult waveStillPlaying = 33;
inline constexpr MmResult waveUnprepared = 34;
// The sound server did not answer a call in time (it died or froze); the sound library
// is left alone from then on.
inline constexpr MmResult waveServerNotAnswering = 64;

// Messages given to waveOutCallback.
inline constexpr uint32_t womOpen = 0x3BB;
inline constexpr uint32_t womClose = 0x3BC;
inline constexpr uint32_t womDone = 0x3BD;

// Device states.
inline constexpr int32_t deviceIdle = 0;
inline constexpr int32_t deviceOpened = 1;
inline constexpr int32_t devicePrepared = 2;
inline constexpr int32_t devicePlaying = 3;
inline constexpr int32_t deviceDraining = 4;
inline constexpr int32_t devicePaused = 5;
inline constexpr int32_t deviceReset = 6;
inline constexpr int32_t deviceClosed = 7;

class WaveDevice;

// One buffer: the header first, so that a header pointer is also a record pointer.
struct BufferRecord {
    WaveHeader header;
    void* memoryHandle = nullptr; // the allocated block
    uint8_t* memory = nullptr;    // where the samples go
    int32_t size = 0;
    WaveDevice* owner = nullptr;
};

// Opaque handle of an open device (see audio/wave_out.h).
struct WaveOut;
using WaveOutHandle = WaveOut*;

class WaveDevice {
public:
    WaveDevice();
    virtual ~WaveDevice();
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    virtual MmResult open(int32_t deviceIndex, const WaveFormat& format) = 0;
    virtual void prepareBuffers(int32_t count, int32_t size) = 0;
    virtual MmResult restart() = 0;
    virtual MmResult pause() = 0;
    virtual MmResult reset() = 0;
    virtual MmResult close() = 0;
    virtual bool allBuffersFree() = 0;
    virtual WaveHeader* takeFreeBuffer() = 0;
    virtual void writeBuffer(WaveHeader* header) = 0;
    virtual MmResult queryFormat(const WaveFormat& format, int32_t deviceIndex) = 0;
    virtual MmResult getPosition(MediaTime& position) = 0;
    virtual void unprepareBuffers() = 0;
    virtual void onBufferDone(WaveHeader* header) = 0;
    virtual void onOpen() = 0;
    virtual void onClose() = 0;

    std::deque<WaveHeader*> writeQueue;
    std::deque<WaveHeader*> freeQueue;
    std::vector<BufferRecord> buffers;
    std::mutex deviceLock;
    WaveFormat deviceFormat{};
    // Written by the playing thread; the callback thread reads it (draining).
    std::atomic<int32_t> state{deviceIdle};
};

class WaveOutDevice : public WaveDevice {
public:
    WaveOutDevice();
    ~WaveOutDevice() override;

    MmResult open(int32_t deviceIndex, const WaveFormat& format) override;
    void prepareBuffers(int32_t count, int32_t size) override;
    MmResult restart() override;
    MmResult pause() override;
    MmResult reset() override;
    MmResult close() override;
    bool allBuffersFree() override;
    WaveHeader* takeFreeBuffer() override;
    void writeBuffer(WaveHeader* header) override;
    MmResult queryFormat(const WaveFormat& format, int32_t deviceIndex) override;
    MmResult getPosition(MediaTime& position) override;
    void unprepareBuffers() override;
    void onBufferDone(WaveHeader* header) override;
    void onOpen() override;
    void onClose() override;

    WaveOutHandle deviceHandle = nullptr;
    float bufferMs = 0.0f;

protected:
    // Opens the device with deviceFormat (no state check); gives the layer's result.
    MmResult openDevice(int32_t deviceIndex);
    // Takes back every buffer and closes the device whatever the state; never throws.
    // For destructors and for a device that will not finish its buffers.
    void forceClose() noexcept;
};

// Given to the device layer when a device is opened; instance is the WaveDevice.
void waveOutCallback(WaveOutHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                     uintptr_t param2);

// One record per output device, index 0 to count - 1. Throws MultimediaException on failure.
void listOutputDevices(std::vector<WaveOutCaps>& devices);

// The PCM format of one standard capability flag; false for any other value.
bool formatForFlag(uint32_t flag, WaveFormat& format);

} // namespace tonalyx
