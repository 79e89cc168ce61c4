// Collecting the results of a run as columns.
#include "python/result_collector.h"

#include <cmath>
#include <utility>

#include "engine/analyser.h"
#include "engine/detection_result.h"
#include "run/block_fields.h"

namespace tonalyx {

namespace {

// The pitch class of a note-list entry, from its frequency (the default chain and the
// improved mode both name the row's frequency; A4 = 440 Hz up to the run's tuning, which
// stays within half a semitone).
int32_t pitchClassOf(double frequency) {
    const long semitones = std::lround(12.0 * std::log2(frequency / 440.0)) + 9;
    return static_cast<int32_t>(((semitones % 12) + 12) % 12);
}

} // namespace

void ResultColumns::clear() {
    times.clear();
    keys.clear();
    keyNames.clear();
    tunings.clear();
    chroma.clear();
    labels.clear();
    recordingKey.clear();
}

void ResultCollector::runStarted(const RunShape& shape) {
    gatherProvenance(origin, shape);
    collected.clear();
    labels.restart();
}

void ResultCollector::blockAnalysed(const DetectionResult& result) {
    collected.times.push_back(static_cast<double>(result.position.u.sample) / result.sampleRate);
    collected.keys.push_back(result.key);
    collected.keyNames.push_back(result.localKey.valid() ? musicalKeyName(result.localKey)
                                                         : keyName(result.key));
    collected.tunings.push_back(result.tuning);
    std::array<double, 12> shares{};
    for (const FrequencyEntry& entry : result.notes)
        if (entry.frequency > 0.0)
            shares[static_cast<size_t>(pitchClassOf(entry.frequency))] += entry.energy;
    collected.chroma.push_back(shares);
    collected.labels.push_back(labels.labelOf(result));
}

void ResultCollector::runFinished(const AnalysisSummary& summary) {
    collected.recordingKey = musicalKeyName(summary.recordingKey);
}

ResultColumns ResultCollector::takeColumns() {
    ResultColumns taken = std::move(collected);
    collected.clear();
    return taken;
}

} // namespace tonalyx
