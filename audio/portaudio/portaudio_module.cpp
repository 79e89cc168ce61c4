// The sound module: PortAudio under the wave output layer and the capture device. The library is initialised
// once per process, at the first use of a device. Loaded by audio/portaudio_backend at
// the first call of the layer that needs the sound library.
#include "audio/portaudio_backend.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <portaudio.h>

namespace tonalyx {

namespace {

// Streams ask for this much output latency at least: enough to ride out a busy
// machine, and few wake-ups of the audio thread.
constexpr double minimumLatencySeconds = 0.1;

// The longest a call that waits for the sound server may take before the server counts
// as gone (a dead or frozen server would otherwise hold the run for ever).
constexpr auto serverAnswerLimit = std::chrono::seconds(3);

// The library's start probes every device, and the sound server's client waits 30 s
// for each probe that a frozen server leaves unanswered: the start gets longer.
constexpr auto serverStartLimit = std::chrono::seconds(10);

// Set once a call into the library did not come back in time: the worker may still be
// inside the library, so nothing calls it again.
std::atomic<bool> serverGone{false};

// Runs call on a worker and waits for it at most limit. A call that does not come back
// is left to its worker, and the library is not called again.
template <typename Call> PaError boundedCall(Call call, std::chrono::seconds limit = serverAnswerLimit) {
    if (serverGone.load())
        return waveServerNotAnswering;
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        PaError result = paNoError;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread worker([outcome, call]() mutable {
        const PaError result = call();
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = result;
        outcome->finished = true;
        outcome->done.notify_all();
    });
    std::unique_lock<std::mutex> guard(outcome->lock);
    if (!outcome->done.wait_for(guard, limit, [&] { return outcome->finished; })) {
        serverGone.store(true);
        guard.unlock();
        worker.detach();
        return waveServerNotAnswering;
    }
    const PaError result = outcome->result;
    guard.unlock();
    worker.join();
    return result;
}

// ALSA reports every card it probes on standard error; PortAudio reports the same
// failures through its result codes, so the library's own printing is switched off.
extern "C" void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
        set(&quietAlsaErrors);
    }
}

// PortAudio's ALSA host aborts on an assertion (no text) when ALSA's configuration
// cannot be read or defines no devices: ask ALSA first and say what went wrong.
std::string alsaConfigurationProblem() {
    using Update = int (*)();
    using ErrorText = const char* (*)(int);
    using Search = int (*)(void*, const char*, void**);
    auto update = reinterpret_cast<Update>(dlsym(RTLD_DEFAULT, "snd_config_update"));
    auto errorText = reinterpret_cast<ErrorText>(dlsym(RTLD_DEFAULT, "snd_strerror"));
    auto search = reinterpret_cast<Search>(dlsym(RTLD_DEFAULT, "snd_config_search"));
    auto top = reinterpret_cast<void**>(dlsym(RTLD_DEFAULT, "snd_config"));
    if (!update || !search || !top)
        return std::string();
    std::string text = "the ALSA sound configuration cannot be read";
    if (const char* path = std::getenv("ALSA_CONFIG_PATH"))
        text += std::string(" (ALSA_CONFIG_PATH=") + path + ")";
    const int result = update();
    if (result < 0)
        return text + (errorText ? std::string(": ") + errorText(result) : std::string());
    void* devices = nullptr;
    if (*top == nullptr || search(*top, "pcm", &devices) < 0)
        return text + ": it defines no sound devices";
    return std::string();
}

class PortAudioSession {
public:
    PortAudioSession() {
        problem = alsaConfigurationProblem();
        if (!problem.empty())
            return;
        silenceAlsa();
        // The JACK client library prints its failed connection attempts while the
        // hosts are probed: that text is held back, and shown only when the start fails.
        const int savedError = dup(STDERR_FILENO);
        const int held = memfd_create("tonalyx-sound-start", MFD_CLOEXEC);
        if (savedError >= 0 && held >= 0) {
            dup2(held, STDERR_FILENO);
        }
        initResult = boundedCall([] { return Pa_Initialize(); }, serverStartLimit);
        if (savedError >= 0 && held >= 0) {
            dup2(savedError, STDERR_FILENO);
            // A server that does not answer is named below; what the other hosts said is noise.
            if (initResult != paNoError && !serverGone.load()) {
                char text[4096];
                ssize_t got = 0;
                lseek(held, 0, SEEK_SET);
                while ((got = read(held, text, sizeof text)) > 0) {
                    if (write(STDERR_FILENO, text, static_cast<size_t>(got)) < 0)
                        break;
                }
            }
        }
        if (held >= 0) {
            ::close(held);
        }
        if (savedError >= 0) {
            ::close(savedError);
        }
        if (serverGone.load()) {
            problem = "the sound server does not answer";
            return;
        }
        if (initResult != paNoError) {
            problem = std::string("the sound library could not start: ") + Pa_GetErrorText(initResult);
            return;
        }
        const PaDeviceIndex preferred = Pa_GetDefaultOutputDevice();
        if (preferred != paNoDevice) {
            outputs.push_back(preferred);
        }
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (index != preferred && info && info->maxOutputChannels > 0) {
                outputs.push_back(index);
            }
        }
        const PaDeviceIndex preferredInput = Pa_GetDefaultInputDevice();
        if (preferredInput != paNoDevice) {
            inputs.push_back(preferredInput);
        }
        for (PaDeviceIndex index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (index != preferredInput && info && info->maxInputChannels > 0) {
                inputs.push_back(index);
            }
        }
    }
    PaError initResult = paNotInitialized;
    std::string problem;
    std::vector<PaDeviceIndex> outputs;
    std::vector<PaDeviceIndex> inputs;
};

// Lives until the process ends: terminating PortAudio at exit would unload the sound
// system's plugins while their allocations are still referenced, and buys nothing.
PortAudioSession& session() {
    static PortAudioSession* instance = new PortAudioSession;
    return *instance;
}

MmResult streamParameters(int32_t index, const WaveFormat& format, PaStreamParameters& parameters) {
    PortAudioSession& pa = session();
    if (index < 0 || index >= static_cast<int32_t>(pa.outputs.size())) {
        return mmBadDeviceId;
    }
    // Extensible formats are opened as plain integer PCM with their first 18 bytes.
    if (format.formatTag != waveFormatPcm && format.formatTag != 0xFFFE) {
        return waveBadFormat;
    }
    PaSampleFormat sampleFormat = 0;
    switch (format.bitsPerSample) {
    case 8:
        sampleFormat = paUInt8;
        break;
    case 16:
        sampleFormat = paInt16;
        break;
    case 24:
        sampleFormat = paInt24;
        break;
    case 32:
        sampleFormat = paInt32;
        break;
    default:
        return waveBadFormat;
    }
    if (format.channels == 0 || format.samplesPerSec == 0) {
        return waveBadFormat;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(pa.outputs[index]);
    if (!info) {
        return mmNoDriver;
    }
    parameters.device = pa.outputs[index];
    parameters.channelCount = format.channels;
    parameters.sampleFormat = sampleFormat;
    parameters.suggestedLatency = std::max(info->defaultHighOutputLatency, minimumLatencySeconds);
    parameters.hostApiSpecificStreamInfo = nullptr;
    return mmNoError;
}

// Starting, stopping and closing a stream, the same for output and input.
MmResult startPaStream(void* stream) {
    return boundedCall([stream] { return Pa_StartStream(static_cast<PaStream*>(stream)); });
}

MmResult stopPaStream(void* stream) {
    return boundedCall([stream] {
        auto* pa = static_cast<PaStream*>(stream);
        if (Pa_IsStreamStopped(pa) == 1) {
            return static_cast<PaError>(paNoError);
        }
        return Pa_AbortStream(pa);
    });
}

MmResult closePaStream(void* stream) {
    return boundedCall([stream] { return Pa_CloseStream(static_cast<PaStream*>(stream)); });
}

int streamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    static_cast<WaveStreamSource*>(user)->render(static_cast<uint8_t*>(output),
                                                 static_cast<uint32_t>(frames));
    return paContinue;
}

class PortAudioBackend final : public WaveBackend {
public:
    int32_t deviceCount() override { return static_cast<int32_t>(session().outputs.size()); }

    MmResult describeDevice(int32_t index, WaveOutCaps& caps) override {
        PortAudioSession& pa = session();
        if (index < 0 || index >= static_cast<int32_t>(pa.outputs.size())) {
            return mmBadDeviceId;
        }
        const PaDeviceInfo* info = Pa_GetDeviceInfo(pa.outputs[index]);
        if (!info) {
            return mmNoDriver;
        }
        caps.driverVersion = static_cast<uint32_t>(Pa_GetVersion());
        caps.name = info->name ? info->name : "";
        caps.channels = info->maxOutputChannels >= 2 ? 2 : 1;
        return mmNoError;
    }

    MmResult isFormatSupported(int32_t index, const WaveFormat& format) override {
        PaStreamParameters parameters{};
        if (MmResult result = streamParameters(index, format, parameters); result != 0) {
            return result;
        }
        const double rate = format.samplesPerSec;
        const PaError result =
            boundedCall([parameters, rate] { return Pa_IsFormatSupported(nullptr, &parameters, rate); });
        return result == paFormatIsSupported ? mmNoError : result;
    }

    MmResult openStream(int32_t index, const WaveFormat& format, WaveStreamSource* source,
                        void** stream) override {
        PaStreamParameters parameters{};
        if (MmResult result = streamParameters(index, format, parameters); result != 0) {
            return result;
        }
        // The stream handle lives in shared memory, so that a worker left behind never
        // writes to the caller's stack.
        auto opened = std::make_shared<PaStream*>(nullptr);
        const double rate = format.samplesPerSec;
        const PaError result = boundedCall([opened, parameters, rate, source] {
            return Pa_OpenStream(opened.get(), nullptr, &parameters, rate, paFramesPerBufferUnspecified,
                                 paClipOff | paDitherOff, &streamCallback, source);
        });
        if (result != paNoError) {
            return result;
        }
        *stream = *opened;
        return mmNoError;
    }

    MmResult startStream(void* stream) override { return startPaStream(stream); }

    MmResult stopStream(void* stream) override { return stopPaStream(stream); }

    MmResult closeStream(void* stream) override { return closePaStream(stream); }

    std::string startupProblem() override { return session().problem; }

    std::string errorText(int32_t code) override {
        return code >= paNotInitialized && code < paNoError ? Pa_GetErrorText(code) : std::string();
    }

    double outputLatency(void* stream) override {
        const PaStreamInfo* info = Pa_GetStreamInfo(static_cast<PaStream*>(stream));
        return info ? info->outputLatency : 0.0;
    }
};

// Input streams ask for little latency: the sound is analysed as it comes, and a
// period that arrives late only delays the next block.
constexpr double inputLatencySeconds = 0.05;

MmResult inputParameters(int32_t index, const WaveFormat& format, PaStreamParameters& parameters) {
    PortAudioSession& pa = session();
    if (index < 0 || index >= static_cast<int32_t>(pa.inputs.size())) {
        return mmBadDeviceId;
    }
    if (format.formatTag != waveFormatPcm || format.channels == 0 || format.samplesPerSec == 0) {
        return waveBadFormat;
    }
    PaSampleFormat sampleFormat = 0;
    if (format.bitsPerSample == 16) {
        sampleFormat = paInt16;
    } else if (format.bitsPerSample == 24) {
        sampleFormat = paInt24;
    } else {
        return waveBadFormat;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(pa.inputs[index]);
    if (!info) {
        return mmNoDriver;
    }
    parameters.device = pa.inputs[index];
    parameters.channelCount = format.channels;
    parameters.sampleFormat = sampleFormat;
    parameters.suggestedLatency = std::max(info->defaultLowInputLatency, inputLatencySeconds);
    parameters.hostApiSpecificStreamInfo = nullptr;
    return mmNoError;
}

int inputCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags, void* user) {
    static_cast<CaptureSink*>(user)->capture(static_cast<const uint8_t*>(input),
                                             static_cast<uint32_t>(frames));
    return paContinue;
}

class PortAudioCaptureBackend final : public CaptureBackend {
public:
    int32_t inputCount() override { return static_cast<int32_t>(session().inputs.size()); }

    MmResult describeInput(int32_t index, InputDeviceCaps& caps) override {
        PortAudioSession& pa = session();
        if (index < 0 || index >= static_cast<int32_t>(pa.inputs.size())) {
            return mmBadDeviceId;
        }
        const PaDeviceInfo* info = Pa_GetDeviceInfo(pa.inputs[index]);
        if (!info) {
            return mmNoDriver;
        }
        caps.name = info->name ? info->name : "";
        caps.channels = info->maxInputChannels >= 2 ? 2 : 1;
        caps.defaultRate = info->defaultSampleRate > 0 ? static_cast<uint32_t>(info->defaultSampleRate) : 0;
        return mmNoError;
    }

    MmResult isInputFormatSupported(int32_t index, const WaveFormat& format) override {
        PaStreamParameters parameters{};
        if (MmResult result = inputParameters(index, format, parameters); result != 0) {
            return result;
        }
        const double rate = format.samplesPerSec;
        const PaError result =
            boundedCall([parameters, rate] { return Pa_IsFormatSupported(&parameters, nullptr, rate); });
        return result == paFormatIsSupported ? mmNoError : result;
    }

    MmResult openInput(int32_t index, const WaveFormat& format, CaptureSink* sink, void** stream) override {
        PaStreamParameters parameters{};
        if (MmResult result = inputParameters(index, format, parameters); result != 0) {
            return result;
        }
        auto opened = std::make_shared<PaStream*>(nullptr);
        const double rate = format.samplesPerSec;
        const PaError result = boundedCall([opened, parameters, rate, sink] {
            return Pa_OpenStream(opened.get(), &parameters, nullptr, rate, paFramesPerBufferUnspecified,
                                 paClipOff | paDitherOff, &inputCallback, sink);
        });
        if (result != paNoError) {
            return result;
        }
        *stream = *opened;
        return mmNoError;
    }

    MmResult startInput(void* stream) override { return startPaStream(stream); }

    MmResult stopInput(void* stream) override { return stopPaStream(stream); }

    MmResult closeInput(void* stream) override { return closePaStream(stream); }

    bool inputRunning(void* stream) override {
        return !serverGone.load() && Pa_IsStreamActive(static_cast<PaStream*>(stream)) == 1;
    }

    double inputLatency(void* stream) override {
        const PaStreamInfo* info = Pa_GetStreamInfo(static_cast<PaStream*>(stream));
        return info ? info->inputLatency : 0.0;
    }

    std::string startupProblem() override { return session().problem; }
};

} // namespace

} // namespace tonalyx

// The module's entries, looked up by name (audio/portaudio_backend.h).
extern "C" __attribute__((visibility("default"))) tonalyx::WaveBackend* tonalyxPortAudioBackend() {
    static tonalyx::PortAudioBackend backend;
    return &backend;
}

extern "C" __attribute__((visibility("default"))) tonalyx::CaptureBackend* tonalyxPortAudioCaptureBackend() {
    static tonalyx::PortAudioCaptureBackend backend;
    return &backend;
}
