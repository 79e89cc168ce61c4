// Results cut into stretches of one label.
#include "vamp/segment_track.h"

#include <algorithm>

namespace tonalyx {

// Merges successive results with equal labels into stretches. start must come first, since it
// clears the previous run and sets the origin and block length; add then takes the results in
// rising frame order, and finish returns a trimmed copy, leaving the stored stretches as they are.
void SegmentTrack::start(int64_t origin, int32_t blockLength) {
    first = origin;
    length = blockLength;
    analysedEnd = origin;
    segments.clear();
}

void SegmentTrack::add(int64_t frame, const std::string& label, float value) {
    analysedEnd = frame + length;
    // A repeated label only moves analysedEnd on, so a stretch keeps the value of its first
    // result.
    if (!segments.empty() && segments.back().label == label)
        return;
    if (!segments.empty())
        segments.back().end = frame;
    // The end of 0 is a placeholder until the next label or finish sets it.
    segments.push_back(LabelledSegment{segments.empty() ? first : frame, 0, label, value});
}

std::vector<LabelledSegment> SegmentTrack::finish(int64_t audioEnd) const {
    const int64_t end = std::min(audioEnd, analysedEnd);
    std::vector<LabelledSegment> cut;
    for (size_t i = 0; i < segments.size(); ++i) {
        LabelledSegment segment = segments[i];
        if (i + 1 == segments.size())
            segment.end = end;
        // Stretches closed by add may also pass the end. With an end of 1000, 900 to 1100 becomes
        // 900 to 1000, and one starting at 1100 is dropped below as empty.
        segment.end = std::min(segment.end, end);
        if (segment.end > segment.start)
            cut.push_back(segment);
    }
    return cut;
}

} // namespace tonalyx
