// The Detector's set-up for a sample format and the per-block pipeline over its stages.
#include "engine/detector.h"

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"

namespace tonalyx {

// Takes PCM blocks through transform, note energies and chord chain, and holds one result until it
// is fetched. setUp must come first, since restart and analyseBlock throw while the length is 0.
// restart begins a new run with the same format and drops an unfetched result; analysing another
// block overwrites it.
Detector::Detector(SessionState& session, bool useKey)
    : session(session), energies(session.parameters), chain(session.parameters, useKey) {}

Detector::~Detector() = default;

void Detector::setUp(const AnalyserConfig& config) {
    checkAnalysableFormat(config.sampleRate, config.channels, config.bitsPerSample);
    rate = config.sampleRate;
    const int32_t n = blockLengthOf(session.blockSizeSetting);
    // Planned and windowed once per run, so that no block allocates.
    transform.prepare(n, config.channels, config.bitsPerSample, session.karaokeFold);
    // Recorded only once the transform is prepared, and before restart, which tests it.
    length = n;
    restart();
}

void Detector::restart() {
    if (length <= 0)
        throw TextException("Detector: restarted before set-up");
    energies.startRun(length, rate, session.tuning());
    chain.reset(rate, &energies.table());
    blocks = 0;
    ready = false;
}

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position) {
    if (length <= 0 || !block || length != transform.length())
        throw TextException("Detector: block analysed before set-up");
    transform.transformBlock(block);
    // blocks is still this block's zero-based index here; it rises only after the chain has run.
    energies.accumulate(transform.spectrum(), blocks);

    blockResult.position = position;
    blockResult.tuning = energies.tuningOffset();
    chain.analyse(energies.table(), position, blockResult);
    ++blocks;
    ready = true;
}

bool Detector::nextResult(DetectionResult& result) {
    if (!ready)
        return false;
    ready = false;
    // Copied field by field because assigning the whole record would also give the caller's record
    // a new sequence number.
    result.notes = blockResult.notes;
    result.topCount = blockResult.topCount;
    result.position = blockResult.position;
    result.sampleRate = rate;
    // analyseBlock has already counted this block: after the third, blocks is 3 and the number is
    // 2.
    result.blockNumber = blocks - 1;
    result.tuning = blockResult.tuning;
    result.key = blockResult.key;
    result.keyScores = blockResult.keyScores;
    result.chords = blockResult.chords;
    return true;
}

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result) {
    analyseBlock(block, position);
    // Cannot return false here, as the call above has just set ready or thrown.
    nextResult(result);
}

} // namespace tonalyx
