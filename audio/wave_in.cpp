// The capture device: chunks between the audio thread and the reader.
#include "audio/wave_in.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/portaudio_backend.h"

namespace tonalyx {

namespace {

// Moves recorded audio from the backend's audio thread to a reader through a fixed set of chunks
// that circulate between two rings. capture takes a chunk from the empty ring, fills it and pushes
// it onto the full ring; take hands it to the reader and release sends it back. The semaphore only
// wakes a waiting reader, while the rings decide who owns a chunk. open must succeed before start,
// and it resets both rings, so neither side may be using them then.
std::atomic<CaptureBackend*> installedBackend{nullptr};

} // namespace

// Takes effect at the next open, which keeps the pointer for the stream's later calls; null brings
// back the PortAudio backend.
void setCaptureBackend(CaptureBackend* backend) {
    installedBackend.store(backend);
}

CaptureBackend* captureBackend() {
    CaptureBackend* backend = installedBackend.load();
    return backend ? backend : &portAudioCaptureBackend();
}

WaveIn::~WaveIn() {
    close();
    if (semaphoreMade)
        sem_destroy(&ready);
}

MmResult WaveIn::open(int32_t index, const WaveFormat& format) {
    if (stream)
        return mmError;
    if ((format.bitsPerSample != 16 && format.bitsPerSample != 24) || format.channels == 0 ||
        format.samplesPerSec == 0)
        return waveBadFormat;
    bytesPerFrame = static_cast<uint32_t>(format.channels) * format.bitsPerSample / 8;
    // Reallocated only when the total size changes; the chunks point into storage, so they are
    // rebuilt with it.
    if (storage.size() != std::size_t{bytesPerFrame} * chunkFrames * chunkCount) {
        storage.assign(std::size_t{bytesPerFrame} * chunkFrames * chunkCount, 0);
        chunks.assign(chunkCount, Chunk{});
        for (std::size_t i = 0; i < chunkCount; ++i)
            chunks[i].data = storage.data() + i * bytesPerFrame * chunkFrames;
    }
    // Every chunk starts empty, on the audio thread's side.
    Chunk* left = nullptr;
    // Both rings are emptied first, or the pushes below would put the same chunk in circulation
    // twice.
    while (full.pop(left)) {
    }
    while (empty.pop(left)) {
    }
    for (Chunk& chunk : chunks) {
        chunk.filled = 0;
        empty.push(&chunk);
    }
    fullCount.store(0);
    dropped.store(0);
    filling = nullptr;
    taken = nullptr;
    if (!semaphoreMade) {
        sem_init(&ready, 0, 0);
        semaphoreMade = true;
    }
    // Posts left from an earlier recording would wake take with nothing to read.
    while (sem_trywait(&ready) == 0) {
    }

    backend = captureBackend();
    void* opened = nullptr;
    // On failure stream stays null, so open can be tried again and close does nothing.
    if (MmResult result = backend->openInput(index, format, this, &opened); result != mmNoError)
        return result;
    stream = opened;
    started = false;
    return mmNoError;
}

MmResult WaveIn::start() {
    if (!stream)
        return mmInvalidHandle;
    if (started)
        return mmNoError;
    const MmResult result = backend->startInput(stream);
    started = result == mmNoError;
    return result;
}

MmResult WaveIn::close() {
    if (!stream)
        return mmNoError;
    MmResult result = mmNoError;
    if (started) {
        result = backend->stopInput(stream);
        started = false;
    }
    // A server that stopped answering keeps the stream: the library is not called again,
    // and the stream's memory stays with it.
    if (result == waveServerNotAnswering) {
        stream = nullptr;
        return result;
    }
    // The stream is closed even if stopping failed; the first error is the one returned.
    if (MmResult closed = backend->closeInput(stream); result == mmNoError)
        result = closed;
    stream = nullptr;
    return result;
}

// Never waits for the reader. A partly filled chunk stays in filling for the next call, so take
// sees only full chunks.
void WaveIn::capture(const uint8_t* input, uint32_t frames) noexcept {
    uint32_t done = 0;
    bool handed = false;
    while (done < frames) {
        // With no empty chunk left, the rest of this block is lost and counted in frames: 256
        // frames with 100 stored adds 156 to dropped.
        if (!filling && !empty.pop(filling)) {
            filling = nullptr;
            dropped.fetch_add(frames - done, std::memory_order_relaxed);
            break;
        }
        const uint32_t count = std::min(frames - done, chunkFrames - filling->filled);
        uint8_t* to = filling->data + std::size_t{filling->filled} * bytesPerFrame;
        if (input)
            std::memcpy(to, input + std::size_t{done} * bytesPerFrame, std::size_t{count} * bytesPerFrame);
        else
            std::memset(to, 0, std::size_t{count} * bytesPerFrame);
        filling->filled += count;
        done += count;
        if (filling->filled == chunkFrames) {
            // Counted before it is handed over, so that the count never drops below zero.
            fullCount.fetch_add(1, std::memory_order_release);
            full.push(filling);
            filling = nullptr;
            handed = true;
        }
    }
    if (handed)
        sem_post(&ready);
}

// The returned data stays valid until the next take or release; null means the wait ran out.
const uint8_t* WaveIn::take(uint32_t waitMs) {
    if (taken)
        release();
    if (!semaphoreMade)
        return nullptr;
    for (;;) {
        if (full.pop(taken)) {
            fullCount.fetch_sub(1, std::memory_order_acq_rel);
            return taken->data;
        }
        taken = nullptr;
        // One post may stand for several chunks: wait only when the ring is empty.
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += waitMs / 1000;
        until.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
        // Keeps the nanoseconds below one second: 1500 ms from 10 s 700000000 ns gives 11 s
        // 1200000000 ns, carried to 12 s 200000000 ns.
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        int waited = 0;
        while ((waited = sem_clockwait(&ready, CLOCK_MONOTONIC, &until)) != 0 && errno == EINTR) {
        }
        // A last look after the timeout catches a chunk pushed since the first pop.
        if (waited != 0 && !full.pop(taken)) {
            taken = nullptr;
            return nullptr;
        }
        if (waited != 0) {
            fullCount.fetch_sub(1, std::memory_order_acq_rel);
            return taken->data;
        }
    }
}

void WaveIn::release() {
    if (!taken)
        return;
    // Cleared before the push, because the audio thread may start filling the chunk at once.
    taken->filled = 0;
    empty.push(taken);
    taken = nullptr;
}

std::size_t WaveIn::waiting() const {
    return fullCount.load(std::memory_order_acquire);
}

bool WaveIn::running() {
    return stream && started && backend->inputRunning(stream);
}

double WaveIn::latency() {
    return stream ? backend->inputLatency(stream) : 0.0;
}

} // namespace tonalyx
