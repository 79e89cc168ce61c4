// Harmony step of the per-block analysis: note list, key, chord candidates and
// the annotation check, in that order, into the block's result.
#include "engine/chord_score.h"
#include "engine/detection_result.h"
#include "engine/detector.h"
#include "engine/key_detector.h"

namespace tonalyx {

void Detector::analyseHarmony(const MediaTime& position, DetectionResult& result) {
    buildNoteList(noteTable, currentKey, result.notes, result.topCount);
    result.position = position;
    result.blockNumber = blockCount;
    result.tuning = tuningOffset;

    result.key = keyDetector.detectKey(position, result.notes);
    result.keyScores.assign(keyDetector.keyScores.begin(), keyDetector.keyScores.end());
    // The key selects the scale mask of the next block's note list.
    currentKey = result.key;

    scoreChords(result.notes, noteTable, useKey ? result.key : -1, result.chords);
    checkScorePoint(position, result);
}

} // namespace tonalyx
