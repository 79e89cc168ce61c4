// Beat times from an onset curve: qm-dsp's TempoTrackV2 (Davies and Plumbley's two-state
// tempo model, a Viterbi path of beat periods, then dynamic programming for the beats).
// It needs the whole curve, so it runs once, after the last hop.
#pragma once

#include <cstdint>
#include <vector>

namespace tonalyx {

class TempoTracker {
public:
    TempoTracker(double sampleRate, int32_t hopFrames);

    // The beats, in hops of the curve (fractions allowed), in time order; none for a curve
    // too short to hold a beat period.
    std::vector<double> beatsOf(const std::vector<double>& onsetCurve) const;

private:
    double rate;
    int32_t hop;
};

} // namespace tonalyx
