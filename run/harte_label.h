// Chord labels in Harte's notation (root:shorthand, or root:(degrees) where no
// shorthand names the type), as .lab files and the block reports write them.
#pragma once

#include <string>

#include "engine/chord_map.h"

namespace tonalyx {

// "C:maj", "A:min7", "D:(3,#5,b7)", "C:maj/3", "G:7/b7"; "N" for no chord, "X" for a
// type outside the table. useFlats spells the root with flats ("Bb:maj").
std::string harteLabel(const ChordValue& chord, bool useFlats = false);

} // namespace tonalyx
