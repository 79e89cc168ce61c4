// The note list step of a block: folds the note table's energies (this block's and
// the aged history) into twelve pitch-class shares, weighs them by register and
// against pitch classes outside the current key, and keeps the strongest seven.
#pragma once

#include <cstdint>

#include "engine/midi_reference.h"
#include "engine/note_list.h"
#include "engine/parameters.h"

namespace tonalyx {

class NoteListBuilder {
public:
    // The values are not owned; they must outlive the builder. Read at every build.
    explicit NoteListBuilder(const ParameterValues& parameters) : parameters(parameters) {}

    // The note list of the table's energies; key 0..11 biases against the pitch classes
    // outside its scale, -1 biases nothing. topCount is set to the entries kept.
    void build(const MidiReference& table, int32_t key, NoteList& notes, int32_t& topCount) const;

private:
    const ParameterValues& parameters;
};

} // namespace tonalyx
