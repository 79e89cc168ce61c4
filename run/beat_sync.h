// One chord per beat: the chord stretches of a run cut at the recording's beats. Each span
// from one beat to the next takes the label that covers most of it (summed over its
// stretches; a tie goes to the label that starts first in the span). The stretch before the
// first beat (from the start of the audio) and the one after the last beat (to the end of
// the audio) are spans of their own, taken the same way; with no beat at all the whole
// recording is one span. Beats are placed at the nearest sample frame; a beat outside the
// audio or at the frame of the one before is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/beat.h"
#include "run/label_stretches.h"

namespace tonalyx {

struct BeatSpan {
    int64_t start = 0; // sample frames
    int64_t end = 0;
    std::string label; // "N" where no stretch covers the span
    // The stretch with this label that covers most of the span (the first of equals), whose
    // results say how sure the chord was; noStretch where none covers it.
    size_t source = 0;
    static constexpr size_t noStretch = static_cast<size_t>(-1);
};

// stretches in time order, at the sample rate; endFrame the end of the audio (no span when 0).
std::vector<BeatSpan> beatSpans(const std::vector<LabelStretch>& stretches, const BeatTrack& beats,
                                int32_t sampleRate, int64_t endFrame);

} // namespace tonalyx
