// The first stage of the block analysis: one block of interleaved PCM frames folded
// to one value per frame (with the session's karaoke fold), weighted by the Hann
// window and transformed by FFTW's real-input transform, planned once per run, into
// the whole complex spectrum of the block.
#pragma once

#include <cstdint>
#include <vector>

struct fftw_plan_s;

namespace tonalyx {

struct SessionState;

class BlockTransform {
public:
    // The session gives the karaoke fold, read at every block; not owned.
    explicit BlockTransform(const SessionState& session);
    ~BlockTransform();
    BlockTransform(const BlockTransform&) = delete;
    BlockTransform& operator=(const BlockTransform&) = delete;

    // Fixes the block length and the sample format and plans the transform; the window
    // is rebuilt when the length changed. Allocates: once per run, never per block.
    void prepare(int32_t length, int32_t channels, int32_t bitsPerSample);

    // One block of length() frames of interleaved little-endian PCM: fold, window and
    // transform in one pass into spectrum().
    void transformBlock(const uint8_t* block);

    // The frames of a block folded as transformBlock folds them, into 2 x length()
    // doubles: the values as real parts, imaginary parts 0 (the input of fftForward).
    void convertBlock(const uint8_t* block, double* out) const;

    int32_t length() const { return n; }
    int32_t channels() const { return channelCount; }
    int32_t bitsPerSample() const { return bits; }

    // The window of length(): (1 - cos(2 pi i / N)) / 2, with its last element 0.
    const std::vector<double>& window() const { return hann; }

    // The last block's spectrum, 2 x length() doubles (re, im interleaved), equal to that
    // of fftForward on the same windowed values: bins N/2+1 .. N-1 mirror bins N/2-1 .. 1.
    const double* spectrum() const { return bins.data(); }

private:
    void release();

    const SessionState& session;
    int32_t n = 0;
    int32_t channelCount = -1;
    int32_t bits = 0;
    std::vector<double> hann;
    std::vector<double> bins;
    double* in = nullptr;
    fftw_plan_s* plan = nullptr;
};

} // namespace tonalyx
