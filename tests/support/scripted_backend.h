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

using namespace tonalyx;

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
    MmResult openResult = mmNoError;
    std::atomic<MmResult> closeResult{mmNoError};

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
    WaveFormat openedFormat() {
        std::lock_guard<std::mutex> lock(mutex);
        return format;
    }

    int32_t deviceCount() override { return static_cast<int32_t>(devices.size()); }

    MmResult describeDevice(int32_t index, WaveOutCaps& caps) override {
        if (index < 0 || index >= deviceCount()) {
            return mmBadDeviceId;
        }
        caps.name = devices[static_cast<size_t>(index)].name;
        caps.channels = devices[static_cast<size_t>(index)].channels;
        return mmNoError;
    }

    MmResult isFormatSupported(int32_t index, const WaveFormat& query) override {
        if (index < 0 || index >= deviceCount()) {
            return mmBadDeviceId;
        }
        const Device& device = devices[static_cast<size_t>(index)];
        for (uint32_t flag = 1; flag <= 0x0800; flag <<= 1) {
            WaveFormat standard;
            formatForFlag(flag, standard);
            if (standard.samplesPerSec == query.samplesPerSec && standard.channels == query.channels &&
                standard.bitsPerSample == query.bitsPerSample) {
                return (device.formats & flag) ? mmNoError : waveBadFormat;
            }
        }
        return query.channels <= device.channels ? mmNoError : waveBadFormat;
    }

    MmResult openStream(int32_t, const WaveFormat& opened, WaveStreamSource* stream, void** handle) override {
        if (openResult != mmNoError) {
            return openResult;
        }
        std::lock_guard<std::mutex> lock(mutex);
        source = stream;
        format = opened;
        frameBytes = opened.blockAlign ? opened.blockAlign : 1;
        *handle = this;
        return mmNoError;
    }
    MmResult startStream(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        return mmNoError;
    }
    MmResult stopStream(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        return mmNoError;
    }
    MmResult closeStream(void*) override {
        if (MmResult result = closeResult.load(); result != mmNoError) {
            return result;
        }
        std::lock_guard<std::mutex> lock(mutex);
        source = nullptr;
        running = false;
        return mmNoError;
    }

private:
    std::mutex mutex;
    WaveStreamSource* source = nullptr;
    bool running = false;
    WaveFormat format{};
    uint32_t frameBytes = 1;
    std::vector<uint8_t> played;
    std::atomic<bool> pumping{false};
    std::thread pumper;
};
