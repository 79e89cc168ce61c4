// Pacing of the displayed results against the time since the window opened.
#include "ui/result_pacer.h"

#include <cmath>
#include <limits>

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
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

ResultPacer::ResultPacer(Clock clockSource) : clock(std::move(clockSource)), startTime(clock()) {}

void ResultPacer::append(std::unique_ptr<DetectionResult> result) {
    if (result)
        queue.push_back(std::move(result));
}

void ResultPacer::clear() {
    queue.clear();
    currentResult.reset();
}

int32_t ResultPacer::resultTime(const DetectionResult& result) const {
    // Before the format is known there is no play time; the result counts as time 0.
    if (waveFormat.nSamplesPerSec == 0)
        return timeOffset;
    const float ms = static_cast<float>(result.position.u.sample) * 1000.0f /
                     static_cast<float>(waveFormat.nSamplesPerSec);
    return truncateToInt32(ms) + timeOffset;
}

int32_t ResultPacer::elapsedTime() const {
    const auto passed = clock() - startTime;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(passed).count();
    if (seconds > std::numeric_limits<int32_t>::max() / 1000)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds) * 1000;
}

const DetectionResult* ResultPacer::due() {
    if (queue.empty() && !currentResult)
        return nullptr;
    if (!currentResult) {
        currentResult = std::move(queue.front());
        queue.pop_front();
        return currentResult.get();
    }
    while (resultTime(*currentResult) < elapsedTime() && !queue.empty()) {
        currentResult = std::move(queue.front());
        queue.pop_front();
    }
    return currentResult.get();
}
