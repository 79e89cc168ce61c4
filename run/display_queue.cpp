// The detection window's queue of results.
#include "run/display_queue.h"

namespace tonalyx {

void DisplayQueue::runStarted(const RunShape& shape) {
    std::lock_guard<std::mutex> guard(lock);
    runShape = shape;
    // The load belongs to the run's thread; the window takes only the shape's values.
    runShape.parameters = nullptr;
}

void DisplayQueue::blockAnalysed(const DetectionResult& result) {
    std::lock_guard<std::mutex> guard(lock);
    // Room is made before the push, so at most ten results wait; an eleventh pushes out the first.
    while (waiting.size() >= limit)
        waiting.pop_front();
    waiting.push_back(result);
}

bool DisplayQueue::take(std::deque<DetectionResult>& results, WaveFormat& format) {
    uint32_t seek = 0;
    RunShape shape;
    // No lock is taken here: the other take locks the mutex itself, and it is not recursive.
    if (!take(results, shape, seek))
        return false;
    format = shape.format;
    return true;
}

bool DisplayQueue::take(std::deque<DetectionResult>& results, RunShape& shape, uint32_t& seek) {
    results.clear();
    std::lock_guard<std::mutex> guard(lock);
    // Set even when nothing waits, whereas shape is then left as it was.
    seek = seekNumber;
    if (waiting.empty())
        return false;
    shape = runShape;
    results.swap(waiting);
    return true;
}

void DisplayQueue::restart(uint32_t seek) {
    std::lock_guard<std::mutex> guard(lock);
    // Dropping the results and changing the number under one lock keeps a take from pairing old
    // results with the new seek.
    waiting.clear();
    seekNumber = seek;
}

size_t DisplayQueue::size() {
    std::lock_guard<std::mutex> guard(lock);
    return waiting.size();
}

} // namespace tonalyx
