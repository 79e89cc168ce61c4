// The capture device of a live run: an input stream whose samples the sound library's
// audio thread copies into a fixed set of chunks. Full chunks travel to the reader
// through a single-producer ring and come back empty through a second one, so the
// audio thread never locks, allocates or waits; when the reader falls so far behind
// that no empty chunk is left, the newest samples are dropped and counted.
// One reader thread calls everything but the audio thread's capture.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/capture_backend.h"
#include "audio/spsc_ring.h"

namespace tonalyx {

class WaveIn final : public CaptureSink {
public:
    // About 23 ms at 44100 Hz per chunk, and some 6 seconds of them in all.
    static constexpr uint32_t chunkFrames = 1024;
    static constexpr std::size_t chunkCount = 256;

    WaveIn() = default;
    ~WaveIn();
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    // Opens input device index for the format (PCM, 16 or 24 bits); the stream stays
    // stopped until start. mmError when already open; the backend's result otherwise.
    MmResult open(int32_t index, const WaveFormat& format);
    MmResult start();
    // Stops and closes the stream; every chunk is back and the device can open again.
    MmResult close();
    bool isOpen() const { return stream != nullptr; }

    // The oldest full chunk (frames of the format), waiting at most waitMs for one; null
    // when none came. Give it back with release before asking for the next.
    const uint8_t* take(uint32_t waitMs);
    void release();
    // Full chunks waiting for the reader.
    std::size_t waiting() const;

    // False once the stream ended without close (the device or the server went away).
    bool running();
    // Frames the audio thread had no empty chunk for.
    uint64_t droppedFrames() const { return dropped.load(std::memory_order_relaxed); }
    double latency();
    uint32_t frameBytes() const { return bytesPerFrame; }

    void capture(const uint8_t* input, uint32_t frames) noexcept override;

private:
    struct Chunk {
        uint8_t* data = nullptr;
        uint32_t filled = 0; // frames
    };

    CaptureBackend* backend = nullptr;
    void* stream = nullptr;
    uint32_t bytesPerFrame = 0;
    std::vector<uint8_t> storage;
    std::vector<Chunk> chunks;
    SpscRing<Chunk*, chunkCount> empty; // reader -> audio thread
    SpscRing<Chunk*, chunkCount> full;  // audio thread -> reader
    std::atomic<std::size_t> fullCount{0};
    std::atomic<uint64_t> dropped{0};
    sem_t ready{};
    bool semaphoreMade = false;
    bool started = false;

    Chunk* filling = nullptr; // audio thread only (the reader's while stopped)
    Chunk* taken = nullptr;   // reader only
};

} // namespace tonalyx
