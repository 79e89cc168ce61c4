// Beat tracking scored as mir_eval's beat module scores it (mir_eval.beat.f_measure): both
// sequences trimmed to the beats at or after 5 s (trim_beats), then the most beats matched
// one to one within +-70 ms (util.match_events), precision the matches over the estimated
// beats, recall over the reference's, F their harmonic mean; 0 when either sequence is
// empty after the trim. Bars are scored the same way on the bars' first beats.
#pragma once

#include <cstddef>
#include <vector>

#include "core/beat.h"

namespace tonalyx {

struct BeatMatch {
    size_t reference = 0; // beats of the reference after the trim
    size_t estimated = 0; // of the estimate
    size_t matched = 0;
    double offsetSum = 0; // of the matched pairs, estimate less reference, in seconds

    double precision() const { return estimated == 0 ? 0.0 : static_cast<double>(matched) / estimated; }
    double recall() const { return reference == 0 ? 0.0 : static_cast<double>(matched) / reference; }
    // mir_eval's F-measure: 0 when either sequence is empty or nothing matched.
    double fMeasure() const;
    // How early (negative) or late the matched beats fall on average.
    double meanOffset() const { return matched == 0 ? 0.0 : offsetSum / static_cast<double>(matched); }
    void add(const BeatMatch& other);
};

inline constexpr double beatWindowSeconds = 0.07;
inline constexpr double beatTrimSeconds = 5.0;

// Both in seconds, in time order.
BeatMatch matchBeats(const std::vector<double>& reference, const std::vector<double>& estimated,
                     double window = beatWindowSeconds, double trim = beatTrimSeconds);

// The seconds of every beat, or of the bars' first beats alone.
std::vector<double> beatSeconds(const BeatTrack& track);
std::vector<double> barSeconds(const BeatTrack& track);

} // namespace tonalyx
