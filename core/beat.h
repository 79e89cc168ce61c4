// A beat of a recording, as the beat stage finds it and the chart, the timeline and the
// reports use it: where it falls and which beat of its bar it is (1 is the bar's first).
#pragma once

#include <vector>

namespace tonalyx {

struct Beat {
    double seconds = 0;
    int beatInBar = 1;
};

// In time order.
using BeatTrack = std::vector<Beat>;

} // namespace tonalyx
