// The improved mode's inversion naming: once the decoder has chosen a chord for a run of
// hops, its bass is the chord tone that the bass chroma, summed over the run, holds most
// of: the root unless another tone of the chord holds more than a ratio times the root's
// energy, so that a walking bass passing through the third keeps a root-position chord,
// and only when that tone holds a share of the music's energy: a chord with nothing in
// the bass range stays in root position whatever leaks there.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chord_map.h"
#include "engine/parameters.h"

namespace tonalyx {

class InversionChooser {
public:
    // Before every run.
    void prepare(const ImprovedValues& values);

    // Starts the sums of a new chord's run.
    void startSpan();
    // One hop's bass chroma and the sum of its treble chroma, added to the run's sums.
    void add(const std::array<float, 12>& bass, double trebleTotal);
    // The bass of the chord over the run so far, in semitones above its root (0: root
    // position; also for no chord and for a run without bass energy).
    int32_t bassOf(const ChordValue& chord) const;

private:
    // Below this share of the treble energy a bass tone is not heard as the bass.
    static constexpr double audibleShare = 0.01;

    std::array<double, 12> sums{};
    double trebleSum = 0.0;
    double ratio = 0.0;
    double decay = 1.0;
    double weight = 1.0; // of the next hop
};

} // namespace tonalyx
