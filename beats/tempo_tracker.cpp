// Beats from the onset curve with qm-dsp's tempo tracker.
#include "beats/tempo_tracker.h"

#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>

namespace tonalyx {

namespace {

// The tracker's analysis window of the curve: 512 hops (about six seconds); a shorter
// curve gives it nothing to find a period in.
constexpr size_t shortestCurve = 512;

// The first frames weigh the recording's start against the silence before it, and the
// phase history is still empty: their values say nothing about onsets.
constexpr size_t settlingFrames = 2;

} // namespace

TempoTracker::TempoTracker(double sampleRate, int32_t hopFrames) : rate(sampleRate), hop(hopFrames) {}

std::vector<double> TempoTracker::beatsOf(const std::vector<double>& onsetCurve) const {
    std::vector<double> beats;
    if (onsetCurve.size() < shortestCurve)
        return beats;
    std::vector<double> curve = onsetCurve;
    std::fill(curve.begin(), curve.begin() + static_cast<std::ptrdiff_t>(settlingFrames), 0.0);
    TempoTrackV2 tracker(static_cast<float>(rate), static_cast<size_t>(hop));
    std::vector<double> periods(curve.size(), 0.0);
    std::vector<double> tempi;
    tracker.calculateBeatPeriod(curve, periods, tempi);
    tracker.calculateBeats(curve, periods, beats);
    std::sort(beats.begin(), beats.end());
    return beats;
}

} // namespace tonalyx
