// PCM fold, Hann window and the FFTW real-input transform of a block.
#include "engine/block_transform.h"

#include <cmath>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <numbers>

#include "engine/fftw_planner.h"
#include "engine/pcm_frames.h"
#include "engine/session_state.h"

namespace tonalyx {

namespace {
// FFTW's planner keeps process-wide tables and is not thread-safe; execution is.
std::mutex& plannerMutex() {
    return fftwPlannerMutex();
}
} // namespace

BlockTransform::BlockTransform(const SessionState& session) : session(session) {}

BlockTransform::~BlockTransform() {
    release();
}

void BlockTransform::release() {
    std::lock_guard<std::mutex> lock(plannerMutex());
    if (plan)
        fftw_destroy_plan(plan);
    if (in)
        fftw_free(in);
    plan = nullptr;
    in = nullptr;
}

void BlockTransform::prepare(int32_t length, int32_t channels, int32_t bitsPerSample) {
    channelCount = channels;
    bits = bitsPerSample;
    bins.resize(2 * static_cast<size_t>(length));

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
    if (!in)
        throw std::bad_alloc();
    for (int32_t i = 0; i < length; ++i)
        in[i] = 0.0;
    // FFTW_ESTIMATE: the same plan, and so the same rounding, in every run.
    plan = fftw_plan_dft_r2c_1d(length, in, reinterpret_cast<fftw_complex*>(bins.data()), FFTW_ESTIMATE);
    if (!plan) {
        fftw_free(in);
        in = nullptr;
        throw std::bad_alloc();
    }
    n = length;
}

void BlockTransform::transformBlock(const uint8_t* block) {
    // Conversion and window in one pass, straight into the transform's input: the same
    // values as converting into the spectrum and windowing it there.
    double* input = in;
    const double* w = hann.data();
    pcm_frames::foldBlock(block, n, channelCount, bits, session.karaokeFold,
                          [input, w](int32_t k, int32_t x) { input[k] = static_cast<double>(x) * w[k]; });
    fftw_execute(plan);

    // A real signal's spectrum is conjugate-symmetric: bin N-k mirrors bin k.
    const double* __restrict lower = bins.data() + 2;
    double* __restrict upper = bins.data() + 2 * (n - 1);
    for (int32_t k = 1; k < n / 2; ++k, lower += 2, upper -= 2) {
        upper[0] = lower[0];
        upper[1] = -lower[1];
    }
}

void BlockTransform::convertBlock(const uint8_t* block, double* out) const {
    pcm_frames::foldBlock(block, n, channelCount, bits, session.karaokeFold, [out](int32_t k, int32_t x) {
        out[2 * k] = static_cast<double>(x);
        out[2 * k + 1] = 0.0;
    });
}

} // namespace tonalyx
