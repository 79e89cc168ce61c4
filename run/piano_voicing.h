// The keys a chord lights on a piano: its tones once each in close position, from its
// bass (the root, or the named bass of an inversion) in the octave above C3, each next
// tone the nearest one above, so that all lie within an octave of the bass; and the two
// octaves of keys a diagram shows, C3 to B4, which always hold them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chord_map.h"

namespace tonalyx {

struct PianoVoicing {
    static constexpr int32_t lowestShown = 48;  // C3
    static constexpr int32_t highestShown = 71; // B4

    // MIDI notes, lowest first; empty for no chord.
    std::vector<int32_t> keys;

    bool lit(int32_t note) const;
};

PianoVoicing pianoVoicing(const ChordValue& chord);

// Whether a MIDI note is a black key.
constexpr bool isBlackKey(int32_t note) {
    const int32_t pc = mod12(note);
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

} // namespace tonalyx
