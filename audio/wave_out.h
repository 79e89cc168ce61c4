// The wave output layer: open devices whose headers circulate between the caller,
// the sound stream and a notifier thread. A written header is handed to the audio
// thread through a lock-free ring; when it has been played the audio thread passes
// it back through a second ring and wakes the notifier, which reports womDone
// (and womOpen / womClose) to the device's callback. A header counts as
// playing from its write until its done message has been delivered; close refuses
// with waveStillPlaying while any header plays.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_device.h"
#include "core/wave_format.h"

namespace tonalyx {

class WaveBackend;

using WaveOutProc = void (*)(WaveOutHandle device, uint32_t message, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

// The backend that new devices use; nullptr restores the PortAudio backend.
void setWaveOutBackend(WaveBackend* backend);
WaveBackend* waveOutBackend();

int32_t waveOutGetNumDevs();
MmResult waveOutGetDevCaps(int32_t index, WaveOutCaps& caps);
MmResult waveOutQueryFormat(int32_t index, const WaveFormat& format);
MmResult waveOutOpen(WaveOutHandle* device, int32_t index, const WaveFormat& format, WaveOutProc callback,
                     uintptr_t instance);
MmResult waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header);
MmResult waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header);
MmResult waveOutWrite(WaveOutHandle device, WaveHeader* header);
MmResult waveOutPause(WaveOutHandle device);
MmResult waveOutRestart(WaveOutHandle device);
// Stops playing and gives back every header; returns after all done messages went out.
MmResult waveOutReset(WaveOutHandle device);
MmResult waveOutClose(WaveOutHandle device);
MmResult waveOutGetPosition(WaveOutHandle device, MediaTime& position);
// Seconds from a sample counted by waveOutGetPosition to the moment it is heard.
double waveOutLatency(WaveOutHandle device);
// Why the sound library underneath could not start; empty when it started (or was not
// asked yet and starts now).
std::string waveOutStartupProblem();

// Wording of a layer or sound-library result code; empty when there is none.
std::string waveOutErrorText(MmResult code);

} // namespace tonalyx
