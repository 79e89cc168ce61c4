// The list of output devices and the twelve standard format flags.
#include <array>

#include "audio/wave_device.h"
#include "audio/wave_out.h"
#include "platform/errors.h"

namespace {

struct FlagFormat {
    uint32_t flag;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
};

constexpr std::array<FlagFormat, 12> flagFormats{{
    {WAVE_FORMAT_1M08, 11025, 1, 8},
    {WAVE_FORMAT_1S08, 11025, 2, 8},
    {WAVE_FORMAT_1M16, 11025, 1, 16},
    {WAVE_FORMAT_1S16, 11025, 2, 16},
    {WAVE_FORMAT_2M08, 22050, 1, 8},
    {WAVE_FORMAT_2S08, 22050, 2, 8},
    {WAVE_FORMAT_2M16, 22050, 1, 16},
    {WAVE_FORMAT_2S16, 22050, 2, 16},
    {WAVE_FORMAT_4M08, 44100, 1, 8},
    {WAVE_FORMAT_4S08, 44100, 2, 8},
    {WAVE_FORMAT_4M16, 44100, 1, 16},
    {WAVE_FORMAT_4S16, 44100, 2, 16},
}};

} // namespace

void listOutputDevices(std::vector<WAVEOUTCAPS>& devices) {
    devices.clear();
    const int32_t count = waveOutGetNumDevs();
    for (int32_t index = 0; index < count; ++index) {
        WAVEOUTCAPS caps;
        if (MMRESULT result = waveOutGetDevCaps(index, caps); result != MMSYSERR_NOERROR) {
            throw MMException(result);
        }
        devices.push_back(std::move(caps));
    }
}

bool formatForFlag(uint32_t flag, WAVEFORMATEX& format) {
    for (const FlagFormat& entry : flagFormats) {
        if (entry.flag == flag) {
            format = WAVEFORMATEX{};
            format.wFormatTag = WAVE_FORMAT_PCM;
            format.nChannels = entry.channels;
            format.nSamplesPerSec = entry.rate;
            format.wBitsPerSample = entry.bits;
            format.nBlockAlign = static_cast<uint16_t>(entry.channels * entry.bits / 8);
            format.nAvgBytesPerSec = entry.rate * format.nBlockAlign;
            format.cbSize = 0;
            return true;
        }
    }
    return false;
}
