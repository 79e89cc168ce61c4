// Global and local key scores.
#include "run/key_score.h"

#include "run/block_fields.h"

namespace tonalyx {

std::string keyText(const MusicalKey& key) {
    return key.valid() ? musicalKeyName(key) : "X";
}

double weightedKeyScore(const MusicalKey& reference, const MusicalKey& estimate) {
    const bool referenceNone = reference.tonic < 0;
    const bool estimateNone = estimate.tonic < 0;
    // Missing keys are settled first, because the interval below means nothing for a negative
    // tonic.
    if (referenceNone || estimateNone)
        return referenceNone && estimateNone ? 1.0 : 0.0;
    if (reference == estimate)
        return 1.0;
    // The remainder of a negative difference is negative in C++, so 12 is added and taken again,
    // giving 0 to 11. From A (9) to E (4) the difference is -5, which becomes 7, a fifth up.
    const int32_t up = ((estimate.tonic - reference.tonic) % 12 + 12) % 12;
    if (estimate.minor == reference.minor)
        return up == 7 ? 0.5 : 0.0;
    // C major to A minor is 9 up; A minor to C major is 3 up.
    if ((!reference.minor && up == 9) || (reference.minor && up == 3))
        return 0.3;
    return up == 0 ? 0.2 : 0.0;
}

void KeyScore::addGlobal(const MusicalKey& reference, const MusicalKey& estimate) {
    weightedSum += weightedKeyScore(reference, estimate);
    ++globals;
}

void KeyScore::addLocal(const std::vector<KeySpan>& reference, const std::vector<KeySpan>& estimate) {
    const IntervalAlignment alignment = alignIntervals(timeSpansOf(reference), timeSpansOf(estimate));
    for (const AlignedPiece& piece : alignment.pieces) {
        const MusicalKey& ref = reference[piece.reference].key;
        if (ref.tonic < 0)
            continue;
        localSeconds.weighed += piece.duration;
        // Padding has no entry in estimate, so it is tested before the index; its time counts as
        // weighed but not matched.
        if (piece.estimate != paddingSpan && estimate[piece.estimate].key == ref)
            localSeconds.matched += piece.duration;
    }
}

// Adds sums and counts rather than means, so each recording keeps its weight.
void KeyScore::add(const KeyScore& other) {
    weightedSum += other.weightedSum;
    globals += other.globals;
    localSeconds.add(other.localSeconds);
}

} // namespace tonalyx
