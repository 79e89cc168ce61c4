// The Detector's construction, its set-up for a sample format, the conversion of
// one PCM block into the spectrum buffer, and the process-wide Hann window.
#include "engine/detector.h"

#include <cmath>
#include <numbers>

#include "engine/annotations.h"
#include "engine/pcm_frames.h"
#include "core/errors.h"
#include "run/run_options.h"

namespace tonalyx {

std::vector<double> hannWindow;

void prepareHannWindow(int32_t n) {
    if (hannWindow.size() == static_cast<size_t>(n))
        return;
    hannWindow.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        hannWindow[i] = (1 - std::cos(2 * std::numbers::pi * i / n)) * 0.5;
    if (n > 0)
        hannWindow[n - 1] = 0.0;
}

Detector::Detector(const RunOptions* options) : runOptions(options), tuningOffset(presetTuning) {
    buildMidiReference(noteTable);
    if (options && !options->paramFile.empty())
        parameterFileName = options->paramFile;
}

Detector::~Detector() = default;

void Detector::setUp(int32_t rate, int32_t channelCount, int32_t bits) {
    if (bits != 16 && bits != 24)
        throw TextException("Detector: invalid bits per sample");
    // A format without channels or without a rate gives no signal and no bin spacing.
    if (channelCount < 1)
        throw TextException("Detector: invalid channel count");
    if (rate < 1)
        throw TextException("Detector: invalid sample rate");

    sampleRate = rate;
    channels = channelCount;
    bitsPerSample = bits;

    loadParameters();

    if (blockSizeSetting <= 0)
        blockSizeSetting = 16384;
    int32_t n = 1;
    while (n <= blockSizeSetting / 2)
        n *= 2;
    fftLength = n;

    spectrum.resize(2 * static_cast<size_t>(n));
    binWidth = static_cast<double>(sampleRate) / n;

    keyDetector.reset(sampleRate, &noteTable);

    blockCount = 0;
    currentKey = -1;

    tuningOffset = presetTuning;
    tuningStep = 0.05;
    tuningThreshold = 0.005;
    tuningNote = -1;
    tuningInterval = 10;

    // Planned and windowed once per run, so that no block allocates.
    transform.prepare(n, spectrum.data());
    prepareHannWindow(n);
}

void Detector::convertBlock(const uint8_t* block) {
    double* out = spectrum.data();
    pcm_frames::foldBlock(block, fftLength, channels, bitsPerSample, karaokeFold,
                          [out](int32_t k, int32_t x) {
                              out[2 * k] = static_cast<double>(x);
                              out[2 * k + 1] = 0.0;
                          });
}

} // namespace tonalyx
