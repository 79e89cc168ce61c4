// The texts a block report gives for one analysed block: the key name, the note names
// with octave, and the time of the block in seconds; the improved mode's keys with their
// mode, spelled as their key signature spells the tonic.
#pragma once

#include <string>

#include "engine/midi_reference.h"
#include "engine/musical_key.h"
#include "engine/note_list.h"

namespace tonalyx {

class DetectionResult;

// The key as the trace names it ("Eb", "A"); "" for no key.
std::string keyName(int32_t key);

// The tonic as the key's signature spells it ("F#" in D major, "Eb" in C minor), "major"
// or "minor", and both as "A minor"; "" for no key.
std::string keyTonicName(const MusicalKey& key);
std::string keyModeName(const MusicalKey& key);
std::string musicalKeyName(const MusicalKey& key);

// The key's score, 0 when there is none.
int32_t keyScoreOf(const DetectionResult& result);

// How clearly the detected chord (the first candidate) won the block: (s1 - s2) / s1 for
// its score s1 and the best other candidate's s2 (0 when no other scores above 0), held
// to 0..1; 0 when s1 is not above 0 or the block has no chord.
double chordMargin(const DetectionResult& result);

// Seconds from the start of the audio to the block, "%.6f".
std::string blockSeconds(const DetectionResult& result);

} // namespace tonalyx
