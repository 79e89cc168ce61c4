// Chord labels in Harte's notation ("C:maj", "A:min7", "Bb:(3,5,b7)/5", "N", "X"), read
// into a root and a twelve-tone interval set the way the field's evaluation tools read
// them, and mapped onto the fifteen chord types of the chord map where one fits.
#pragma once

#include <cstdint>
#include <string>

#include "engine/chord_map.h"

namespace tonalyx {

struct HarteChord {
    enum class Kind { NoChord, Unknown, Chord };
    Kind kind = Kind::NoChord;
    int32_t root = -1;     // 0..11 for a chord
    int32_t tones = 0;     // 12-bit set above the root: the root, the quality and the list
    int32_t intervals = 0; // tones with the bass added, as the evaluation tools compare them
    int32_t bass = 0;      // semitones above the root
};

// Reads a label. Root: A..G with any number of '#' or any number of 'b'. Quality: a
// shorthand (maj, min, dim, aug, 7, maj7, min7, minmaj7, dim7, hdim7, maj6, min6, 9, maj9,
// min9, b9, #9, 11, #11, min11, 13, maj13, min13, b13, sus2, sus4, 1, 5; compared without
// regard to case), optionally followed by "(degree,...)" where "*degree" removes one, then
// optionally "/degree" for the bass, which joins the set. A bare root is major; a bare
// "(...)" list has no shorthand. Degrees beyond the octave (9, 11, 13 written in a list)
// add nothing, as in the evaluation tools. False with the reason for a malformed label.
bool parseHarteChord(const std::string& label, HarteChord& chord, std::string& reason);

// The tones of a shorthand ("maj", "min7", "9": the names above, in lower case) as a
// 12-bit set above the root, the upper tones of the extended ones within the octave;
// false when it is none.
bool shorthandTones(const std::string& name, int32_t& tones);

// The chord type of the chord map for a parsed chord: the type with exactly its tones
// (the bass is left out), or a sixth chord whose set is the
// type's plus the perfect fifth (maj6 -> 6, min6 -> m6). (-1, 0) for no chord or when no
// type fits.
ChordValue chordTypeOf(const HarteChord& chord);

} // namespace tonalyx
