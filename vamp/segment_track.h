// Stretches of the same label along a recording, the way the .lab report cuts a run's
// chords (run/lab_writer): a stretch starts at the first result of a new label, the first
// one at the start of the audio, and the last one ends at the end of the last result's
// block or of the audio, whichever comes first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

struct LabelledSegment {
    int64_t start = 0; // frames
    int64_t end = 0;
    std::string label;
    float value = 0.0f;
};

class SegmentTrack {
public:
    // origin: the audio's first frame; blockLength: the frames each result's block covers.
    void start(int64_t origin, int32_t blockLength);
    void add(int64_t frame, const std::string& label, float value);
    // Every stretch, the last cut at audioEnd (one past the audio's last frame); stretches
    // that would start at or after it are left out.
    std::vector<LabelledSegment> finish(int64_t audioEnd) const;

private:
    int64_t first = 0;
    int32_t length = 0;
    int64_t analysedEnd = 0;
    std::vector<LabelledSegment> segments;
};

} // namespace tonalyx
