// The wave output layer over a WaveBackend (see wave_out.h for the rules).
#include "audio/wave_out.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "audio/portaudio_backend.h"
#include "audio/spsc_ring.h"
#include "audio/wave_backend.h"
#include "core/errors.h"

namespace tonalyx {

namespace {

// More headers than this cannot be in the device at once; a write beyond is refused.
constexpr int32_t maxHeadersInDevice = 1024;
// How long a reset waits for the done messages of the headers it took back.
constexpr auto resetDeliveryLimit = std::chrono::seconds(5);

// Silence played after the output latency before a stream stops, and how much longer
// than that a close waits at most.
constexpr double drainMarginSeconds = 0.06;
constexpr double drainGraceSeconds = 0.5;

// Null stands for the PortAudio backend. Each open device keeps the pointer it was opened with, so
// changing this affects later opens and queries, not devices already open.
std::atomic<WaveBackend*> installedBackend{nullptr};

// Negative codes go to the PortAudio backend even while another backend is installed. Zero or a
// positive code outside the switch gives an empty string, so a caller has to supply its own text
// for that case.
std::string layerErrorText(int32_t code) {
    switch (code) {
    case mmError:
        return "unspecified error";
    case mmBadDeviceId:
        return "device ID out of range";
    case mmNotEnabled:
        return "driver failed enable";
    case mmAllocated:
        return "device already allocated";
    case mmInvalidHandle:
        return "device handle is invalid";
    case mmNoDriver:
        return "no device driver present";
    case mmNoMemory:
        return "memory allocation error";
    case mmNotSupported:
        return "function isn't supported";
    case mmInvalidFlag:
        return "invalid flag passed";
    case mmInvalidParameter:
        return "invalid parameter passed";
    case waveBadFormat:
        return "unsupported wave format";
    case waveStillPlaying:
        return "still something playing";
    case waveUnprepared:
        return "header not prepared";
    case waveServerNotAnswering:
        return "the sound server stopped answering";
    default:
        break;
    }
    // The sound library's own codes (negative) are worded by the library.
    return code < 0 ? portAudioBackend().errorText(code) : std::string();
}

// MultimediaException words the codes of the audio layer through this provider.
const bool providerRegistered = (setPlatformErrorTextProvider(&layerErrorText), true);

} // namespace

// One open device, shared by three threads. The caller pushes into toDevice, the audio thread
// moves headers from there to fromDevice, and the notifier pops them and runs the callback. Each
// ring allows one producer and one consumer, so the caller may take over the audio thread's side
// only while the stream is stopped.
struct WaveOut final : WaveStreamSource {
    WaveBackend* backend = nullptr;
    void* stream = nullptr;
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    // Bytes per frame; it stays at least 1 because render divides by it.
    uint32_t frameBytes = 1;
    uint8_t silence = 0;
    uint32_t sampleRate = 0;

    // waveOutWrite admits at most maxHeadersInDevice headers, counted until their done callback
    // has returned, so neither ring is asked to hold more than its size and the pushes go
    // unchecked.
    SpscRing<WaveHeader*, maxHeadersInDevice> toDevice;
    SpscRing<WaveHeader*, maxHeadersInDevice> fromDevice;
    std::atomic<int32_t> playing{0}; // written and not yet reported done
    // The stream keeps running while this is set. render leaves current and offset alone and
    // outputs silence, so a restart goes on in the middle of a header.
    std::atomic<bool> paused{false};
    // Counts frames copied from headers, not silence, so the position stands still during a pause
    // or an underrun. waveOutReset sets it back to 0.
    std::atomic<uint64_t> framesPlayed{0};
    // Silent frames rendered since the last sample of a header; ~0 before any sample.
    std::atomic<uint64_t> silentSinceSound{~uint64_t{0}};
    bool streamRunning = false; // caller's thread only

    // Audio thread only (or the caller's thread while the stream is stopped).
    WaveHeader* current = nullptr;
    // Bytes of current already copied out.
    uint32_t offset = 0;

    // A post means "look at fromDevice", not "one header is done": the notifier empties the ring
    // at each wake-up, so one post may cover several headers or none.
    sem_t wake{};
    std::atomic<bool> closing{false};
    std::thread notifier;

    // Fills one output buffer from as many headers as it takes. With 4-byte frames, a request for
    // 1024 frames is 4096 bytes: a header of 3000 bytes is used up and returned, and the next one
    // supplies 1096 bytes and stays current with offset 1096. It runs on the audio thread, so it
    // must not lock, allocate or wait.
    void render(uint8_t* output, uint32_t frames) noexcept override {
        const std::size_t total = static_cast<std::size_t>(frames) * frameBytes;
        std::size_t filled = 0;
        if (!paused.load(std::memory_order_acquire)) {
            bool finished = false;
            while (filled < total) {
                if (!current) {
                    // With no header queued, the rest of the buffer becomes silence.
                    if (!toDevice.pop(current)) {
                        break;
                    }
                    offset = 0;
                }
                const std::size_t count =
                    std::min<std::size_t>(total - filled, current->bufferLength - offset);
                std::memcpy(output + filled, current->data + offset, count);
                filled += count;
                offset += static_cast<uint32_t>(count);
                if (offset >= current->bufferLength) {
                    fromDevice.push(current);
                    current = nullptr;
                    finished = true;
                }
            }
            framesPlayed.fetch_add(filled / frameBytes, std::memory_order_relaxed);
            if (filled > 0) {
                // Only the silence behind the last sample counts. If 3000 of 4096 bytes were
                // filled at 4 bytes a frame, this stores 274 frames.
                silentSinceSound.store((total - filled) / frameBytes, std::memory_order_relaxed);
            }
            // Posted once, after all pushes of this call, because the notifier drains the whole
            // ring when it wakes.
            if (finished) {
                sem_post(&wake);
            }
        }
        // Also covers the paused case, where filled is still 0 and the whole buffer is silenced.
        std::memset(output + filled, silence, total - filled);
        if (filled == 0) {
            const uint64_t silent = silentSinceSound.load(std::memory_order_relaxed);
            // The "no sample yet" mark must not be added to: ~0 plus 1024 would wrap to 1023 and
            // look like a short silence after sound.
            if (silent != ~uint64_t{0}) {
                silentSinceSound.store(silent + frames, std::memory_order_relaxed);
            }
        }
    }

    // Lets the last samples travel through the sound system before the stream stops:
    // stopping throws away whatever is still buffered below the callback.
    void letSoundEnd() {
        const double latency = backend->outputLatency(stream);
        // There is nothing to wait for when the latency is unknown or no sample has been rendered
        // since the open or the last reset.
        if (latency <= 0.0 || sampleRate == 0 || silentSinceSound.load() == ~uint64_t{0}) {
            return;
        }
        // At 44100 Hz and a latency of 0.1 s this asks for about 7056 silent frames, which is 0.16
        // s. render must keep running meanwhile, since it alone advances the count.
        const auto needed = static_cast<uint64_t>((latency + drainMarginSeconds) * sampleRate);
        // The time limit ends the wait when the stream no longer calls render and the count stands
        // still.
        const auto limit = std::chrono::steady_clock::now() +
                           std::chrono::duration<double>(latency + drainMarginSeconds + drainGraceSeconds);
        while (silentSinceSound.load() < needed && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Runs on the notifier thread. The flags change before the callback, so the callback may
    // unprepare the header or write it again; for the same reason the header is not touched
    // afterwards. playing drops only once the callback has returned, so a close attempted from
    // inside a done callback gets waveStillPlaying.
    void deliverFinished() {
        WaveHeader* header = nullptr;
        while (fromDevice.pop(header)) {
            header->flags = (header->flags & ~headerInQueue) | headerDone;
            callback(this, womDone, instance, reinterpret_cast<uintptr_t>(header), 0);
            playing.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    // All callbacks of a device come from this one thread, so they never overlap. womOpen comes
    // first, possibly after waveOutOpen has already returned, and womClose comes last.
    void notify() {
        callback(this, womOpen, instance, 0, 0);
        for (;;) {
            // sem_wait also returns with an error when a signal interrupts it; the loop then waits
            // again.
            while (sem_wait(&wake) != 0) {
            }
            deliverFinished();
            if (closing.load(std::memory_order_acquire)) {
                break;
            }
        }
        callback(this, womClose, instance, 0, 0);
    }

    // With the stream stopped, every header still in the device goes back.
    void takeBackAll() {
        // The current header is older than those still queued, so it goes first and the done
        // messages keep the order of writing. A header played only in part is reported done like
        // the others.
        if (current) {
            fromDevice.push(current);
            current = nullptr;
        }
        WaveHeader* header = nullptr;
        while (toDevice.pop(header)) {
            fromDevice.push(header);
        }
        sem_post(&wake);
    }
};

namespace {

bool validHeader(const WaveHeader* header) {
    return header && header->data && header->bufferLength > 0;
}

} // namespace

// The backend is not owned here and must outlive every device opened on it, because the device
// calls it until its close.
void setWaveOutBackend(WaveBackend* backend) {
    installedBackend.store(backend);
}

WaveBackend* waveOutBackend() {
    (void)providerRegistered;
    WaveBackend* backend = installedBackend.load();
    return backend ? backend : &portAudioBackend();
}

int32_t waveOutGetNumDevs() {
    return waveOutBackend()->deviceCount();
}

// The formats mask is built here by probing, replacing whatever describeDevice put there. The loop
// shifts a single bit from waveFormat1M08 up to waveFormat4S16, and formats with more channels
// than the device has are skipped without asking the backend.
MmResult waveOutGetDevCaps(int32_t index, WaveOutCaps& caps) {
    WaveBackend* backend = waveOutBackend();
    caps = WaveOutCaps{};
    if (MmResult result = backend->describeDevice(index, caps); result != mmNoError) {
        return result;
    }
    caps.formats = 0;
    for (uint32_t flag = waveFormat1M08; flag <= waveFormat4S16; flag <<= 1) {
        WaveFormat format;
        formatForFlag(flag, format);
        if (format.channels <= caps.channels && backend->isFormatSupported(index, format) == 0) {
            caps.formats |= flag;
        }
    }
    return mmNoError;
}

MmResult waveOutQueryFormat(int32_t index, const WaveFormat& format) {
    WaveBackend* backend = waveOutBackend();
    if (index < 0 || index >= backend->deviceCount()) {
        return mmBadDeviceId;
    }
    return backend->isFormatSupported(index, format);
}

MmResult waveOutOpen(WaveOutHandle* device, int32_t index, const WaveFormat& format, WaveOutProc callback,
                     uintptr_t instance) {
    if (!device || !callback) {
        return mmInvalidParameter;
    }
    *device = nullptr;
    WaveBackend* backend = waveOutBackend();
    if (index < 0 || index >= backend->deviceCount()) {
        return mmBadDeviceId;
    }
    auto* wave = new (std::nothrow) WaveOut;
    if (!wave) {
        return mmNoMemory;
    }
    wave->backend = backend;
    wave->callback = callback;
    wave->instance = instance;
    uint32_t frameBytes = format.blockAlign;
    // Without a block alignment the size follows from the format: 2 channels of 16 bits give 4
    // bytes.
    if (frameBytes == 0) {
        frameBytes = static_cast<uint32_t>(format.channels) * format.bitsPerSample / 8;
    }
    wave->frameBytes = frameBytes ? frameBytes : 1;
    // 8-bit PCM is unsigned, so its zero level is 0x80; wider samples are signed and rest at 0.
    wave->silence = format.bitsPerSample == 8 ? 0x80 : 0;
    wave->sampleRate = format.samplesPerSec;
    if (MmResult result = backend->openStream(index, format, wave, &wave->stream); result != 0) {
        delete wave;
        return result;
    }
    // The semaphore has to exist before the stream starts, because render posts it. The failure
    // path below undoes the steps taken so far, and the caller's handle stays null.
    sem_init(&wave->wake, 0, 0);
    if (MmResult result = backend->startStream(wave->stream); result != 0) {
        backend->closeStream(wave->stream);
        sem_destroy(&wave->wake);
        delete wave;
        return result;
    }
    wave->streamRunning = true;
    // Nothing has been written yet, so the notifier cannot miss a finished header.
    wave->notifier = std::thread([wave] { wave->notify(); });
    *device = wave;
    return mmNoError;
}

// Preparing only sets a flag, which waveOutWrite insists on; preparing a header twice does no
// harm.
MmResult waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header) {
    if (!device) {
        return mmInvalidHandle;
    }
    if (!validHeader(header)) {
        return mmInvalidParameter;
    }
    header->flags |= headerPrepared;
    return mmNoError;
}

MmResult waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header) {
    if (!header) {
        return mmInvalidParameter;
    }
    // A header that is not prepared needs nothing, even from a device already closed.
    if (!(header->flags & headerPrepared)) {
        return mmNoError;
    }
    if (!device) {
        return mmInvalidHandle;
    }
    // The flag is set from the write until just before the done callback, so a header can be
    // unprepared inside that callback.
    if (header->flags & headerInQueue) {
        return waveStillPlaying;
    }
    header->flags &= ~headerPrepared;
    return mmNoError;
}

MmResult waveOutWrite(WaveOutHandle device, WaveHeader* header) {
    if (!device) {
        return mmInvalidHandle;
    }
    if (!validHeader(header)) {
        return mmInvalidParameter;
    }
    if (!(header->flags & headerPrepared)) {
        return waveUnprepared;
    }
    if (header->flags & headerInQueue) {
        return waveStillPlaying;
    }
    if (device->playing.load() >= maxHeadersInDevice) {
        return mmNoMemory;
    }
    // Flags and count must be updated before the push. From then on the audio thread may finish
    // the header and the notifier may change its flags and lower playing, which would otherwise
    // happen before the increment.
    header->flags = (header->flags & ~headerDone) | headerInQueue;
    device->playing.fetch_add(1, std::memory_order_acq_rel);
    device->toDevice.push(header);
    return mmNoError;
}

MmResult waveOutPause(WaveOutHandle device) {
    if (!device) {
        return mmInvalidHandle;
    }
    device->paused.store(true, std::memory_order_release);
    return mmNoError;
}

MmResult waveOutRestart(WaveOutHandle device) {
    if (!device) {
        return mmInvalidHandle;
    }
    device->paused.store(false, std::memory_order_release);
    // The stream is stopped here only if a reset could not start it again; this call then retries
    // the start.
    if (!device->streamRunning) {
        if (MmResult result = device->backend->startStream(device->stream); result != 0) {
            return result;
        }
        device->streamRunning = true;
    }
    return mmNoError;
}

// Pausing survives a reset, since paused is not cleared. Do not call this from the device's
// callback: the notifier would be waiting for itself until the time limit runs out.
MmResult waveOutReset(WaveOutHandle device) {
    if (!device) {
        return mmInvalidHandle;
    }
    const bool wasRunning = device->streamRunning;
    MmResult result = mmNoError;
    // render uses current and both rings, so the stream has to stop before takeBackAll touches
    // them.
    if (wasRunning) {
        result = device->backend->stopStream(device->stream);
        device->streamRunning = false;
    }
    device->takeBackAll();
    device->framesPlayed.store(0);
    device->silentSinceSound.store(~uint64_t{0});
    const auto limit = std::chrono::steady_clock::now() + resetDeliveryLimit;
    while (device->playing.load() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (wasRunning) {
        if (MmResult started = device->backend->startStream(device->stream); started == 0) {
            device->streamRunning = true;
        } else if (result == 0) {
            result = started;
        }
    }
    return result;
}

MmResult waveOutClose(WaveOutHandle device) {
    if (!device) {
        return mmInvalidHandle;
    }
    // Refused before anything has changed, so the caller can simply try again, as
    // WAVEPLAYER::finishPlayback does.
    if (device->playing.load() > 0) {
        return waveStillPlaying;
    }
    if (device->streamRunning) {
        device->letSoundEnd();
        device->backend->stopStream(device->stream);
        device->streamRunning = false;
    }
    // On failure the handle, the notifier and the semaphore stay alive, and the close can be
    // repeated.
    if (MmResult result = device->backend->closeStream(device->stream); result != 0) {
        return result;
    }
    // closing is set before the post so that the woken notifier sees it. The join must come before
    // the semaphore and the device are destroyed, as the notifier uses both; it also means that
    // womClose has been delivered when this function returns.
    device->closing.store(true, std::memory_order_release);
    sem_post(&device->wake);
    device->notifier.join();
    sem_destroy(&device->wake);
    delete device;
    return mmNoError;
}

// The caller chooses the unit in position.type; a unit that cannot be served is answered in bytes
// and the type changed to say so. Results are cut to 32 bits, so a sample position at 44100 Hz
// wraps after about 27 hours.
MmResult waveOutGetPosition(WaveOutHandle device, MediaTime& position) {
    if (!device) {
        return mmInvalidHandle;
    }
    const uint64_t frames = device->framesPlayed.load(std::memory_order_relaxed);
    switch (position.type) {
    case timeSamples:
        position.u.sample = static_cast<uint32_t>(frames);
        break;
    case timeMs:
        if (device->sampleRate > 0) {
            // Multiplying first, in 64 bits, keeps the fraction of a second: 66150 frames at 44100
            // Hz give 1500 ms.
            position.u.ms = static_cast<uint32_t>(frames * 1000 / device->sampleRate);
            break;
        }
        position.type = timeBytes;
        position.u.cb = static_cast<uint32_t>(frames * device->frameBytes);
        break;
    default:
        position.type = timeBytes;
        position.u.cb = static_cast<uint32_t>(frames * device->frameBytes);
        break;
    }
    return mmNoError;
}

double waveOutLatency(WaveOutHandle device) {
    return device ? device->backend->outputLatency(device->stream) : 0.0;
}

std::string waveOutStartupProblem() {
    WaveBackend* backend = waveOutBackend();
    return backend ? backend->startupProblem() : std::string();
}

std::string waveOutErrorText(MmResult code) {
    return layerErrorText(code);
}

} // namespace tonalyx
