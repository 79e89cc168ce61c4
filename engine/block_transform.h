// The first stage of the block analysis: one block of interleaved PCM frames folded
// to one value per frame (with the session's karaoke fold), weighted by the Hann
// window and transformed by FFTW's real-input transform, planned once per run, into
// bins 0 .. N/2 of the block's spectrum (the rest mirrors them and is never read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct fftw_plan_s;

namespace tonalyx {

class BlockTransform {
public:
    BlockTransform() = default;
    ~BlockTransform();
    BlockTransform(const BlockTransform&) = delete;
    BlockTransform& operator=(const BlockTransform&) = delete;

    // Fixes the block length, the sample format and the fold (karaoke: L - R/2) and plans
    // the transform; the window is rebuilt when the length changed. Allocates: once per
    // run, never per block.
    void prepare(int32_t length, int32_t channels, int32_t bitsPerSample, bool karaokeFold);

    // One block of length() frames of interleaved little-endian PCM: fold, window and
    // transform into spectrum(). The same as foldBlock, then transformFolded.
    void transformBlock(const uint8_t* block);
    // The two steps of transformBlock, apart for measuring them.
    void foldBlock(const uint8_t* block);
    void transformFolded();

    // The frames of a block folded as transformBlock folds them, into 2 x length()
    // doubles: the values as real parts, imaginary parts 0 (the input of fftForward).
    void convertBlock(const uint8_t* block, double* out) const;

    int32_t length() const { return n; }
    int32_t channels() const { return channelCount; }
    int32_t bitsPerSample() const { return bits; }

    // The window of length(): (1 - cos(2 pi i / N)) / 2, with its last element 0.
    const std::vector<double>& window() const { return hann; }

    // The last block's bins 0 .. N/2, spectrumSize() doubles (re, im interleaved), equal
    // to those of fftForward on the same windowed values.
    const double* spectrum() const { return bins; }
    size_t spectrumSize() const { return n > 0 ? 2 * (static_cast<size_t>(n) / 2 + 1) : 0; }

    // The last block's whole spectrum, 2 x length() doubles: bins N/2+1 .. N-1 are the
    // conjugates of bins N/2-1 .. 1, as a real signal's spectrum is.
    void fullSpectrum(double* out) const;

private:
    void release();

    bool karaoke = false;
    int32_t n = 0;
    int32_t channelCount = -1;
    int32_t bits = 0;
    std::vector<double> hann;
    double* in = nullptr;   // the windowed frames, the transform's input
    double* bins = nullptr; // N/2 + 1 complex values, the transform's output
    fftw_plan_s* plan = nullptr;
};

} // namespace tonalyx
