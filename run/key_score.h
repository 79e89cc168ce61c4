// Estimated keys scored against a reference, as the field scores them:
//
// - the global key of a recording with mir_eval.key.weighted_score: 1 for the same key,
//   0.5 for the key a fifth above in the same mode, 0.3 for the relative key (the minor
//   key a major sixth above a major reference, the major key a minor third above a minor
//   one), 0.2 for the parallel key (same tonic, other mode), 0 otherwise; "X" (no key)
//   scores 1 against "X" and 0 against any key;
// - the local key as the share of time in which the estimated key is the reference's,
//   on the grid of run/interval_alignment (the estimate padded with no key); reference
//   spans with "X" are left out.
//
// A corpus figure is the mean of the recordings' global scores and the time-weighted
// local accuracy over all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/musical_key.h"
#include "run/interval_alignment.h"

namespace tonalyx {

// "C major", "F# major", "Eb minor", "X" for none: the tonic as the key signature spells it.
std::string keyText(const MusicalKey& key);

struct KeySpan {
    double start = 0.0; // seconds
    double end = 0.0;
    MusicalKey key;
    int32_t line = 0; // 1-based line in its file
};

// mir_eval.key.weighted_score.
double weightedKeyScore(const MusicalKey& reference, const MusicalKey& estimate);

class KeyScore {
public:
    // A recording's global key.
    void addGlobal(const MusicalKey& reference, const MusicalKey& estimate);
    // A recording's key spans; nothing when the reference has none.
    void addLocal(const std::vector<KeySpan>& reference, const std::vector<KeySpan>& estimate);
    void add(const KeyScore& other);

    // Mean weighted score of the global keys, 0 when there is none.
    double weighted() const { return globals > 0 ? weightedSum / globals : 0.0; }
    int32_t globalCount() const { return globals; }
    const WeighedSeconds& local() const { return localSeconds; }

private:
    double weightedSum = 0.0;
    int32_t globals = 0;
    WeighedSeconds localSeconds;
};

} // namespace tonalyx
