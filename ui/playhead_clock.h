// The play position as the timeline draws it: the device reports the heard frame in
// steps of its callback, so the position runs on with the clock between reports and
// is pulled gently towards them; a report far off (a seek, a loop going back, a pause)
// is taken as it is.
#pragma once

#include <chrono>
#include <cstdint>

namespace tonalyx {

class PlayheadClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Frames further off than this are a jump, not a step.
    static constexpr double jumpSeconds = 0.25;
    // A report that has not moved for this long means the sound stands still.
    static constexpr double standingSeconds = 0.15;

    // The position to draw at now, given the device's report (-1: none yet).
    int64_t update(int64_t reported, int32_t sampleRate, TimePoint now);
    void reset() { anchored = false; }

private:
    bool anchored = false;
    double anchorFrame = 0.0;
    TimePoint anchorTime{};
    int64_t lastReported = -1;
    TimePoint lastMoved{};
};

} // namespace tonalyx
