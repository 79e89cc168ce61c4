// Chord labels read the way mir_eval's chord module reads them for its comparisons
// (mir_eval.chord.encode): its grammar, its table of qualities, its scale degrees, so that
// the evaluation levels of run/chord_recall give the figures the field publishes.
//
// This is not the program's own reading of Harte's notation (engine/reference/harte_chord):
// mir_eval spells the extended shorthands without their upper tones (C:9 is C:7, C:maj13
// is C:maj7), accepts lower-case shorthands only, needs ":" before a bare interval list,
// and knows no b9, #9, #11 or b13 shorthand.
#pragma once

#include <cstdint>
#include <string>

namespace tonalyx {

struct EncodedChord {
    int32_t root = -1;    // 0..11; -1 for "N" and "X"
    int32_t bitmap = 0;   // 12-bit set above the root, the bass included; 0 for "N"
    int32_t bass = -1;    // semitones above the root; -1 for "N" and "X"
    bool unknown = false; // "X": mir_eval's bitmap of twelve -1
};

// Encodes a label; false (and the chord left as "X") when mir_eval would refuse it.
// reduceExtended moves the upper tones of the extended shorthands into the set, within
// the octave, as mir_eval does before it merges equal neighbours for the segmentation.
bool encodeChord(const std::string& label, bool reduceExtended, EncodedChord& chord);

} // namespace tonalyx
