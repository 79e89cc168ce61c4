// Chord scoring of a block: every sounding pitch class is tried as a root, every
// chord type whose tones all sound above it becomes a candidate starting from its
// prior weight, adjusted for the key and the tones' share of the block, and the
// best ten candidates in ranked order are the block's chords.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chord_list.h"
#include "engine/chord_score.h"
#include "engine/midi_reference.h"
#include "engine/note_list.h"
#include "engine/parameters.h"

namespace tonalyx {

// Twelve weights in thousandths of the block's note weight, and the sounding set.
struct ChordProfile {
    std::array<int32_t, 12> weights{};
    int32_t sounding = 0; // 12-bit set of pitch classes
};

// How many tones of the chord lie outside the key's scale mask.
int32_t outOfKeyTones(const ChordScore& chord, int32_t key);

// Keeps the best `limit` candidates in ranked order.
void addCandidate(ChordList& list, const ChordScore& candidate);

class ChordScorer {
public:
    // The values are not owned; they must outlive the scorer. Read at every block.
    explicit ChordScorer(const ParameterValues& parameters) : parameters(parameters) {}

    // The profile of a note list whose entries index rows of the table.
    ChordProfile profileOf(const NoteList& notes, const MidiReference& table) const;

    // Candidates for one root, given the sounding pitch classes relative to it.
    void rootCandidates(int32_t root, int32_t relative, ChordList& list) const;

    // The ranked candidates of a block; key -1 scores without a key.
    void score(const NoteList& notes, const MidiReference& table, int32_t key, ChordList& result) const;

private:
    const ParameterValues& parameters;
};

} // namespace tonalyx
