// Construction, copies and destruction of block results, with the process-wide
// sequence counter and live count behind one mutex.
#include "engine/detection_result.h"

#include <mutex>

namespace tonalyx {

namespace {
// Numbers the records and counts those alive, on whichever thread they are made. Construction and
// copying go through registerRecord, assignment only draws a new number, and destruction only
// lowers the count. Both counters are touched under this mutex alone. It is a function-local
// static, so it is ready even for a record built during static initialisation.
std::mutex& bookkeepingMutex() {
    static std::mutex mutex;
    return mutex;
}
int32_t liveResults = 0;
int32_t sequenceCounter = 0;

// Counts one more record and gives it the next number.
int32_t registerRecord() {
    std::lock_guard<std::mutex> lock(bookkeepingMutex());
    ++liveResults;
    return ++sequenceCounter;
}
} // namespace

DetectionResult::DetectionResult() : sequenceNumber(registerRecord()) {}

// The number is drawn last, as its member is declared last: if copying a list throws, the record
// was never counted, and no destructor runs to uncount it. A new field must be added here and in
// the assignment.
DetectionResult::DetectionResult(const DetectionResult& other)
    : blockNumber(other.blockNumber), position(other.position), sampleRate(other.sampleRate),
      notes(other.notes), topCount(other.topCount), key(other.key), keyScores(other.keyScores),
      localKey(other.localKey), chords(other.chords), blockScore(other.blockScore),
      meanScore(other.meanScore), annotatedChord(other.annotatedChord),
      annotatedSample(other.annotatedSample), scorePointIndex(other.scorePointIndex), tuning(other.tuning),
      sequenceNumber(registerRecord()) {}

DetectionResult& DetectionResult::operator=(const DetectionResult& other) {
    if (this == &other)
        return *this;
    blockNumber = other.blockNumber;
    position = other.position;
    sampleRate = other.sampleRate;
    notes = other.notes;
    topCount = other.topCount;
    key = other.key;
    keyScores = other.keyScores;
    localKey = other.localKey;
    chords = other.chords;
    blockScore = other.blockScore;
    meanScore = other.meanScore;
    annotatedChord = other.annotatedChord;
    annotatedSample = other.annotatedSample;
    scorePointIndex = other.scorePointIndex;
    tuning = other.tuning;
    // Locked only after the fields are copied, so other threads don't wait on their allocations.
    // The live count stays: with records 1 and 2, assigning one to the other makes it number 3,
    // still two alive.
    std::lock_guard<std::mutex> lock(bookkeepingMutex());
    sequenceNumber = ++sequenceCounter;
    return *this;
}

DetectionResult::~DetectionResult() {
    std::lock_guard<std::mutex> lock(bookkeepingMutex());
    --liveResults;
}

int32_t DetectionResult::liveCount() {
    std::lock_guard<std::mutex> lock(bookkeepingMutex());
    return liveResults;
}

} // namespace tonalyx
