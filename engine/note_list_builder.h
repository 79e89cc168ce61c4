// The note list step of a block: folds the note table's energies (this block's and
// the aged history) into twelve pitch-class shares, weighs them by register and
// against pitch classes outside the current key, and keeps the strongest seven.
#pragma once

#include <array>
#include <cstddef>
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
    // Not for two threads at once: it keeps the register weights of the last build.
    void build(const MidiReference& table, int32_t key, NoteList& notes, int32_t& topCount) const;

private:
    // The weight of every row, registerWeight to the power midiref_BassBiasExp: the same
    // for every block of a run, so computed again only when a row's weight or the
    // exponent changed since the last build.
    const double* registerFactors(const MidiReference& table, double exponent) const;

    const ParameterValues& parameters;
    static constexpr size_t cachedRows = 128;
    mutable std::array<double, cachedRows> weights{};
    mutable std::array<double, cachedRows> factors{};
    mutable size_t factorCount = 0;
    mutable double factorExponent = 0.0;
};

} // namespace tonalyx
