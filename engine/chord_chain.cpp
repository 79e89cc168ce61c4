// The default mode's note list, key and chords of one block.
#include "engine/chord_chain.h"

#include "engine/detection_result.h"

namespace tonalyx {

// Each block's note list is built with the key left by the block before and then yields this
// block's key; notes and key together rank the chords, and reset starts a new stream.
ChordChain::ChordChain(const ParameterValues& parameters, bool useKey)
    : noteLists(parameters), keys(parameters), chords(parameters), useKey(useKey) {}

void ChordChain::reset(int32_t sampleRate, const MidiReference* table) {
    keys.reset(sampleRate, table);
    currentKey = -1;
}

void ChordChain::analyse(const MidiReference& table, const MediaTime& position, DetectionResult& result) {
    noteLists.build(table, currentKey, result.notes, result.topCount);
    result.key = keys.detectKey(position, result.notes);
    result.keyScores.assign(keys.keyScores().begin(), keys.keyScores().end());
    currentKey = result.key;
    // With useKey off the chords are scored without a key, yet result.key and the next block's
    // note list still carry the detected one.
    chords.score(result.notes, table, useKey ? result.key : -1, result.chords);
}

} // namespace tonalyx
