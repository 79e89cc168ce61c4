// numpy samples as the PCM the analysers take: a mono 1-D array or a frames x channels
// 2-D one, int16 (kept as 16-bit PCM) or floating point in [-1, 1] (24-bit PCM, so that
// int16 values divided by 32768 come out as the same 16-bit values shifted up by 8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

namespace tonalyx {

struct PcmSamples {
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int64_t frames = 0;
    std::vector<uint8_t> bytes; // interleaved little-endian PCM
};

// bitsPerSample 0: by the array's type (16 for int16, 24 for floating point); 24: int16
// values are widened. Raises TextException for an array of another type or shape, a
// channel count other than channels (when channels > 0), or a value outside [-1, 1] or
// not a number.
PcmSamples pcmSamples(const pybind11::array& samples, int32_t channels, int32_t bitsPerSample);

// Writes the samples as a PCM WAV file at sampleRate; raises TextException when it
// cannot be written.
void writeWaveFile(const std::string& path, const PcmSamples& pcm, int32_t sampleRate);

} // namespace tonalyx
