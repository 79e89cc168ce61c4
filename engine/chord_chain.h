// The default mode's harmony stage: from a block's note energies to its note list (shaped
// by the key of the block before), its key and key scores, and its ranked chords (scored
// in the detected key unless the run turns that off). One stage, so that the Detector,
// the benchmarks and the tests all run the same steps in the same order.
#pragma once

#include <cstdint>

#include "core/wave_format.h"
#include "engine/chord_scorer.h"
#include "engine/key_detector.h"
#include "engine/midi_reference.h"
#include "engine/note_list_builder.h"
#include "engine/parameters.h"

namespace tonalyx {

class DetectionResult;

class ChordChain {
public:
    // The parameters are not owned; they must outlive the chain.
    explicit ChordChain(const ParameterValues& parameters, bool useKey = true);

    // The start of a stream: no key yet, the key detector's history empty. The table is
    // the one analyse is given (the key detector names its notes by it).
    void reset(int32_t sampleRate, const MidiReference* table);

    // One block's note list, key, key scores and chords into result; nothing else of it.
    void analyse(const MidiReference& table, const MediaTime& position, DetectionResult& result);

    const KeyDetector& keyDetector() const { return keys; }
    const NoteListBuilder& noteListBuilder() const { return noteLists; }
    const ChordScorer& chordScorer() const { return chords; }
    // The key of the last block; -1 before the first or when none was found.
    int32_t lastKey() const { return currentKey; }

private:
    NoteListBuilder noteLists;
    KeyDetector keys;
    ChordScorer chords;
    bool useKey;
    int32_t currentKey = -1;
};

} // namespace tonalyx
