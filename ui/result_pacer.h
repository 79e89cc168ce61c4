// Holds the detection results taken from the run and releases them for display in
// step with the time since the window opened: the first result whose play time has
// not yet passed, or the newest one when all have passed. Time advances in whole
// seconds at the wall clock's second boundaries, counted on a monotonic clock, so
// clock changes and midnight do not stall it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "core/wave_format.h"
#include "engine/detection_result.h"

namespace tonalyx {

class ResultPacer {
public:
    // Milliseconds of a clock that never goes back; tests give their own. Its whole
    // seconds are the steps of the elapsed time.
    using Clock = std::function<std::chrono::milliseconds()>;

    // The steady clock, shifted so that its seconds turn when the system clock's do.
    static Clock steadyClock();

    explicit ResultPacer(Clock clock = steadyClock());

    // Only the sample rate is used.
    void setWaveFormat(const WaveFormat& format) { waveFormat = format; }
    const WaveFormat& format() const { return waveFormat; }

    // later: milliseconds the result sounds after its play time says (a loop went back
    // to its start before it: its time goes on from where the loop's end was).
    void append(std::unique_ptr<DetectionResult> result, int32_t later = 0);

    // A live run's results are late by nature: each is due as soon as it came.
    void setReleaseAtOnce(bool atOnce) { releaseAtOnce = atOnce; }

    // The improved mode gives a result every hop, several per block: whole-second steps
    // of a clock that started before the sound would show them up to a second off.
    // Following the sound, a result is due once the heard position has reached its play
    // time, and a pause holds the picture with the sound.
    void setFollowSound(bool follow) { followSound = follow; }
    bool followsSound() const { return followSound; }
    // The heard position in milliseconds, on the scale of the results' play time plus
    // their later; negative while nothing is heard.
    void setHeardTime(int32_t ms) { heardTime = ms; }

    // The result that is due now, or nullptr when there is none yet.
    const DetectionResult* due();

    // Play time of a result in milliseconds, as the pacing compares it.
    int32_t resultTime(const DetectionResult& result) const;
    // Second boundaries passed since construction, in milliseconds.
    int32_t elapsedTime() const;

    // Releases the current and every queued result.
    void clear();
    // After a seek: the clock is set so that this result (the first from the new place)
    // is due now, and the ones after it follow in step again.
    void restartAt(const DetectionResult& first);

    const DetectionResult* current() const { return currentResult.get(); }
    std::size_t queued() const { return queue.size(); }

private:
    // The play time without the offset that restartAt sets for the clock.
    int32_t playTime(const DetectionResult& result) const;

    int32_t timeOffset = 0;
    bool releaseAtOnce = false;
    bool followSound = false;
    int32_t heardTime = -1;
    std::unique_ptr<DetectionResult> currentResult;
    std::deque<std::unique_ptr<DetectionResult>> queue;
    std::deque<int32_t> queueLater; // each queued result's later
    int32_t currentLater = 0;
    WaveFormat waveFormat{};
    Clock clock;
    std::chrono::milliseconds startTime;
};

} // namespace tonalyx
