// Smoothing the reported play position.
#include "ui/playhead_clock.h"

#include <cmath>

namespace tonalyx {

int64_t PlayheadClock::update(int64_t reported, int32_t sampleRate, TimePoint now) {
    if (reported < 0 || sampleRate <= 0) {
        anchored = false;
        return reported;
    }
    if (reported != lastReported) {
        lastReported = reported;
        lastMoved = now;
    }
    const double sinceMoved = std::chrono::duration<double>(now - lastMoved).count();
    if (!anchored || sinceMoved > standingSeconds) {
        // Standing still (paused, or at the end): exactly where the sound is.
        anchored = true;
        anchorFrame = static_cast<double>(reported);
        anchorTime = now;
        return reported;
    }
    const double elapsed = std::chrono::duration<double>(now - anchorTime).count();
    double predicted = anchorFrame + elapsed * sampleRate;
    const double error = static_cast<double>(reported) - predicted;
    if (std::fabs(error) > jumpSeconds * sampleRate) {
        predicted = static_cast<double>(reported);
    } else {
        // A tenth of the difference per frame drawn: no visible step, no lasting lag.
        predicted += error * 0.1;
    }
    anchorFrame = predicted;
    anchorTime = now;
    return static_cast<int64_t>(std::llround(predicted));
}

} // namespace tonalyx
