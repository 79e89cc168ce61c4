// Key decision: sparse evaluation, profile scores and the history rules.
#include "engine/key_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "engine/chord_map.h"
#include "engine/int_math.h"

namespace tonalyx {

void KeyDetector::reset(int32_t newPeriod, const MidiReference* noteTable) {
    drawPeriod = newPeriod;
    table = noteTable;
    current = -1;
    previous = -1;
    scores.fill(0);
    counts.fill(0);
    evaluationCount = 0;
}

int32_t KeyDetector::keptKey() const {
    if (current < 0 || current > 11)
        return -1;
    const int32_t threshold = truncToInt(parameters[Param::keydetector_DetectThreshhold]);
    return scores[current] > threshold ? current : -1;
}

int32_t KeyDetector::detectKey(const MediaTime& position, const NoteList& notes) {
    if (drawPeriod != 0) {
        // Evaluate less often as the piece goes on: p = exp(-sqrt(seconds / 100)).
        const double t = static_cast<double>(position.u.sample) / (drawPeriod * 100.0);
        const double p = std::exp(-std::sqrt(t));
        const double r = draws.next();
        if (!(p > r))
            return keptKey();
    }
    if (!table)
        throw std::logic_error("KeyDetector: no note table");

    evaluationCount = evaluationCount + 1;
    previous = current;
    current = -1;
    int32_t best = std::numeric_limits<int32_t>::min();
    const double historyReward = parameters[Param::keydetector_KeyHistoryRewardFactor];
    for (int32_t k = 0; k < 12; ++k) {
        int32_t s = 0;
        for (const FrequencyEntry& entry : notes) {
            const int32_t p = pitchClassOfRow(*table, entry.noteIndex);
            s = wrapAdd(s, wrapMul(keyProfile[mod12(p - k)], entry.weight));
        }
        s = wrapAdd(s, truncToInt(scores[k] * historyReward));
        scores[k] = s;
        if (s > best) {
            current = k;
            best = s;
        }
    }
    if (current < 0)
        return -1; // every score at the lowest value: no key to decide on

    // A key a fourth or fifth away must beat the boosted previous key.
    if (previous != -1 && previous != current) {
        const int32_t distance = std::abs(current - previous);
        if (distance == 5 || distance == 7) {
            const double boost = parameters[Param::keydetector_KeyRelatedBoostFactor];
            scores[previous] = wrapAdd(scores[previous], truncToInt(scores[current] * boost));
            if (scores[previous] >= scores[current])
                current = previous;
        }
    }

    counts[current] = counts[current] + 1;

    // Once there is some history, a change must also beat the keys' past shares.
    if (evaluationCount > 10 && current != previous && previous >= 0 && previous <= 11) {
        const double historyWeight = parameters[Param::keydetector_HistoryWeight];
        const auto f = [&](int32_t x) {
            const int32_t share = counts[x] * 100 / evaluationCount;
            return std::pow(std::max(1, share) / 100.0, historyWeight);
        };
        if (f(previous) * scores[previous] >= f(current) * scores[current])
            current = previous;
    }
    return current;
}

} // namespace tonalyx
