// The note table through which the engine sees the spectrum: 73 equal-tempered
// notes from A0 (MIDI 21) to A6 (MIDI 93) with pitch class, register weight and
// the per-block energies that the note-energy pass fills in; and the checked
// look-up of a row's pitch class that the harmony steps use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

struct MidiNote {
    int32_t note = -1;
    int32_t octave = -1;
    int32_t pitchClass = -1;
    double frequency = 0.0;
    double registerWeight = 0.0;
    double history = 0.0;
    double current = 0.0;
    std::string name;
};

struct MidiReference {
    std::vector<MidiNote> rows;
    int32_t lowNote = 21;
    double lowFrequency = 27.5;
    int32_t highNote = 93;
    double highFrequency = -1.0;
    int32_t startOctave = 0;
};

// Fills the table (73 rows). Raises MultimediaException 29 "MIDI note calculation broken"
// when middle C does not come out at 261.626 Hz.
void buildMidiReference(MidiReference& reference);

// Pitch class of the row at noteIndex; a bad index or pitch class raises out_of_range.
int32_t pitchClassOfRow(const MidiReference& table, int32_t noteIndex);

// Raises std::out_of_range("invalid vector subscript"), the error of a bad row or pitch class.
[[noreturn]] void throwBadSubscript();

} // namespace tonalyx
