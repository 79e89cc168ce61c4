// Small fixtures for the harmony tests: a note table with flat register weights, note
// lists given as (pitch class, weight) pairs, and block positions.
#pragma once

#include <cmath>
#include <initializer_list>
#include <utility>

#include "core/wave_format.h"
#include "engine/midi_reference.h"
#include "engine/note_list.h"

using namespace tonalyx;

namespace harmony_test {

// Row index of middle C in a table that starts at MIDI 21.
inline constexpr int32_t middleCRow = 39;

// 73 rows, MIDI 21..93, register weight 1 unless told otherwise.
inline MidiReference flatTable(double registerWeight = 1.0) {
    MidiReference table;
    for (int32_t note = 21; note <= 93; ++note) {
        MidiNote row;
        row.note = note;
        row.octave = note / 12 - 1;
        row.pitchClass = note % 12;
        row.frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        row.registerWeight = registerWeight;
        table.rows.push_back(row);
    }
    table.highFrequency = table.rows.back().frequency;
    return table;
}

// A note list from (pitch class, weight) pairs; the energy is the weight in thousandths.
inline NoteList noteList(std::initializer_list<std::pair<int32_t, int32_t>> entries) {
    NoteList list;
    for (const auto& [pitchClass, weight] : entries)
        list.emplace_back(weight / 1000.0, 0.0, middleCRow + pitchClass, weight);
    return list;
}

inline MediaTime samplePosition(uint32_t sample) {
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = sample;
    return position;
}

} // namespace harmony_test
