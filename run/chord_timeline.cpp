// Building the song's chord segments.
#include "run/chord_timeline.h"

#include <algorithm>

#include "core/errors.h"
#include "engine/detection_result.h"

namespace tonalyx {

ChordTimeline::ChordTimeline(const std::atomic<bool>* cancel) : cancelled(cancel) {}

// Drops what an earlier run collected, so one object can serve several runs.
void ChordTimeline::runStarted(const RunShape& shape) {
    rate = shape.sampleRate();
    blockLength = shape.blockLength;
    analysedEnd = 0;
    segments.clear();
}

void ChordTimeline::blockAnalysed(const DetectionResult& result) {
    // Tested before anything is changed, so finish() still gives the segments up to the previous
    // block.
    if (cancelled && cancelled->load())
        throw TextException("song scan cancelled");
    const int64_t start = static_cast<int64_t>(result.position.u.sample);
    analysedEnd = start + blockLength;
    const ChordValue chord = result.detectedChord();
    // The bass is not compared: a block that differs only there extends the segment, which keeps
    // the bass and key of its first block.
    if (!segments.empty() && segments.back().chord.root == chord.root &&
        segments.back().chord.mask == chord.mask) {
        segments.back().end = analysedEnd;
        return;
    }
    // Ending the old segment where the new one starts leaves no gap or overlap between them.
    if (!segments.empty())
        segments.back().end = start;
    segments.push_back(ChordSegment{start, analysedEnd, chord, result.key});
}

SongChords ChordTimeline::finish(int64_t frames) const {
    SongChords song;
    song.sampleRate = rate;
    // The last block may reach past the audio: with blocks of 4096 and 10000 frames, an end of
    // 12288 becomes 10000.
    song.frames = frames < 0 ? analysedEnd : std::min(frames, analysedEnd);
    for (const ChordSegment& segment : segments) {
        if (segment.start >= song.frames)
            break;
        song.segments.push_back(segment);
        song.segments.back().end = std::min(segment.end, song.frames);
    }
    return song;
}

} // namespace tonalyx
