// The record of one analysed block: its position, note list, key and key scores,
// ranked chord candidates, tuning and annotation score. Records are plain values;
// every construction and copy takes a new sequence number from a process-wide
// counter, and a process-wide live count tracks how many exist.
#pragma once

#include <cstdint>
#include <vector>

#include "core/wave_format.h"
#include "engine/chord_list.h"
#include "engine/chord_map.h"
#include "engine/musical_key.h"
#include "engine/note_list.h"

namespace tonalyx {

class DetectionResult {
public:
    DetectionResult();
    DetectionResult(const DetectionResult& other);
    // Takes every field of the other record and, being a new copy, a new sequence number.
    DetectionResult& operator=(const DetectionResult& other);
    ~DetectionResult();

    // Records in existence, read under the bookkeeping mutex.
    static int32_t liveCount();

    int32_t blockNumber = -1;
    MediaTime position{};
    int32_t sampleRate = 0; // of the run, so that the position reads as a time
    NoteList notes;
    int32_t topCount = noteListTopCount;
    int32_t key = -1;
    std::vector<int32_t> keyScores;
    // The improved mode's key with its mode; no key in the default mode and in silence.
    MusicalKey localKey;
    ChordList chords;
    double blockScore = -1.0;
    double meanScore = 0.0;
    ChordValue annotatedChord;    // of the score point in force; (-1, 0) when none
    int32_t annotatedSample = -1; // sample field of that point
    int32_t scorePointIndex = -1; // its index among the points read
    double tuning = 0.0;
    int32_t sequenceNumber = 0;

    // The detected chord: the first candidate, or (-1, 0) when there is none.
    ChordValue detectedChord() const { return chords.empty() ? ChordValue{} : chords.front().chord(); }
};

} // namespace tonalyx
