// The list of output devices and the twelve standard format flags.
#include <array>

#include "audio/wave_device.h"
#include "audio/wave_out.h"
#include "core/errors.h"

namespace tonalyx {

namespace {

// Answers two questions about output: which devices exist, read afresh from the wave output layer
// at each call, and which PCM format a standard format flag means. The second is a linear search
// of a constant table whose rows hold only rate, channels and bits; the byte sizes are worked out
// from the row.
struct FlagFormat {
    uint32_t flag;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
};

constexpr std::array<FlagFormat, 12> flagFormats{{
    {waveFormat1M08, 11025, 1, 8},
    {waveFormat1S08, 11025, 2, 8},
    {waveFormat1M16, 11025, 1, 16},
    {waveFormat1S16, 11025, 2, 16},
    {waveFormat2M08, 22050, 1, 8},
    {waveFormat2S08, 22050, 2, 8},
    {waveFormat2M16, 22050, 1, 16},
    {waveFormat2S16, 22050, 2, 16},
    {waveFormat4M08, 44100, 1, 8},
    {waveFormat4S08, 44100, 2, 8},
    {waveFormat4M16, 44100, 1, 16},
    {waveFormat4S16, 44100, 2, 16},
}};

} // namespace

void listOutputDevices(std::vector<WaveOutCaps>& devices) {
    devices.clear();
    const int32_t count = waveOutGetNumDevs();
    for (int32_t index = 0; index < count; ++index) {
        WaveOutCaps caps;
        if (MmResult result = waveOutGetDevCaps(index, caps); result != mmNoError) {
            throw MultimediaException(result);
        }
        devices.push_back(std::move(caps));
    }
}

bool formatForFlag(uint32_t flag, WaveFormat& format) {
    for (const FlagFormat& entry : flagFormats) {
        if (entry.flag == flag) {
            format = WaveFormat{};
            format.formatTag = waveFormatPcm;
            format.channels = entry.channels;
            format.samplesPerSec = entry.rate;
            format.bitsPerSample = entry.bits;
            // For waveFormat4S16, 2 * 16 / 8 is 4 bytes a frame, and 44100 * 4 then gives 176400
            // bytes per second.
            format.blockAlign = static_cast<uint16_t>(entry.channels * entry.bits / 8);
            format.avgBytesPerSec = entry.rate * format.blockAlign;
            format.extraSize = 0;
            return true;
        }
    }
    // Without a match, format keeps what the caller had in it.
    return false;
}

} // namespace tonalyx
