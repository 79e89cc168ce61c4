// Pacing of the displayed results against the time since the window opened.
#include "ui/result_pacer.h"

#include <cmath>
#include <limits>

namespace tonalyx {

namespace {

// Truncates toward zero and keeps the value inside 32 bits (a huge or undefined
// quotient must not become undefined behaviour).
int32_t truncateToInt32(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

ResultPacer::Clock ResultPacer::steadyClock() {
    using std::chrono::milliseconds;
    const auto steadyNow = [] {
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    const int64_t systemMs =
        std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t steadyMs = steadyNow().count();
    // A shift of whole days' worth of seconds plus the phase difference keeps the
    // readings positive and puts the second boundaries where the system clock has them.
    const milliseconds shift(86400000 + ((systemMs % 1000) - (steadyMs % 1000) + 1000) % 1000);
    return [steadyNow, shift] { return steadyNow() + shift; };
}

ResultPacer::ResultPacer(Clock clockSource) : clock(std::move(clockSource)), startTime(clock()) {}

void ResultPacer::append(std::unique_ptr<DetectionResult> result, int32_t later) {
    if (result) {
        queue.push_back(std::move(result));
        queueLater.push_back(later);
    }
}

void ResultPacer::clear() {
    queue.clear();
    queueLater.clear();
    currentResult.reset();
    currentLater = 0;
}

void ResultPacer::restartAt(const DetectionResult& first) {
    timeOffset = 0;
    timeOffset = elapsedTime() - resultTime(first);
}

int32_t ResultPacer::playTime(const DetectionResult& result) const {
    // Before the format is known there is no play time; the result counts as time 0.
    if (waveFormat.samplesPerSec == 0)
        return 0;
    const float ms =
        static_cast<float>(result.position.u.sample) * 1000.0f / static_cast<float>(waveFormat.samplesPerSec);
    return truncateToInt32(ms);
}

int32_t ResultPacer::resultTime(const DetectionResult& result) const {
    return playTime(result) + timeOffset;
}

int32_t ResultPacer::elapsedTime() const {
    // The difference of the whole seconds of the two readings, not the whole seconds
    // of their difference: the first step comes at the next second boundary.
    const auto wholeSeconds = [](std::chrono::milliseconds reading) {
        const int64_t ms = reading.count();
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    };
    const int64_t seconds = wholeSeconds(clock()) - wholeSeconds(startTime);
    if (seconds < 0)
        return 0;
    if (seconds > std::numeric_limits<int32_t>::max() / 1000)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds) * 1000;
}

const DetectionResult* ResultPacer::due() {
    if (queue.empty() && !currentResult)
        return nullptr;
    if (releaseAtOnce && !queue.empty()) {
        currentResult = std::move(queue.back());
        currentLater = queueLater.back();
        queue.clear();
        queueLater.clear();
        return currentResult.get();
    }
    const auto takeNext = [this] {
        currentResult = std::move(queue.front());
        queue.pop_front();
        currentLater = queueLater.front();
        queueLater.pop_front();
    };
    if (!currentResult) {
        takeNext();
        return currentResult.get();
    }
    if (followSound) {
        // The newest result whose sound has begun; with nothing heard yet, the first.
        while (heardTime >= 0 && !queue.empty() &&
               static_cast<int64_t>(playTime(*queue.front())) + queueLater.front() <= heardTime)
            takeNext();
        return currentResult.get();
    }
    while (resultTime(*currentResult) + currentLater < elapsedTime() && !queue.empty())
        takeNext();
    return currentResult.get();
}

} // namespace tonalyx
