// Converting numpy samples to interleaved PCM bytes.
#include "python/pcm_samples.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/wave_writer.h"
#include "core/errors.h"
#include "core/wave_format.h"

namespace tonalyx {

namespace py = pybind11;

namespace {

// Appends the low bits / 8 bytes, lowest first. The unsigned cast gives the two's complement
// pattern: -2 becomes FE FF at 16 bits and FE FF FF at 24.
void putSample(std::vector<uint8_t>& bytes, int32_t value, int32_t bits) {
    for (int32_t shift = 0; shift < bits; shift += 8)
        bytes.push_back(static_cast<uint8_t>((static_cast<uint32_t>(value) >> shift) & 0xFF));
}

} // namespace

PcmSamples pcmSamples(const py::array& samples, int32_t channels, int32_t bitsPerSample) {
    if (samples.ndim() != 1 && samples.ndim() != 2)
        throw TextException("samples: a 1-D (mono) or 2-D (frames x channels) array is needed, not " +
                            std::to_string(samples.ndim()) + "-D");
    const bool isInt16 = py::isinstance<py::array_t<int16_t>>(samples);
    // Kind 'f' covers the numpy floats of every width; they are all converted to double below.
    const bool isFloat = samples.dtype().kind() == 'f';
    if (!isInt16 && !isFloat)
        throw TextException("samples: int16 or floating-point values in [-1, 1] are needed, not dtype " +
                            std::string(py::str(samples.dtype())));

    PcmSamples pcm;
    pcm.frames = samples.shape(0);
    pcm.channels = samples.ndim() == 1 ? 1 : static_cast<int32_t>(samples.shape(1));
    // The upper limit is what the 16-bit channel field in writeWaveFile can hold. The lower one
    // catches a 2-D array with no columns.
    if (pcm.channels < 1 || pcm.channels > 65535)
        throw TextException("samples: " + std::to_string(pcm.channels) +
                            " channels; 1 to 65535 are possible");
    if (channels > 0 && pcm.channels != channels)
        throw TextException("samples: " + std::to_string(pcm.channels) + " channels given, the stream has " +
                            std::to_string(channels));
    pcm.bitsPerSample = bitsPerSample != 0 ? bitsPerSample : (isInt16 ? 16 : 24);
    pcm.bytes.reserve(static_cast<size_t>(pcm.frames * pcm.channels * (pcm.bitsPerSample / 8)));

    if (isInt16) {
        // A sliced, transposed or Fortran-ordered array is copied into contiguous row order here.
        // Reading data straight through then yields frame 0's channels, frame 1's channels and so
        // on, which is the interleaving PCM needs.
        const auto values = py::array_t<int16_t, py::array::c_style | py::array::forcecast>::ensure(samples);
        const int16_t* data = values.data();
        // The shift is 0 for 16 bits and 8 for 24, so a sample of 1000 becomes 256000. Multiplying
        // instead of shifting keeps negative samples well defined. A width below 16 would make the
        // shift negative and must not be passed.
        const int32_t shift = pcm.bitsPerSample - 16;
        for (py::ssize_t i = 0; i < values.size(); ++i)
            putSample(pcm.bytes, static_cast<int32_t>(data[i]) * (1 << shift), pcm.bitsPerSample);
        return pcm;
    }
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(samples);
    const double* data = values.data();
    // At 24 bits this is 8388608: 0.5 gives 4194304 and -1.0 gives -8388608, which still fits,
    // while 1.0 has to be lowered to 8388607.
    const double fullScale = static_cast<double>(1 << (pcm.bitsPerSample - 1));
    for (py::ssize_t i = 0; i < values.size(); ++i) {
        const double v = data[i];
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. The index reported counts single values, not frames: with 2 channels, index 5 is
        // frame 2, channel 1.
        if (!(v >= -1.0 && v <= 1.0))
            throw TextException("samples: floating-point values must lie in [-1, 1]; value " +
                                std::to_string(v) + " at index " + std::to_string(i));
        // Full scale 1.0 maps to the largest code, as the clip of every PCM writer does.
        const double scaled = std::min(std::nearbyint(v * fullScale), fullScale - 1.0);
        putSample(pcm.bytes, static_cast<int32_t>(scaled), pcm.bitsPerSample);
    }
    return pcm;
}

void writeWaveFile(const std::string& path, const PcmSamples& pcm, int32_t sampleRate) {
    if (sampleRate <= 0)
        throw TextException("sample_rate: a positive number of frames per second is needed, not " +
                            std::to_string(sampleRate));
    const wavtest::Bytes file = wavtest::riffFile(
        {wavtest::fmtChunk(waveFormatPcm, static_cast<uint16_t>(pcm.channels),
                           static_cast<uint32_t>(sampleRate), static_cast<uint16_t>(pcm.bitsPerSample)),
         wavtest::dataChunk(wavtest::Bytes(pcm.bytes.begin(), pcm.bytes.end()))});
    if (!wavtest::writeBytes(path, file))
        throw TextException("cannot write the samples to " + path);
}

} // namespace tonalyx
