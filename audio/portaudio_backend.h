// The PortAudio backend of the wave output layer: output devices are PortAudio's
// output devices with the default output first, streams run PortAudio's callback.
// It lives in the sound module (audio/portaudio), loaded at the first call that needs
// it, so that runs without sound never load PortAudio.
#pragma once

#include "audio/wave_backend.h"

namespace tonalyx {

// The sound module and the function in it that gives its backend.
inline constexpr const char* soundModuleFile = "libtonalyx-sound.so";
inline constexpr const char* soundModuleEntry = "tonalyxPortAudioBackend";

// The module's backend; when the module cannot be loaded, a backend without devices
// whose startupProblem says why.
WaveBackend& portAudioBackend();

} // namespace tonalyx
