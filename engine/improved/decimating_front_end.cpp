// Fold, anti-alias filter, decimation and the per-hop transform of the improved mode.
#include "engine/improved/decimating_front_end.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <new>
#include <numbers>

#include "core/errors.h"
#include "engine/fftw_planner.h"
#include "engine/pcm_frames.h"

namespace tonalyx {

namespace {

// Output u is centred on x[u * step]. The taps are symmetric, so each pair of samples
// shares one product, and four running sums break the chain of dependent additions:
// sum j takes the pairs k = j, j + 4, j + 8, ... in that order (a fixed order, so every
// run adds alike). The four sums are the four lanes of one vector. On x86-64 a second
// copy for AVX2 is chosen at load time.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void symmetricFilter(const double* h, int32_t tapCount, const double* x, int32_t step, int32_t count,
                     double* out) {
    using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
    const int32_t pairs = tapCount / 2;
    for (int32_t u = 0; u < count; ++u, x += step) {
        const double* far = x - (tapCount - 1);
        Lanes sums = {};
        int32_t k = 0;
        for (; k + 3 < pairs; k += 4) {
            const Lanes near = {x[-k], x[-k - 1], x[-k - 2], x[-k - 3]};
            Lanes weights, farther;
            std::memcpy(&weights, h + k, sizeof weights);
            std::memcpy(&farther, far + k, sizeof farther);
            sums += weights * (near + farther);
        }
        double y0 = sums[0], y1 = sums[1];
        const double y2 = sums[2], y3 = sums[3];
        for (; k < pairs; ++k)
            y0 += h[k] * (x[-k] + far[k]);
        if ((tapCount & 1) != 0)
            y1 += h[pairs] * x[-pairs];
        out[u] = (y0 + y1) + (y2 + y3);
    }
}

// The block's frames folded to one value each, as whole numbers in doubles (exact in any
// instruction set, so the AVX2 copy chosen at load time gives the same values).
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void foldToDoubles(const uint8_t* block, int32_t frames, int32_t channels, int32_t bits, bool karaoke,
                   double* out) {
    pcm_frames::foldBlock(block, frames, channels, bits, karaoke,
                          [out](int32_t k, int32_t x) { out[k] = static_cast<double>(x); });
}

// A frame times the window, one product per sample.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void windowed(const double* __restrict samples, const double* __restrict w, int32_t count,
              double* __restrict out) {
    for (int32_t i = 0; i < count; ++i)
        out[i] = samples[i] * w[i];
}

// A frame's magnitudes, scaled: products and square roots are exact-rounded in every
// instruction set, so the AVX2 copy gives the same values.
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void scaledMagnitudes(const double* spectrum, int32_t bins, double scale, double* out) {
    for (int32_t b = 0; b < bins; ++b) {
        const double re = spectrum[2 * b];
        const double im = spectrum[2 * b + 1];
        out[b] = std::sqrt(re * re + im * im) * scale;
    }
}

} // namespace

DecimatingFrontEnd::~DecimatingFrontEnd() {
    release();
}

void DecimatingFrontEnd::release() {
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    if (plan)
        fftw_destroy_plan(plan);
    if (fftIn)
        fftw_free(fftIn);
    if (fftOut)
        fftw_free(fftOut);
    plan = nullptr;
    fftIn = nullptr;
    fftOut = nullptr;
}

int32_t DecimatingFrontEnd::frameLengthAt(int32_t sampleRate, double frameLength, int32_t windowLength) {
    const double wanted = frameLength * sampleRate / 44100.0;
    int32_t power = 1;
    while (power < windowLength || (power < (1 << 24) && power * 2.0 - wanted <= wanted - power))
        power *= 2;
    return power;
}

int32_t DecimatingFrontEnd::checkDesign(int32_t sampleRate, const ImprovedValues& values) {
    for (const ImprovedParam p : {ImprovedParam::improved_WindowLength, ImprovedParam::improved_HopsPerFrame,
                                  ImprovedParam::improved_LowPassTaps, ImprovedParam::improved_FrameLength})
        values.check(p);
    const auto windowLength = static_cast<int32_t>(values[ImprovedParam::improved_WindowLength]);
    const int32_t frame =
        frameLengthAt(sampleRate, values[ImprovedParam::improved_FrameLength], windowLength);
    const double decimatedRate = static_cast<double>(sampleRate) / (frame / windowLength);
    const double cutoff = values[ImprovedParam::improved_LowPassCutoff];
    const double highest = values[ImprovedParam::improved_HighestFrequency];
    if (!(cutoff > 0 && cutoff < decimatedRate / 2))
        throw TextException("Detector: improved_LowPassCutoff must lie below half the decimated rate");
    if (!(highest > 0 && highest <= decimatedRate / 2))
        throw TextException("Detector: improved_HighestFrequency must lie below half the decimated rate");
    return frame;
}

void DecimatingFrontEnd::prepare(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                                 const ImprovedValues& values, bool karaokeFold) {
    karaoke = karaokeFold;
    n = checkDesign(sampleRate, values);
    window = static_cast<int32_t>(values[ImprovedParam::improved_WindowLength]);
    hopsPerFrame = static_cast<int32_t>(values[ImprovedParam::improved_HopsPerFrame]);
    const int32_t tapCount = values.wholeNumber(ImprovedParam::improved_LowPassTaps);
    const double cutoff = values[ImprovedParam::improved_LowPassCutoff];
    const double highest = values[ImprovedParam::improved_HighestFrequency];
    d = n / window;
    hopDecimated = window / hopsPerFrame;
    const double decimatedRate = static_cast<double>(sampleRate) / d;
    channelCount = channels;
    bits = bitsPerSample;
    width = decimatedRate / window;
    bins = static_cast<int32_t>(std::ceil(highest / width));
    if (bins > window / 2)
        bins = window / 2;

    // Hamming-windowed sinc, normalised to unit gain at DC.
    taps.assign(static_cast<size_t>(tapCount), 0.0);
    const double fc = cutoff / sampleRate;
    const double middle = (tapCount - 1) / 2.0;
    double sum = 0.0;
    for (int32_t k = 0; k < tapCount; ++k) {
        const double x = k - middle;
        const double sinc =
            x == 0.0 ? 2 * fc : std::sin(2 * std::numbers::pi * fc * x) / (std::numbers::pi * x);
        const double hamming = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / (tapCount - 1));
        taps[static_cast<size_t>(k)] = sinc * hamming;
        sum += taps[static_cast<size_t>(k)];
    }
    for (double& t : taps)
        t /= sum;
    // Exactly symmetric, as the filter loop assumes.
    for (int32_t k = 0; k < tapCount / 2; ++k)
        taps[static_cast<size_t>(tapCount - 1 - k)] = taps[static_cast<size_t>(k)];

    hann.resize(static_cast<size_t>(window));
    for (int32_t i = 0; i < window; ++i)
        hann[static_cast<size_t>(i)] = (1 - std::cos(2 * std::numbers::pi * i / window)) * 0.5;

    input.assign(static_cast<size_t>(tapCount + n), 0.0);
    decimated.assign(static_cast<size_t>(2 * window), 0.0);
    spectra.assign(static_cast<size_t>(bins) * (hopsPerFrame + 1), 0.0);
    starts.assign(static_cast<size_t>(hopsPerFrame + 1), 0);
    blockStart = 0;
    nextOutput = 0;
    nextFrameEnd = window;
    framesDone = 0;

    release();
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    fftIn = fftw_alloc_real(static_cast<size_t>(window));
    fftOut = fftw_alloc_real(static_cast<size_t>(window + 2));
    if (!fftIn || !fftOut)
        throw std::bad_alloc();
    for (int32_t i = 0; i < window; ++i)
        fftIn[i] = 0.0;
    plan = fftw_plan_dft_r2c_1d(window, fftIn, reinterpret_cast<fftw_complex*>(fftOut), FFTW_ESTIMATE);
    if (!plan)
        throw std::bad_alloc();
}

int32_t DecimatingFrontEnd::pushBlock(const uint8_t* block) {
    const auto tapCount = static_cast<int32_t>(taps.size());
    double* fresh = input.data() + tapCount;
    foldToDoubles(block, n, channelCount, bits, karaoke, fresh);

    // input[i] holds input frame blockStart - tapCount + i. Output m is centred on input
    // frame m * d, so it needs frames up to m * d + tapCount / 2: this block completes the
    // outputs below the first m with m * d + tapCount / 2 >= blockStart + n.
    const int32_t ahead = tapCount / 2;
    const int64_t origin = blockStart - tapCount;
    const int64_t limit = blockStart + n - ahead;
    const int64_t end = std::max(nextOutput, limit > 0 ? (limit + d - 1) / d : int64_t{0});
    const auto count = static_cast<int32_t>(end - nextOutput);
    const auto centre = static_cast<int32_t>(nextOutput * d + ahead - origin);

    symmetricFilter(taps.data(), tapCount, input.data() + centre, d, count, decimated.data() + window);

    // decimated[window + u] is output nextOutput + u; a frame ending before output e
    // starts at decimated[e - nextOutput].
    const int64_t first = nextOutput;
    framesDone = 0;
    nextOutput = end;
    while (nextFrameEnd <= nextOutput) {
        analyseFrame(framesDone, decimated.data() + (nextFrameEnd - first));
        starts[static_cast<size_t>(framesDone)] = (nextFrameEnd - window) * d;
        ++framesDone;
        nextFrameEnd += hopDecimated;
    }
    std::copy(decimated.begin() + count, decimated.begin() + count + window, decimated.begin());
    std::copy(input.begin() + n, input.end(), input.begin());
    blockStart += n;
    return framesDone;
}

void DecimatingFrontEnd::analyseFrame(int32_t slot, const double* samples) {
    windowed(samples, hann.data(), window, fftIn);
    fftw_execute(plan);
    scaledMagnitudes(fftOut, bins, d, spectra.data() + static_cast<size_t>(slot) * bins);
}

} // namespace tonalyx
