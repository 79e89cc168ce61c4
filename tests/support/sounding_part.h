// Test helper for recordings of a sine at a sink's monitor: the left channel's sounding
// stretch (its first and last frame above a threshold far over the null sink's silence)
// and the frequency of its middle half, from its upward zero crossings placed between
// samples by linear interpolation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace soundtest {

struct Sounding {
    size_t first = 0;
    size_t frames = 0;
};

inline Sounding soundingPart(const std::vector<int16_t>& stereo) {
    Sounding part;
    std::optional<size_t> first;
    size_t last = 0;
    for (size_t frame = 0; frame < stereo.size() / 2; ++frame) {
        if (std::abs(stereo[2 * frame]) > 300) {
            if (!first)
                first = frame;
            last = frame;
        }
    }
    if (first) {
        part.first = *first;
        part.frames = last - *first + 1;
    }
    return part;
}

inline double frequencyOf(const std::vector<int16_t>& stereo, const Sounding& part, int32_t rate) {
    const size_t from = part.first + part.frames / 4;
    const size_t to = part.first + part.frames * 3 / 4;
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int64_t crossings = 0;
    for (size_t frame = from + 1; frame < to; ++frame) {
        const double before = stereo[2 * (frame - 1)];
        const double now = stereo[2 * frame];
        if (before < 0 && now >= 0) {
            const double at = static_cast<double>(frame - 1) + before / (before - now);
            if (firstCrossing < 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    return crossings > 1 ? static_cast<double>(crossings - 1) * rate / (lastCrossing - firstCrossing) : 0.0;
}

} // namespace soundtest
