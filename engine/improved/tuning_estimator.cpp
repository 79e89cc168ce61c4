// Peak picking, the running circular mean of the peaks' deviations, and the quantised offset.
#include "engine/improved/tuning_estimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

// Estimates how far the music's tuning lies from a 440 Hz semitone grid, as a fraction of a
// semitone. Each spectrum's peaks are added as vectors to sums that run on until the next prepare,
// and the angle of the total is the estimate. observe returns true only when the rounded estimate
// has changed, so a caller can keep what it derived from the old one.
void TuningEstimator::prepare(double binWidth, int32_t binCount, const ImprovedValues& values) {
    width = binWidth;
    // Both ends stay one bin inside the spectrum because the peak test reads m[k - 1] and m[k +
    // 1].
    lowBin = std::max<int32_t>(
        1, static_cast<int32_t>(std::ceil(values[ImprovedParam::improved_TuningLowest] / width)));
    highBin = std::min<int32_t>(binCount - 2, static_cast<int32_t>(std::floor(
                                                  values[ImprovedParam::improved_TuningHighest] / width)));
    rangeFactor = std::pow(10.0, -values[ImprovedParam::improved_TuningRange] / 20.0);
    prior = values[ImprovedParam::improved_TuningPrior];
    quantum = values[ImprovedParam::improved_TuningQuantum];
    sumRe = 0.0;
    sumIm = 0.0;
    sumWeight = 0.0;
    frameCount = 0;
    current = 0.0;
}

bool TuningEstimator::observe(const double* m) {
    if (highBin <= lowBin)
        return false;
    double strongest = 0.0;
    for (int32_t k = lowBin; k <= highBin; ++k)
        strongest = std::max(strongest, m[k]);
    ++frameCount;
    if (strongest > 0.0) {
        const double floor = strongest * rangeFactor;
        for (int32_t k = lowBin; k <= highBin; ++k) {
            const double b = m[k];
            // Strict on the left and not on the right, so two equal top bins count as one peak.
            // Zero neighbours are skipped because their logarithm is taken next.
            if (!(b >= floor && b > m[k - 1] && b >= m[k + 1]) || m[k - 1] <= 0.0 || m[k + 1] <= 0.0)
                continue;
            const double la = std::log(m[k - 1]);
            const double lb = std::log(b);
            const double lc = std::log(m[k + 1]);
            const double curvature = la - 2 * lb + lc;
            // Vertex of the parabola through the three log magnitudes: 0, 2 and 1 give a curvature
            // of -3 and p = 1/6, towards the stronger right neighbour.
            const double p = curvature < 0.0 ? 0.5 * (la - lc) / curvature : 0.0;
            const double frequency = (k + p) * width;
            const double magnitude = std::exp(lb - 0.25 * (la - lc) * p);
            const double semitones = 12.0 * std::log2(frequency / 440.0);
            const double delta = semitones - std::round(semitones);
            // Deviations wrap at half a semitone, so they are averaged as angles: 0.49 and -0.49
            // are neighbours here, where a plain mean would give 0.
            sumRe += magnitude * std::cos(2 * std::numbers::pi * delta);
            sumIm += magnitude * std::sin(2 * std::numbers::pi * delta);
            sumWeight += magnitude;
        }
    }
    if (sumWeight <= 0.0)
        return false;
    // The prior acts as that many average frames in perfect tuning. With a prior of 10 and all
    // peaks at +0.25, ten frames give 0.125 and thirty about 0.2.
    double estimate = std::atan2(sumIm, sumRe + prior * sumWeight / frameCount) / (2 * std::numbers::pi);
    if (quantum > 0.0)
        estimate = std::round(estimate / quantum) * quantum;
    if (estimate == current)
        return false;
    current = estimate;
    return true;
}

} // namespace tonalyx
