// The wave output layer: open devices whose headers circulate between the caller,
// the sound stream and a notifier thread. A written header is handed to the audio
// thread through a lock-free ring; when it has been played the audio thread passes
// it back through a second ring and wakes the notifier, which reports MM_WOM_DONE
// (and MM_WOM_OPEN / MM_WOM_CLOSE) to the device's callback. A header counts as
// playing from its write until its done message has been delivered; close refuses
// with WAVERR_STILLPLAYING while any header plays.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_device.h"
#include "audio/wave_format.h"

class WaveBackend;

using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                             uintptr_t param2);

// The backend that new devices use; nullptr restores the PortAudio backend.
void setWaveOutBackend(WaveBackend* backend);
WaveBackend* waveOutBackend();

int32_t waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(int32_t index, WAVEOUTCAPS& caps);
MMRESULT waveOutQueryFormat(int32_t index, const WAVEFORMATEX& format);
MMRESULT waveOutOpen(HWAVEOUT* device, int32_t index, const WAVEFORMATEX& format, WaveOutProc callback,
                     uintptr_t instance);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Stops playing and gives back every header; returns after all done messages went out.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME& position);
// Seconds from a sample counted by waveOutGetPosition to the moment it is heard.
double waveOutLatency(HWAVEOUT device);
// Wording of a layer or sound-library result code; empty when there is none.
std::string waveOutErrorText(MMRESULT code);
