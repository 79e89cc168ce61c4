// A deterministic backend of the capture device for tests: the test says which input
// devices there are and which calls fail, and delivers the "microphone's" samples
// itself (deliver), on its own thread, the way the audio thread would. Installed for
// the lifetime of the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/capture_backend.h"

using namespace tonalyx;

class ScriptedCapture final : public CaptureBackend {
public:
    ScriptedCapture() { setCaptureBackend(this); }
    ~ScriptedCapture() override { setCaptureBackend(nullptr); }

    std::vector<InputDeviceCaps> devices{InputDeviceCaps{"scripted input", 2, 48000}};
    MmResult openResult = mmNoError;
    // Rates openInput refuses with waveBadFormat.
    std::vector<uint32_t> refusedRates;
    std::atomic<bool> ended{false}; // the stream stopped by itself (the device went away)

    // Hands frames (interleaved PCM of the open format; null: no samples) to the running
    // stream in periods of periodFrames; false when no stream runs.
    bool deliver(const uint8_t* frames, uint32_t count, uint32_t periodFrames) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!sink || !running)
            return false;
        for (uint32_t at = 0; at < count; at += periodFrames) {
            const uint32_t n = std::min(periodFrames, count - at);
            sink->capture(frames ? frames + static_cast<size_t>(at) * frameBytes : nullptr, n);
        }
        return true;
    }

    WaveFormat openedFormat() {
        std::lock_guard<std::mutex> lock(mutex);
        return format;
    }
    int32_t openedIndex = -1;
    int32_t opens = 0;
    int32_t closes = 0;

    int32_t inputCount() override { return static_cast<int32_t>(devices.size()); }
    MmResult describeInput(int32_t index, InputDeviceCaps& caps) override {
        if (index < 0 || index >= inputCount())
            return mmBadDeviceId;
        caps = devices[static_cast<size_t>(index)];
        return mmNoError;
    }
    MmResult isInputFormatSupported(int32_t index, const WaveFormat&) override {
        return index >= 0 && index < inputCount() ? mmNoError : mmBadDeviceId;
    }
    MmResult openInput(int32_t index, const WaveFormat& wanted, CaptureSink* to, void** stream) override {
        if (index < 0 || index >= inputCount())
            return mmBadDeviceId;
        for (uint32_t rate : refusedRates)
            if (rate == wanted.samplesPerSec)
                return waveBadFormat;
        if (openResult != mmNoError)
            return openResult;
        std::lock_guard<std::mutex> lock(mutex);
        sink = to;
        format = wanted;
        frameBytes = static_cast<uint32_t>(wanted.channels) * wanted.bitsPerSample / 8;
        openedIndex = index;
        ++opens;
        *stream = this;
        return mmNoError;
    }
    MmResult startInput(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        return mmNoError;
    }
    MmResult stopInput(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        return mmNoError;
    }
    MmResult closeInput(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        sink = nullptr;
        ++closes;
        return mmNoError;
    }
    bool inputRunning(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        return running && !ended;
    }
    bool isRunning() {
        std::lock_guard<std::mutex> lock(mutex);
        return running;
    }

private:
    std::mutex mutex;
    CaptureSink* sink = nullptr;
    WaveFormat format{};
    uint32_t frameBytes = 4;
    bool running = false;
};
