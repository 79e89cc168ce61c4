// A detection result as the window shows it under a transposition or a capo: the key,
// the key scores, the chord roots and the notes moved by the same number of semitones,
// so that the painter names and lights them moved, while the sound stays as it is.
#pragma once

#include <cstdint>

#include "engine/detection_result.h"

namespace tonalyx {

// shift: semitones up (taken mod 12). Notes move within the note table (a note that
// would leave it goes an octave the other way: only its pitch class is shown).
DetectionResult transposedResult(const DetectionResult& result, int32_t shift, int32_t noteRows);

} // namespace tonalyx
