// One chord candidate of a block: the chord as (root, mask, bass) and its score, ranked
// by score in the candidate lists.
#pragma once

#include <cstdint>

#include "engine/chord_map.h"
#include "engine/heapable.h"

namespace tonalyx {

class ChordScore final : public Heapable {
public:
    ChordScore() = default;
    ChordScore(int32_t score, int32_t root, int32_t mask, int32_t bass = 0)
        : score(score), root(root), mask(mask), bass(bass) {}
    ChordScore(const ChordScore&) = default;
    ChordScore& operator=(const ChordScore&) = default;

    bool greaterThan(const Heapable& other) const override {
        return score > static_cast<const ChordScore&>(other).score;
    }

    ChordValue chord() const { return {root, mask, bass}; }

    int32_t score = 0;
    int32_t root = -1;
    int32_t mask = 0;
    int32_t bass = 0; // semitones above the root, 0 for root position
};

} // namespace tonalyx
