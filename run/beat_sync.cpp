// Cutting chord stretches at the beats.
#include "run/beat_sync.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tonalyx {

namespace {

// The caller keeps first between calls, and it only moves forward, so spans must be asked for in
// time order. A stretch that reaches past end is not skipped, because the next span may still need
// it.
BeatSpan spanOf(const std::vector<LabelStretch>& stretches, size_t& first, int64_t start, int64_t end) {
    // The stretches that end at or before this span's start are not looked at again.
    while (first < stretches.size() && stretches[first].end <= start)
        ++first;
    struct Cover {
        int64_t frames = 0;
        int64_t from = 0;
        size_t best = BeatSpan::noStretch;
        int64_t bestFrames = 0;
    };
    // Frames are summed per label, so a chord broken in two can beat a longer single one. With C
    // over frames 0..30, G over 30..70 and C over 70..100, C has 60 against G's 40, and source
    // names the first C stretch because the second 30 does not exceed it.
    std::map<std::string, Cover> covers;
    for (size_t i = first; i < stretches.size() && stretches[i].start < end; ++i) {
        const int64_t overlap = std::min(end, stretches[i].end) - std::max(start, stretches[i].start);
        if (overlap <= 0)
            continue;
        auto [place, added] = covers.try_emplace(stretches[i].label);
        Cover& cover = place->second;
        if (added)
            cover.from = std::max(start, stretches[i].start);
        cover.frames += overlap;
        if (overlap > cover.bestFrames) {
            cover.bestFrames = overlap;
            cover.best = i;
        }
    }
    BeatSpan span{start, end, "N", BeatSpan::noStretch};
    const Cover* chosen = nullptr;
    for (const auto& [label, cover] : covers) {
        if (chosen == nullptr || cover.frames > chosen->frames ||
            (cover.frames == chosen->frames && cover.from < chosen->from)) {
            chosen = &cover;
            span.label = label;
        }
    }
    if (chosen != nullptr)
        span.source = chosen->best;
    return span;
}

} // namespace

std::vector<BeatSpan> beatSpans(const std::vector<LabelStretch>& stretches, const BeatTrack& beats,
                                int32_t sampleRate, int64_t endFrame) {
    std::vector<int64_t> cuts = {0};
    for (const Beat& beat : beats) {
        const auto frame = static_cast<int64_t>(std::llround(beat.seconds * sampleRate));
        // Keeps the cuts strictly rising and inside the audio, which also drops beats at frame 0
        // or before it.
        if (frame > cuts.back() && frame < endFrame)
            cuts.push_back(frame);
    }
    cuts.push_back(endFrame);
    std::vector<BeatSpan> spans;
    size_t first = 0;
    // With endFrame 0 the cuts are 0 and 0, and the test leaves no span.
    for (size_t i = 0; i + 1 < cuts.size(); ++i)
        if (cuts[i + 1] > cuts[i])
            spans.push_back(spanOf(stretches, first, cuts[i], cuts[i + 1]));
    return spans;
}

} // namespace tonalyx
