// The Detector's set-up for a sample format and the per-block pipeline over its stages.
#include "engine/detector.h"

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"

namespace tonalyx {

Detector::Detector(SessionState& session, bool useKey)
    : session(session), useKey(useKey), transform(session), energies(session), noteLists(session.parameters),
      keys(session.parameters), chordScorer(session.parameters) {}

Detector::~Detector() = default;

void Detector::setUp(const AnalyserConfig& config) {
    checkAnalysableFormat(config.sampleRate, config.channels, config.bitsPerSample);
    rate = config.sampleRate;
    const int32_t n = blockLengthOf(session.blockSizeSetting);
    // Planned and windowed once per run, so that no block allocates.
    transform.prepare(n, config.channels, config.bitsPerSample);
    length = n;
    restart();
}

void Detector::restart() {
    if (length <= 0)
        throw TextException("Detector: restarted before set-up");
    energies.startRun(length, rate);
    keys.reset(rate, &energies.table());
    blocks = 0;
    currentKey = -1;
    ready = false;
}

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position) {
    if (length <= 0 || !block || length != transform.length())
        throw TextException("Detector: block analysed before set-up");
    transform.transformBlock(block);
    energies.accumulate(transform.spectrum(), blocks);

    noteLists.build(energies.table(), currentKey, notes, topCount);
    blockPosition = position;
    tuning = energies.tuningOffset();
    key = keys.detectKey(position, notes);
    currentKey = key;
    chordScorer.score(notes, energies.table(), useKey ? key : -1, chords);
    ++blocks;
    ready = true;
}

bool Detector::nextResult(DetectionResult& result) {
    if (!ready)
        return false;
    ready = false;
    result.notes = notes;
    result.topCount = topCount;
    result.position = blockPosition;
    result.sampleRate = rate;
    result.blockNumber = blocks - 1;
    result.tuning = tuning;
    result.key = key;
    result.keyScores.assign(keys.keyScores().begin(), keys.keyScores().end());
    result.chords = chords;
    return true;
}

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result) {
    analyseBlock(block, position);
    nextResult(result);
}

} // namespace tonalyx
