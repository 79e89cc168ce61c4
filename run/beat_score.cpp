// Matching estimated beats to a reference, as mir_eval does.
#include "run/beat_score.h"

#include <cmath>

namespace tonalyx {

double BeatMatch::fMeasure() const {
    if (reference == 0 || estimated == 0)
        return 0.0;
    const double p = precision();
    const double r = recall();
    return p + r == 0 ? 0.0 : 2 * p * r / (p + r);
}

void BeatMatch::add(const BeatMatch& other) {
    reference += other.reference;
    estimated += other.estimated;
    matched += other.matched;
    offsetSum += other.offsetSum;
}

BeatMatch matchBeats(const std::vector<double>& reference, const std::vector<double>& estimated,
                     double window, double trim) {
    std::vector<double> ref;
    std::vector<double> est;
    for (double t : reference)
        if (t >= trim)
            ref.push_back(t);
    for (double t : estimated)
        if (t >= trim)
            est.push_back(t);
    BeatMatch match;
    match.reference = ref.size();
    match.estimated = est.size();
    // On a line, with one window for all, taking the earliest beat still in reach of the
    // earliest unmatched one gives a largest matching, the bipartite matching mir_eval finds.
    size_t i = 0;
    size_t j = 0;
    while (i < ref.size() && j < est.size()) {
        if (std::fabs(ref[i] - est[j]) <= window) {
            ++match.matched;
            match.offsetSum += est[j] - ref[i];
            ++i;
            ++j;
        } else if (est[j] < ref[i]) {
            ++j;
        } else {
            ++i;
        }
    }
    return match;
}

std::vector<double> beatSeconds(const BeatTrack& track) {
    std::vector<double> seconds;
    seconds.reserve(track.size());
    for (const Beat& beat : track)
        seconds.push_back(beat.seconds);
    return seconds;
}

std::vector<double> barSeconds(const BeatTrack& track) {
    std::vector<double> seconds;
    for (const Beat& beat : track)
        if (beat.beatInBar == 1)
            seconds.push_back(beat.seconds);
    return seconds;
}

} // namespace tonalyx
