// A deterministic backend of the wave output layer for tests: the test decides when
// the "sound card" consumes samples (pump), what it offers and which calls fail, and
// sees every byte that was played. Installed for the lifetime of the object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_backend.h"
#include "audio/wave_device.h"
#include "audio/wave_out.h"

class ScriptedBackend final : public WaveBackend {
public:
    struct Device {
        std::string name;
        uint16_t channels = 2;
        uint32_t formats = 0x0FFF; // standard flags it offers
    };

    ScriptedBackend() { setWaveOutBackend(this); }
    ~ScriptedBackend() override {
        stopAutoPump();
        setWaveOutBackend(nullptr);
    }

    std::vector<Device> devices{Device{"scripted output", 2, 0x0FFF}};
    MMRESULT openResult = MMSYSERR_NOERROR;
    std::atomic<MMRESULT> closeResult{MMSYSERR_NOERROR};

    // Plays frames through the open stream the way the audio thread would; gives the
    // number of bytes that came out (0 when no stream runs).
    size_t pump(uint32_t frames) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!source || !running) {
            return 0;
        }
        std::vector<uint8_t> chunk(static_cast<size_t>(frames) * frameBytes);
        source->render(chunk.data(), frames);
        played.insert(played.end(), chunk.begin(), chunk.end());
        return chunk.size();
    }

    // A sound card on its own thread: every tick it plays framesPerTick frames.
    void startAutoPump(uint32_t framesPerTick, std::chrono::microseconds tick) {
        stopAutoPump();
        pumping = true;
        pumper = std::thread([this, framesPerTick, tick] {
            while (pumping) {
                pump(framesPerTick);
                std::this_thread::sleep_for(tick);
            }
        });
    }
    void stopAutoPump() {
        pumping = false;
        if (pumper.joinable()) {
            pumper.join();
        }
    }

    // Everything played so far, silence included.
    std::vector<uint8_t> playedBytes() {
        std::lock_guard<std::mutex> lock(mutex);
        return played;
    }
    bool streamOpen() {
        std::lock_guard<std::mutex> lock(mutex);
        return source != nullptr;
    }
    WAVEFORMATEX openedFormat() {
        std::lock_guard<std::mutex> lock(mutex);
        return format;
    }

    int32_t deviceCount() override { return static_cast<int32_t>(devices.size()); }

    MMRESULT describeDevice(int32_t index, WAVEOUTCAPS& caps) override {
        if (index < 0 || index >= deviceCount()) {
            return MMSYSERR_BADDEVICEID;
        }
        caps.szPname = devices[static_cast<size_t>(index)].name;
        caps.wChannels = devices[static_cast<size_t>(index)].channels;
        return MMSYSERR_NOERROR;
    }

    MMRESULT isFormatSupported(int32_t index, const WAVEFORMATEX& query) override {
        if (index < 0 || index >= deviceCount()) {
            return MMSYSERR_BADDEVICEID;
        }
        const Device& device = devices[static_cast<size_t>(index)];
        for (uint32_t flag = 1; flag <= 0x0800; flag <<= 1) {
            WAVEFORMATEX standard;
            formatForFlag(flag, standard);
            if (standard.nSamplesPerSec == query.nSamplesPerSec && standard.nChannels == query.nChannels &&
                standard.wBitsPerSample == query.wBitsPerSample) {
                return (device.formats & flag) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
            }
        }
        return query.nChannels <= device.channels ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }

    MMRESULT openStream(int32_t, const WAVEFORMATEX& opened, WaveStreamSource* stream,
                        void** handle) override {
        if (openResult != MMSYSERR_NOERROR) {
            return openResult;
        }
        std::lock_guard<std::mutex> lock(mutex);
        source = stream;
        format = opened;
        frameBytes = opened.nBlockAlign ? opened.nBlockAlign : 1;
        *handle = this;
        return MMSYSERR_NOERROR;
    }
    MMRESULT startStream(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT stopStream(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        return MMSYSERR_NOERROR;
    }
    MMRESULT closeStream(void*) override {
        if (MMRESULT result = closeResult.load(); result != MMSYSERR_NOERROR) {
            return result;
        }
        std::lock_guard<std::mutex> lock(mutex);
        source = nullptr;
        running = false;
        return MMSYSERR_NOERROR;
    }

private:
    std::mutex mutex;
    WaveStreamSource* source = nullptr;
    bool running = false;
    WAVEFORMATEX format{};
    uint32_t frameBytes = 1;
    std::vector<uint8_t> played;
    std::atomic<bool> pumping{false};
    std::thread pumper;
};
