// The improved mode's front end: folds each block of PCM frames to one channel (as the
// default transform folds), low-passes it with a Hamming-windowed sinc filter (unit DC
// gain, its delay compensated), keeps every D-th sample, and at every hop transforms
// the last window of decimated samples (Hann window, real FFT) into the magnitudes of
// the bins below the highest analysed frequency, scaled by D so that they match a
// full-rate transform of the whole frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/parameters.h"

struct fftw_plan_s;

namespace tonalyx {

class DecimatingFrontEnd {
public:
    DecimatingFrontEnd() = default;
    ~DecimatingFrontEnd();
    DecimatingFrontEnd(const DecimatingFrontEnd&) = delete;
    DecimatingFrontEnd& operator=(const DecimatingFrontEnd&) = delete;

    // Frame length N at a rate: the power of two nearest frameLength x rate / 44100,
    // at least windowLength.
    static int32_t frameLengthAt(int32_t sampleRate, double frameLength, int32_t windowLength);

    // Raises TextException for a design that cannot work at the rate (window not a power
    // of two, a cut-off above the decimated band, and so on); otherwise gives the frame
    // length N. Allocates nothing: the parameter load asks it before it stores anything.
    static int32_t checkDesign(int32_t sampleRate, const ImprovedValues& values);

    // Fixes the format and the design (checked as checkDesign checks it); allocates and
    // plans (once per run, never per block).
    void prepare(int32_t sampleRate, int32_t channels, int32_t bitsPerSample, const ImprovedValues& values,
                 bool karaokeFold);

    // One block of frameLength() frames of interleaved PCM. Gives the number of frames
    // completed by it; their spectra are magnitudes(i) and their first input frame
    // frameStart(i), for i below that number.
    int32_t pushBlock(const uint8_t* block);

    const double* magnitudes(int32_t i) const { return spectra.data() + static_cast<size_t>(i) * bins; }
    int64_t frameStart(int32_t i) const { return starts[static_cast<size_t>(i)]; }

    int32_t frameLength() const { return n; }
    int32_t hop() const { return n / hopsPerFrame; }
    int32_t hopsPerBlock() const { return hopsPerFrame; }
    int32_t decimation() const { return d; }
    int32_t binCount() const { return bins; }
    double binWidth() const { return width; }
    // The low-pass filter's taps (sum 1).
    const std::vector<double>& filter() const { return taps; }

private:
    void analyseFrame(int32_t slot, const double* samples);
    void release();

    bool karaoke = false;     // L - R/2
    int32_t n = 0;            // input frames per block and per analysis frame
    int32_t d = 1;            // decimation
    int32_t window = 0;       // decimated samples per analysis frame
    int32_t hopsPerFrame = 4; // hops per frame
    int32_t hopDecimated = 0; // decimated samples per hop
    int32_t channelCount = 0;
    int32_t bits = 0;
    int32_t bins = 0;
    double width = 0.0;
    std::vector<double> taps;
    std::vector<double> hann;
    std::vector<double> input;     // the filter's history, then the block being read
    std::vector<double> decimated; // the last window of decimated samples, then the block's
    std::vector<double> spectra;   // magnitudes of the frames completed by the last block
    std::vector<int64_t> starts;
    int64_t blockStart = 0;   // first input frame of the next block
    int64_t nextOutput = 0;   // index of the next decimated sample
    int64_t nextFrameEnd = 0; // decimated index at which the next frame is complete
    int32_t framesDone = 0;   // by the last block
    double* fftIn = nullptr;
    double* fftOut = nullptr; // complex, window / 2 + 1 values
    fftw_plan_s* plan = nullptr;
};

} // namespace tonalyx
