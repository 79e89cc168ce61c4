// The recording's key kept from the run's end, and the text of its score.
#include "run/recording_key_sink.h"

#include <cstdio>

#include "engine/analyser.h"
#include "run/key_score.h"

namespace tonalyx {

void RecordingKeySink::blockAnalysed(const DetectionResult& result) {
    (void)result;
}

void RecordingKeySink::runFinished(const AnalysisSummary& summary) {
    recordingKey = summary.recordingKey;
}

std::string keyScoreText(const MusicalKey& reference, const MusicalKey& estimate) {
    char score[16];
    std::snprintf(score, sizeof score, "%.2f", weightedKeyScore(reference, estimate));
    return std::string(score) + " (the recording's key " + keyText(estimate) + ", the reference's " +
           keyText(reference) + "; mir_eval's weighted score)";
}

} // namespace tonalyx
