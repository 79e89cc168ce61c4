// The improved mode's chord scores: the treble chroma t limited to a multiple of its third
// largest value, then for every type of the chord table and every root,
// s = t.T / (|t| sqrt k) + beta b[root] / max(max t, max b) + rho ln(w / 85), times the
// hop in seconds, where t and b are the treble and bass chroma, T the chord's binary
// template of k tones and w the type's prior weight. One more state stands for no chord,
// with a constant score: it wins where no chord's tones stand out of the chroma (silence,
// noise, drums alone).
#pragma once

#include <array>
#include <cstdint>

#include "engine/chord_map.h"
#include "engine/improved/chroma_builder.h"
#include "engine/parameters.h"

namespace tonalyx {

class ChordEvidence {
public:
    static constexpr int32_t typeCount = 15;
    static constexpr int32_t chordCount = typeCount * 12;
    static constexpr int32_t noChord = chordCount; // the state index of no chord
    static constexpr int32_t stateCount = chordCount + 1;

    // The chord table's types, in its order (ascending mask). Chord c has root c % 12
    // and type c / 12.
    ChordEvidence();

    void prepare(const ImprovedValues& values, double hopSeconds);

    // Scores of all chords and of no chord for one frame's chroma, into scores
    // (stateCount values).
    void score(const Chroma& chroma, double* scores) const;

    // (-1, 0) for no chord.
    ChordValue chordOf(int32_t c) const {
        return c >= 0 && c < chordCount ? ChordValue{c % 12, masks[static_cast<size_t>(c / 12)]}
                                        : ChordValue{};
    }

private:
    // The learned templates' scores, times their weight, onto the binary ones'.
    void addLearned(double toneScale, double bassScale, const std::array<double, 24>& twice,
                    const std::array<double, 12>& bass, double* scores) const;

    std::array<int32_t, typeCount> masks{};
    std::array<double, typeCount> priors{};                   // ln(w / 85)
    std::array<double, typeCount> toneNorms{};                // 1 / sqrt(k)
    std::array<std::array<int8_t, 6>, typeCount> intervals{}; // tones above the root, -1 ends
    double bassWeight = 0.0;
    double typeWeight = 0.0;
    double noChordScore = 0.0;
    double chromaLimit = 0.0;   // 0: none
    double learnedWeight = 0.0; // 0: the binary templates alone
    double hop = 0.0;
};

} // namespace tonalyx
