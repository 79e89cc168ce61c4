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

#include "audio/wave_format.h"

// Result of a device-layer call: 0 on success, else one of the codes below or an
// error code of the sound library underneath (negative), worded by waveOutErrorText.
using MMRESULT = int32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Messages given to waveOutCallback.
inline constexpr uint32_t MM_WOM_OPEN = 0x3BB;
inline constexpr uint32_t MM_WOM_CLOSE = 0x3BC;
inline constexpr uint32_t MM_WOM_DONE = 0x3BD;

// Header flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

// The twelve standard format capability flags (rate, channels, bits).
inline constexpr uint32_t WAVE_FORMAT_1M08 = 0x0001;
inline constexpr uint32_t WAVE_FORMAT_1S08 = 0x0002;
inline constexpr uint32_t WAVE_FORMAT_1M16 = 0x0004;
inline constexpr uint32_t WAVE_FORMAT_1S16 = 0x0008;
inline constexpr uint32_t WAVE_FORMAT_2M08 = 0x0010;
inline constexpr uint32_t WAVE_FORMAT_2S08 = 0x0020;
inline constexpr uint32_t WAVE_FORMAT_2M16 = 0x0040;
inline constexpr uint32_t WAVE_FORMAT_2S16 = 0x0080;
inline constexpr uint32_t WAVE_FORMAT_4M08 = 0x0100;
inline constexpr uint32_t WAVE_FORMAT_4S08 = 0x0200;
inline constexpr uint32_t WAVE_FORMAT_4M16 = 0x0400;
inline constexpr uint32_t WAVE_FORMAT_4S16 = 0x0800;

// Device states.
inline constexpr int32_t DEVICE_IDLE = 0;
inline constexpr int32_t DEVICE_OPENED = 1;
inline constexpr int32_t DEVICE_PREPARED = 2;
inline constexpr int32_t DEVICE_PLAYING = 3;
inline constexpr int32_t DEVICE_DRAINING = 4;
inline constexpr int32_t DEVICE_PAUSED = 5;
inline constexpr int32_t DEVICE_RESET = 6;
inline constexpr int32_t DEVICE_CLOSED = 7;

struct WAVEHDR {
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// Capabilities of one output device. szPname is UTF-8.
struct WAVEOUTCAPS {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    std::string szPname;
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    uint16_t wReserved1 = 0;
    uint32_t dwSupport = 0;
};

class WAVEDEVICE;

// One buffer: the header first, so that a header pointer is also a record pointer.
struct BufferRecord {
    WAVEHDR header;
    void* memoryHandle = nullptr; // the allocated block
    uint8_t* memory = nullptr;    // where the samples go
    int32_t size = 0;
    WAVEDEVICE* owner = nullptr;
};

// Opaque handle of an open device (see audio/wave_out.h).
struct WaveOut;
using HWAVEOUT = WaveOut*;

class WAVEDEVICE {
public:
    WAVEDEVICE();
    virtual ~WAVEDEVICE();
    WAVEDEVICE(const WAVEDEVICE&) = delete;
    WAVEDEVICE& operator=(const WAVEDEVICE&) = delete;

    virtual MMRESULT open(int32_t deviceIndex, const WAVEFORMATEX& format) = 0;
    virtual void prepareBuffers(int32_t count, int32_t size) = 0;
    virtual MMRESULT restart() = 0;
    virtual MMRESULT pause() = 0;
    virtual MMRESULT reset() = 0;
    virtual MMRESULT close() = 0;
    virtual bool allBuffersFree() = 0;
    virtual WAVEHDR* takeFreeBuffer() = 0;
    virtual void writeBuffer(WAVEHDR* header) = 0;
    virtual MMRESULT queryFormat(const WAVEFORMATEX& format, int32_t deviceIndex) = 0;
    virtual MMRESULT getPosition(MMTIME& position) = 0;
    virtual void unprepareBuffers() = 0;
    virtual void onBufferDone(WAVEHDR* header) = 0;
    virtual void onOpen() = 0;
    virtual void onClose() = 0;

    std::deque<WAVEHDR*> writeQueue;
    std::deque<WAVEHDR*> freeQueue;
    std::vector<BufferRecord> buffers;
    std::mutex deviceLock;
    WAVEFORMATEX deviceFormat{};
    // Written by the playing thread; the callback thread reads it (draining).
    std::atomic<int32_t> state{DEVICE_IDLE};
};

class WAVEOUTDEVICE : public WAVEDEVICE {
public:
    WAVEOUTDEVICE();
    ~WAVEOUTDEVICE() override;

    MMRESULT open(int32_t deviceIndex, const WAVEFORMATEX& format) override;
    void prepareBuffers(int32_t count, int32_t size) override;
    MMRESULT restart() override;
    MMRESULT pause() override;
    MMRESULT reset() override;
    MMRESULT close() override;
    bool allBuffersFree() override;
    WAVEHDR* takeFreeBuffer() override;
    void writeBuffer(WAVEHDR* header) override;
    MMRESULT queryFormat(const WAVEFORMATEX& format, int32_t deviceIndex) override;
    MMRESULT getPosition(MMTIME& position) override;
    void unprepareBuffers() override;
    void onBufferDone(WAVEHDR* header) override;
    void onOpen() override;
    void onClose() override;

    HWAVEOUT hwaveout = nullptr;
    float bufferMs = 0.0f;

protected:
    // Opens the device with deviceFormat (no state check); gives the layer's result.
    MMRESULT openDevice(int32_t deviceIndex);
    // Takes back every buffer and closes the device whatever the state; never throws.
    // For destructors and for a device that will not finish its buffers.
    void forceClose() noexcept;
};

// Given to the device layer when a device is opened; instance is the WAVEDEVICE.
void waveOutCallback(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                     uintptr_t param2);

// One record per output device, index 0 to count - 1. Throws MMException on failure.
void listOutputDevices(std::vector<WAVEOUTCAPS>& devices);

// The PCM format of one standard capability flag; false for any other value.
bool formatForFlag(uint32_t flag, WAVEFORMATEX& format);
