// Test helper: a song's chord segments made by hand, from the times of the changes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "run/chord_segment.h"

namespace songtest {

// Segments from each change to the next (the last to the end), all with the key.
inline tonalyx::SongChords songOf(const std::vector<std::pair<double, tonalyx::ChordValue>>& changes,
                                  double seconds, int32_t key, int32_t rate) {
    tonalyx::SongChords chords;
    chords.sampleRate = rate;
    chords.frames = static_cast<int64_t>(seconds * rate);
    for (size_t i = 0; i < changes.size(); ++i) {
        const int64_t start = static_cast<int64_t>(changes[i].first * rate);
        const int64_t end =
            i + 1 < changes.size() ? static_cast<int64_t>(changes[i + 1].first * rate) : chords.frames;
        chords.segments.push_back(tonalyx::ChordSegment{start, end, changes[i].second, key});
    }
    return chords;
}

} // namespace songtest
