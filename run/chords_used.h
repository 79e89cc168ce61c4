// The distinct chords of a song, in the order they first sound, as a chart names them
// (moved by a transposition): what a printed chart shows the diagrams of.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chord_map.h"
#include "run/chord_segment.h"

namespace tonalyx {

struct UsedChord {
    ChordValue chord; // moved
    int32_t key = -1; // the moved key at its first segment, for its name's sharps or flats
};

// No chord is left out; a chord that comes back is listed once.
std::vector<UsedChord> chordsUsed(const SongChords& song, int32_t shift);

} // namespace tonalyx
