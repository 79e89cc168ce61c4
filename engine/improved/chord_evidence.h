// The improved mode's chord scores: for every type of the chord table and every root,
// s = t.T / (|t| sqrt k) + beta b[root] / max(max t, max b) + rho ln(w / 85), times the
// hop in seconds, where t and b are the treble and bass chroma, T the chord's binary
// template of k tones and w the type's prior weight.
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

    // The chord table's types, in its order (ascending mask). Chord c has root c % 12
    // and type c / 12.
    ChordEvidence();

    void prepare(const ImprovedValues& values, double hopSeconds);

    // Scores of all chords for one frame's chroma, into scores (chordCount values).
    void score(const Chroma& chroma, double* scores) const;

    ChordValue chordOf(int32_t c) const { return {c % 12, masks[static_cast<size_t>(c / 12)]}; }

private:
    std::array<int32_t, typeCount> masks{};
    std::array<double, typeCount> priors{};                   // ln(w / 85)
    std::array<double, typeCount> toneNorms{};                // 1 / sqrt(k)
    std::array<std::array<int8_t, 6>, typeCount> intervals{}; // tones above the root, -1 ends
    double bassWeight = 0.0;
    double typeWeight = 0.0;
    double hop = 0.0;
};

} // namespace tonalyx
