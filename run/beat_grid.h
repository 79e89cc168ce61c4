// The song's beats as a musician counts them: the tempo they give, the bars they make
// (a bar starts at each first beat, and at the first beat of all), and the bar line
// nearest to a place, which a loop snaps to. Plain look-ups over a BeatTrack, for the
// chart, the ChordPro file and the timeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/beat.h"

namespace tonalyx {

// Beats per minute from the median spacing of the beats; 0 with fewer than two.
double beatTempo(const BeatTrack& beats);
// The tempo as written: rounded to a whole number (half up); 0 when unknown.
int32_t wholeTempo(double tempo);

// One bar: its beats [first, end) in the track.
struct Bar {
    size_t first = 0;
    size_t end = 0;
};
std::vector<Bar> barsOf(const BeatTrack& beats);

// The sample frame of the bar line nearest to frame; frame itself without bars.
int64_t nearestBarFrame(const BeatTrack& beats, int64_t frame, int32_t rate);
// The sample frame of the first bar line after frame; fallback when there is none.
int64_t barLineAfter(const BeatTrack& beats, int64_t frame, int32_t rate, int64_t fallback);

// The whole bars a drag from one frame to another loops (frames, end after start): from
// the bar line nearest to its start to the one nearest to its end; a drag inside one bar,
// or one whose ends are nearest to the same line, loops the bar that holds its middle.
// After the last bar line the loop ends at songEnd; without bars it is the drag itself.
struct BarLoop {
    int64_t start = 0;
    int64_t end = 0;
};
BarLoop barLoop(const BeatTrack& beats, int64_t from, int64_t to, int32_t rate, int64_t songEnd);

} // namespace tonalyx
