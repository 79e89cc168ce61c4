// A song's chords as plain values: the segments along time that a scan finds (the
// stretches a .lab file holds, each with the key detected at its start), and the look-ups
// the window's timeline needs (the segment at a sample, the chord changes before and
// after it). No threads, no sinks: what painting code may include.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chord_map.h"

namespace tonalyx {

struct ChordSegment {
    int64_t start = 0; // first sample frame
    int64_t end = 0;   // one past the last
    ChordValue chord;  // root -1: no chord
    int32_t key = -1;  // detected at the segment's first block
};

// The song's segments in order, without gaps, from 0 to the end of the audio.
struct SongChords {
    int32_t sampleRate = 0;
    int64_t frames = 0; // of the audio
    std::vector<ChordSegment> segments;
};

// Index of the segment that holds sample; -1 when there is none (empty, or past the end).
int32_t segmentIndexAt(const SongChords& song, int64_t sample);
// Start of the first chord change after sample (the end of the song when none is left).
int64_t nextChordChange(const SongChords& song, int64_t sample);
// Start of the segment sounding at sample; within its first second the start of the
// one before, so that repeated presses walk back through the changes.
int64_t previousChordChange(const SongChords& song, int64_t sample);

} // namespace tonalyx
