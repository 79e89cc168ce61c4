// The PortAudio backend of the wave output layer: output devices are PortAudio's
// output devices with the default output first, streams run PortAudio's callback.
#pragma once

#include "audio/wave_backend.h"

namespace tonalyx {

WaveBackend& portAudioBackend();

} // namespace tonalyx
