// The sound module's backend, loaded at the first use.
#include "audio/portaudio_backend.h"

#include <string>
#include <utility>

#include "core/program_module.h"

namespace tonalyx {

namespace {

// What a run sees when the sound module is missing: no device, and the reason.
class MissingSoundModule final : public WaveBackend {
public:
    explicit MissingSoundModule(std::string reason) : reason(std::move(reason)) {}

    int32_t deviceCount() override { return 0; }
    MmResult describeDevice(int32_t, WaveOutCaps&) override { return mmBadDeviceId; }
    MmResult isFormatSupported(int32_t, const WaveFormat&) override { return mmBadDeviceId; }
    MmResult openStream(int32_t, const WaveFormat&, WaveStreamSource*, void**) override {
        return mmBadDeviceId;
    }
    // openStream never hands out a stream here, so no handle can be valid.
    MmResult startStream(void*) override { return mmInvalidHandle; }
    MmResult stopStream(void*) override { return mmInvalidHandle; }
    MmResult closeStream(void*) override { return mmInvalidHandle; }
    std::string startupProblem() override { return "the sound module cannot be loaded: " + reason; }

private:
    std::string reason;
};

} // namespace

WaveBackend& portAudioBackend() {
    // The load is tried once, by the first caller, and C++ makes other threads wait for it. The
    // outcome stays for the whole process, so a failed load is not tried again.
    static WaveBackend* const backend = []() -> WaveBackend* {
        std::string problem;
        auto entry = reinterpret_cast<WaveBackend* (*)()>(
            programModuleEntry(soundModuleFile, soundModuleEntry, problem));
        if (entry == nullptr) {
            // A static inside the lambda is built only on this path and lives on after the lambda
            // returns, so the reference handed out stays valid; it keeps its own copy of problem.
            static MissingSoundModule missing(problem);
            return &missing;
        }
        return entry();
    }();
    return *backend;
}

} // namespace tonalyx
