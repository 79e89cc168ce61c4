// Builds the note table: frequencies as a running product of the semitone ratio,
// register weights from a raised cosine, pitch-class names from the name tables.
// Looks up a row's pitch class with the checks of a vector subscript.
#include "engine/midi_reference.h"

#include <cmath>
#include <stdexcept>

#include "core/errors.h"
#include "engine/chord_map.h"

namespace tonalyx {

void buildMidiReference(MidiReference& reference) {
    reference.lowNote = 21;
    reference.lowFrequency = 27.5;
    reference.highNote = 93;
    reference.highFrequency = -1.0;
    reference.startOctave = 0;
    const double ratio = std::pow(2.0, 0.08333333333333333);

    reference.rows.assign(static_cast<size_t>(reference.highNote - reference.lowNote + 1), MidiNote());

    int32_t octave = reference.startOctave;
    int32_t pitchClass = 9;
    double frequency = reference.lowFrequency;
    for (size_t k = 0; k < reference.rows.size(); ++k) {
        MidiNote& row = reference.rows[k];
        row.note = reference.lowNote + static_cast<int32_t>(k);
        row.octave = octave;
        row.pitchClass = pitchClass;
        row.frequency = frequency;
        row.registerWeight = (1 - std::cos(static_cast<double>(k) * 6.283185307179586 * 1.15 / 100)) * 0.5;
        row.history = 0.0;
        row.current = 0.0;
        row.name = flatNames[pitchClass];
        if (std::string(sharpNames[pitchClass]) != row.name)
            row.name += std::string("/") + sharpNames[pitchClass];

        if (row.note == 60 && std::fabs(1 - std::fabs(frequency / 261.626)) > 1e-5)
            throw MultimediaException(29, "MIDI note calculation broken");

        frequency *= ratio;
        if (++pitchClass > 11) {
            pitchClass = 0;
            ++octave;
        }
    }
    reference.highFrequency = reference.rows.back().frequency;
}

void throwBadSubscript() {
    throw std::out_of_range("invalid vector subscript");
}

int32_t pitchClassOfRow(const MidiReference& table, int32_t noteIndex) {
    if (noteIndex < 0 || static_cast<size_t>(noteIndex) >= table.rows.size())
        throwBadSubscript();
    const int32_t p = table.rows[noteIndex].pitchClass;
    if (p < 0 || p > 11)
        throwBadSubscript();
    return p;
}

} // namespace tonalyx
