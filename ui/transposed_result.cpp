// Moving a result's key, chords and notes.
#include "ui/transposed_result.h"

#include <vector>

#include "run/chord_chart.h"

namespace tonalyx {

// Works on a copy, so the caller's result stays unchanged, and moves each part by the same steps;
// a shift of whole octaves returns the copy as it is.
DetectionResult transposedResult(const DetectionResult& result, int32_t shift, int32_t noteRows) {
    DetectionResult moved = result;
    const int32_t steps = mod12(shift);
    if (steps == 0)
        return moved;
    moved.key = transposedKey(result.key, steps);
    if (result.localKey.valid())
        moved.localKey.tonic = mod12(result.localKey.tonic + steps);
    // Reads from result and writes to moved, so no score is overwritten before its turn.
    if (result.keyScores.size() == 12)
        for (size_t i = 0; i < 12; ++i)
            moved.keyScores[static_cast<size_t>(mod12(static_cast<int32_t>(i) + steps))] =
                result.keyScores[i];
    for (ChordScore& candidate : moved.chords)
        if (candidate.root >= 0)
            candidate.root = mod12(candidate.root + steps);
    for (FrequencyEntry& note : moved.notes) {
        int32_t index = note.noteIndex + steps;
        // With 88 rows, note 86 moved by 3 would be 89 and becomes 77.
        if (index >= noteRows)
            index -= 12;
        if (note.noteIndex >= 0 && index >= 0)
            note.noteIndex = index;
    }
    return moved;
}

} // namespace tonalyx
