// The distinct chords of a song.
#include "run/chords_used.h"

#include <algorithm>

#include "run/chord_chart.h"

namespace tonalyx {

std::vector<UsedChord> chordsUsed(const SongChords& song, int32_t shift) {
    std::vector<UsedChord> used;
    for (const ChordSegment& segment : song.segments) {
        // A negative root means no chord, so the segment adds no entry.
        if (segment.chord.root < 0)
            continue;
        const ChordValue moved = transposedChord(segment.chord, shift);
        // Chords are compared after the move, and the entry keeps the key of its first segment
        // even when the chord returns under another key.
        if (std::none_of(used.begin(), used.end(), [&](const UsedChord& u) { return u.chord == moved; }))
            used.push_back(UsedChord{moved, transposedKey(segment.key, shift)});
    }
    return used;
}

} // namespace tonalyx
