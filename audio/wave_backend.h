// The seam between the wave output layer and the sound library underneath. The
// layer owns buffers, queues and callbacks; a backend only lists devices, checks
// formats and runs a stream that pulls its samples from a WaveStreamSource.
// PortAudio is the default backend; tests may install a scripted one.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_device.h"

namespace tonalyx {

// Supplies the samples of an open stream. render is called on the backend's audio
// thread and must not lock, allocate or block.
class WaveStreamSource {
public:
    virtual void render(uint8_t* output, uint32_t frames) noexcept = 0;

protected:
    ~WaveStreamSource() = default;
};

class WaveBackend {
public:
    virtual ~WaveBackend() = default;

    virtual int32_t deviceCount() = 0;
    // Name and channel count of a device; the layer adds the format flags.
    virtual MmResult describeDevice(int32_t index, WaveOutCaps& caps) = 0;
    virtual MmResult isFormatSupported(int32_t index, const WaveFormat& format) = 0;
    // Opens a stream in the stopped state; render calls begin with startStream.
    virtual MmResult openStream(int32_t index, const WaveFormat& format, WaveStreamSource* source,
                                void** stream) = 0;
    virtual MmResult startStream(void* stream) = 0;
    // Once it returns, render is no longer called until the next startStream.
    virtual MmResult stopStream(void* stream) = 0;
    virtual MmResult closeStream(void* stream) = 0;
    // Seconds between a sample leaving render and it being heard; a stream must keep
    // running this long after its last sample or the end of the sound is cut off.
    virtual double outputLatency(void*) { return 0.0; }
    // Why the sound library could not start, in words for the user; empty when it started.
    virtual std::string startupProblem() { return std::string(); }
    // Wording of one of the sound library's result codes; empty for codes not its own.
    virtual std::string errorText(int32_t) { return std::string(); }
};

} // namespace tonalyx
