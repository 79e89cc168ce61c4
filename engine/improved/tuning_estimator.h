// The improved mode's tuning estimate: once per frame length, the spectral peaks between
// the lowest and highest tuning frequency that lie within a range of the frame's
// strongest peak are located by parabolic interpolation on log magnitude; each peak's
// deviation from the nearest equal-tempered semitone (A4 = 440 Hz) enters running sums
// over the whole run, Z = sum m e^(2 pi i delta) and W = sum m, and the offset is
// arg(Z + prior W / frames) / 2 pi semitones, quantised (the real term pulls a weak
// estimate towards standard tuning).
#pragma once

#include <cstdint>

#include "engine/parameters.h"

namespace tonalyx {

class TuningEstimator {
public:
    // Before every run: the bin spacing, the usable bins and the design.
    void prepare(double binWidth, int32_t binCount, const ImprovedValues& values);

    // One frame's magnitudes (binCount of them). Gives true when the offset changed.
    bool observe(const double* magnitudes);

    // Semitones; positive when the recording is sharp.
    double offset() const { return current; }
    int32_t frames() const { return frameCount; }

private:
    double width = 0.0;
    int32_t lowBin = 1;
    int32_t highBin = 0;
    double rangeFactor = 0.0; // magnitude ratio to the strongest peak
    double prior = 0.0;
    double quantum = 0.0;
    double sumRe = 0.0;
    double sumIm = 0.0;
    double sumWeight = 0.0;
    int32_t frameCount = 0;
    double current = 0.0;
};

} // namespace tonalyx
