// The PortAudio backends of the wave output layer and of the capture device: output
// devices are PortAudio's output devices with the default output first, input devices
// its input devices with the default input first; streams run PortAudio's callback.
#pragma once

#include "audio/capture_backend.h"
#include "audio/wave_backend.h"

namespace tonalyx {

WaveBackend& portAudioBackend();
CaptureBackend& portAudioCaptureBackend();

} // namespace tonalyx
