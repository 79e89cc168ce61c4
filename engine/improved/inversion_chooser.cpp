// Sums of the bass chroma over a chord's run, and the bass tone they name.
#include "engine/improved/inversion_chooser.h"

#include <algorithm>

namespace tonalyx {

// Adds up bass chroma hop by hop, earlier hops weighing differently from later ones, and reads the
// chord's bass tone off the sums. startSpan has to come before a new chord's first hop, or the old
// chord's energy stays in; prepare calls it for the first run. bassOf changes nothing, so it can
// be asked again as the run grows.
void InversionChooser::prepare(const ImprovedValues& values) {
    values.check(ImprovedParam::improved_InversionRatio);
    ratio = values[ImprovedParam::improved_InversionRatio];

    values.check(ImprovedParam::improved_InversionDecay);
    decay = values[ImprovedParam::improved_InversionDecay];
    startSpan();
}

void InversionChooser::startSpan() {
    sums.fill(0.0);
    trebleSum = 0.0;
    weight = 1.0;
}

void InversionChooser::add(const std::array<float, 12>& bass, double trebleTotal) {
    for (size_t p = 0; p < 12; ++p)
        sums[p] += weight * bass[p];
    trebleSum += weight * trebleTotal;
    // The nth hop of a run weighs decay to the power n - 1: at a decay of 0.9 the third counts
    // 0.81.
    weight *= decay;
}

int32_t InversionChooser::bassOf(const ChordValue& chord) const {
    if (chord.root < 0 || chord.mask == 0)
        return 0;
    const double rootEnergy = sums[static_cast<size_t>(mod12(chord.root))];
    int32_t best = 0;
    // Another tone has to pass both bars: with a ratio of 2, a root sum of 3 and a treble sum of
    // 400, max(6, 4) asks for more than 6.
    double bestEnergy = std::max(rootEnergy * ratio, audibleShare * trebleSum);
    for (int32_t i = 1; i < 12; ++i) {
        if ((chord.mask & (1 << i)) == 0)
            continue;
        const double e = sums[static_cast<size_t>(mod12(chord.root + i))];
        if (e > bestEnergy) {
            best = i;
            bestEnergy = e;
        }
    }
    return best;
}

} // namespace tonalyx
