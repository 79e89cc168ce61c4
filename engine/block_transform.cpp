// PCM fold, Hann window and the FFTW real-input transform of a block.
#include "engine/block_transform.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <numbers>

#include "engine/fftw_planner.h"
#include "engine/pcm_frames.h"

namespace tonalyx {

namespace {
// FFTW's planner keeps process-wide tables and is not thread-safe; execution is.
std::mutex& plannerMutex() {
    return fftwPlannerMutex();
}
// Conversion and window in one pass, straight into the transform's input: the same
// values as converting into the spectrum and windowing it there. On x86-64 a second copy
// for AVX2 is chosen at load time where the processor has it: twice the values per
// instruction, each computed exactly as before (a whole-number sum, its conversion and one
// multiplication; no fused multiply-add).
#if defined(__x86_64__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
void foldAndWindow(const uint8_t* block, int32_t n, int32_t channels, int32_t bits, bool karaoke,
                   const double* window, double* out) {
    pcm_frames::foldBlock(block, n, channels, bits, karaoke, [out, window](int32_t k, int32_t x) {
        out[k] = static_cast<double>(x) * window[k];
    });
}

} // namespace

BlockTransform::~BlockTransform() {
    release();
}

void BlockTransform::release() {
    std::lock_guard<std::mutex> lock(plannerMutex());
    if (plan)
        fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(bins);
    plan = nullptr;
    in = nullptr;
    bins = nullptr;
}

void BlockTransform::prepare(int32_t length, int32_t channels, int32_t bitsPerSample, bool karaokeFold) {
    karaoke = karaokeFold;
    channelCount = channels;
    bits = bitsPerSample;

    if (hann.size() != static_cast<size_t>(length)) {
        hann.resize(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            hann[i] = (1 - std::cos(2 * std::numbers::pi * i / length)) * 0.5;
        if (length > 0)
            hann[length - 1] = 0.0;
    }

    release();
    n = 0;
    std::lock_guard<std::mutex> lock(plannerMutex());
    in = fftw_alloc_real(static_cast<size_t>(length));
    bins = reinterpret_cast<double*>(fftw_alloc_complex(static_cast<size_t>(length) / 2 + 1));
    if (!in || !bins) {
        fftw_free(in);
        fftw_free(bins);
        in = bins = nullptr;
        throw std::bad_alloc();
    }
    std::fill(in, in + length, 0.0);
    std::fill(bins, bins + 2 * (static_cast<size_t>(length) / 2 + 1), 0.0);
    // FFTW_ESTIMATE: the same plan, and so the same rounding, in every run. A measured
    // plan (or saved wisdom) would be faster but rounds differently, and changes results.
    plan = fftw_plan_dft_r2c_1d(length, in, reinterpret_cast<fftw_complex*>(bins), FFTW_ESTIMATE);
    if (!plan) {
        fftw_free(in);
        fftw_free(bins);
        in = bins = nullptr;
        throw std::bad_alloc();
    }
    n = length;
}

void BlockTransform::transformBlock(const uint8_t* block) {
    foldBlock(block);
    transformFolded();
}

void BlockTransform::foldBlock(const uint8_t* block) {
    foldAndWindow(block, n, channelCount, bits, karaoke, hann.data(), in);
}

void BlockTransform::transformFolded() {
    fftw_execute(plan);
}

void BlockTransform::fullSpectrum(double* out) const {
    std::copy(bins, bins + spectrumSize(), out);
    // A real signal's spectrum is conjugate-symmetric: bin N-k mirrors bin k.
    for (int32_t k = n / 2 + 1; k < n; ++k) {
        out[2 * k] = bins[2 * (n - k)];
        out[2 * k + 1] = -bins[2 * (n - k) + 1];
    }
}

void BlockTransform::convertBlock(const uint8_t* block, double* out) const {
    pcm_frames::foldBlock(block, n, channelCount, bits, karaoke, [out](int32_t k, int32_t x) {
        out[2 * k] = static_cast<double>(x);
        out[2 * k + 1] = 0.0;
    });
}

} // namespace tonalyx
