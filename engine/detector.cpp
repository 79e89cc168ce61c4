// The Detector's set-up for a sample format and the per-block pipeline over its stages.
#include "engine/detector.h"

#include <utility>

#include "core/errors.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"

namespace tonalyx {

Detector::Detector(SessionState& session, ParameterRequest request, bool useKey)
    : session(session), loader(session, std::move(request)), useKey(useKey), transform(session),
      energies(session), noteLists(session.parameters), keys(session.parameters),
      chordScorer(session.parameters) {}

Detector::~Detector() = default;

void Detector::setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample, bool improvedAsked) {
    if (bitsPerSample != 16 && bitsPerSample != 24)
        throw TextException("Detector: invalid bits per sample");
    // A format without channels or without a rate gives no signal and no bin spacing.
    if (channels < 1)
        throw TextException("Detector: invalid channel count");
    if (sampleRate < 1)
        throw TextException("Detector: invalid sample rate");

    rate = sampleRate;
    // Must come before the improved mode is read below, as the parameters just loaded can switch
    // it on.
    loader.load(rate);

    if (session.blockSizeSetting <= 0)
        session.blockSizeSetting = 16384;
    int32_t n = 1;
    // Finds the largest power of two not above the setting: 20000 gives 16384, and 16384 gives
    // itself. Comparing with half the setting keeps n from overflowing.
    while (n <= session.blockSizeSetting / 2)
        n *= 2;

    // Planned and windowed once per run, so that no block allocates.
    improved = improvedAsked || session.improved.enabled();
    if (!improved)
        transform.prepare(n, channels, bitsPerSample);
    length = n;

    energies.startRun(n, rate);
    keys.reset(rate, &energies.table());
    blocks = 0;
    // No key of an earlier run may bias the first block's note list.
    currentKey = -1;
}

void Detector::analyseBlock(const uint8_t* block, const MediaTime& position, DetectionResult& result) {
    // length is 0 until setUp and can be changed by setBlockLength. If it differs from the
    // transform's, the two would disagree on how many frames the block holds.
    if (length <= 0 || !block || length != transform.length())
        throw TextException("Detector: block analysed before set-up");
    transform.transformBlock(block);
    energies.accumulate(transform.spectrum(), blocks);

    // The order matters: the list is built with the previous block's key, the key is then detected
    // from that list, and the chords are scored with the new key.
    noteLists.build(energies.table(), currentKey, result.notes, result.topCount);
    result.position = position;
    result.sampleRate = rate;
    result.blockNumber = blocks;
    result.tuning = energies.tuningOffset();

    result.key = keys.detectKey(position, result.notes);
    // Copied, so the result does not depend on the detector's next block.
    result.keyScores.assign(keys.keyScores().begin(), keys.keyScores().end());
    currentKey = result.key;

    // -1 stands for no key.
    chordScorer.score(result.notes, energies.table(), useKey ? result.key : -1, result.chords);
    // Raised last, so the energies and the result both saw the same zero-based block number.
    ++blocks;
}

int32_t Detector::fftLength() const {
    return length;
}

int32_t Detector::sampleRate() const {
    return rate;
}

int32_t Detector::blockCount() const {
    return blocks;
}

ParameterLoader& Detector::parameters() {
    return loader;
}

const ParameterLoader& Detector::parameters() const {
    return loader;
}

} // namespace tonalyx
