// Finding places in a song's chord segments.
#include "run/chord_segment.h"

#include <algorithm>

namespace tonalyx {

// Needs segments sorted by start. upper_bound finds the first one starting after sample, and the
// one before it is the candidate: with starts 0, 100 and 250, sample 100 gives index 1.
int32_t segmentIndexAt(const SongChords& song, int64_t sample) {
    const auto& segments = song.segments;
    const auto after =
        std::upper_bound(segments.begin(), segments.end(), sample,
                         [](int64_t s, const ChordSegment& segment) { return s < segment.start; });
    if (after == segments.begin())
        return -1;
    const auto index = static_cast<int32_t>(after - segments.begin()) - 1;
    return sample < segments[static_cast<size_t>(index)].end ? index : -1;
}

int64_t nextChordChange(const SongChords& song, int64_t sample) {
    for (const ChordSegment& segment : song.segments)
        if (segment.start > sample)
            return segment.start;
    return song.frames;
}

// With changes at 0, 1000 and 5000 and a rate of 1000, sample 5500 returns 1000, while 6000
// returns 5000.
int64_t previousChordChange(const SongChords& song, int64_t sample) {
    const int64_t second = song.sampleRate;
    int64_t found = 0;
    for (const ChordSegment& segment : song.segments) {
        if (segment.start + second > sample)
            break;
        found = segment.start;
    }
    return found;
}

} // namespace tonalyx
