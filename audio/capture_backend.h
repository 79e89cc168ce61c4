// The seam between the capture device (audio/wave_in) and the sound library underneath.
// A backend lists the input devices, checks formats and runs an input stream that hands
// every captured period to a CaptureSink. PortAudio is the default backend; tests may
// install a scripted one.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_device.h"

namespace tonalyx {

// What the capture layer knows of an input device.
struct InputDeviceCaps {
    std::string name;
    uint16_t channels = 0;    // at most 2 are used
    uint32_t defaultRate = 0; // the device's own rate, tried when 44100 Hz is refused
};

// Takes the samples of a running input stream. capture is called on the backend's audio
// thread and must not lock, allocate or block. input is null when the library had no
// samples for the period (it counts as silence).
class CaptureSink {
public:
    virtual void capture(const uint8_t* input, uint32_t frames) noexcept = 0;

protected:
    ~CaptureSink() = default;
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    virtual int32_t inputCount() = 0;
    virtual MmResult describeInput(int32_t index, InputDeviceCaps& caps) = 0;
    virtual MmResult isInputFormatSupported(int32_t index, const WaveFormat& format) = 0;
    // Opens a stream in the stopped state; capture calls begin with startInput.
    virtual MmResult openInput(int32_t index, const WaveFormat& format, CaptureSink* sink, void** stream) = 0;
    virtual MmResult startInput(void* stream) = 0;
    // Once it returns, capture is no longer called.
    virtual MmResult stopInput(void* stream) = 0;
    virtual MmResult closeInput(void* stream) = 0;
    // False once a started stream ended without being asked to (the device went away).
    virtual bool inputRunning(void* stream) = 0;
    // Seconds from a sound reaching the device to its samples reaching capture.
    virtual double inputLatency(void*) { return 0.0; }
    // Why the sound library could not start, in words for the user; empty when it started.
    virtual std::string startupProblem() { return std::string(); }
};

// The backend that new capture devices use; nullptr restores the PortAudio backend.
void setCaptureBackend(CaptureBackend* backend);
CaptureBackend* captureBackend();

} // namespace tonalyx
