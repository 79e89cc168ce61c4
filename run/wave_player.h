// The output device of a play run: a wave output device with a fixed set of block
// buffers and two semaphores, one counting the buffers free to fill (so reading and
// analysis stay at most bufferCount blocks ahead of what is heard) and one signalled
// when the device has drained after the last block. The device's threads call
// onBufferDone and onClose; the play thread does everything else.
#pragma once

#include <cstdint>

#include "audio/wave_device.h"
#include "core/wave_format.h"
#include "platform/sync_holders.h"

namespace tonalyx {

class WavePlayer : public WaveOutDevice {
public:
    WavePlayer() = default;
    ~WavePlayer() override;

    // Opens the device for the format and prepares bufferCount buffers of blockBytes; false
    // for more than 2 channels; MultimediaException on device failures.
    bool openForPlayback(int32_t deviceIndex, const WaveFormat& format, int32_t blockBytes,
                         int32_t bufferCount);
    // Lets the queued buffers play out, then closes the device. A device that stalled is
    // not waited for: it is reset and closed at once. waveServerNotAnswering when the sound
    // server did not answer the close; mmNoError otherwise.
    MmResult finishPlayback();
    // The device stopped taking buffers: the sound server is taken to be gone.
    void markStalled() { stalled = true; }
    void onBufferDone(WaveHeader* header) override;
    void onClose() override;

    CountingSemaphore freeBuffers;
    CountingSemaphore playDone;
    int32_t blockBytes = 0;
    int32_t bufferCount = 0;

private:
    bool stalled = false;
};

} // namespace tonalyx
