// Keeps the key the analyser gave the whole recording at the end of a run, for a score
// of it against a key annotation (--eval-key); none when the run gave none (the default
// mode, or a run that ended early).
#pragma once

#include "engine/musical_key.h"
#include "run/result_sink.h"

namespace tonalyx {

class RecordingKeySink final : public ResultSink {
public:
    void blockAnalysed(const DetectionResult& result) override;
    void runFinished(const AnalysisSummary& summary) override;

    const MusicalKey& key() const { return recordingKey; }

private:
    MusicalKey recordingKey;
};

// "0.50 (the recording's key G major, the reference's C major; mir_eval's weighted score)".
std::string keyScoreText(const MusicalKey& reference, const MusicalKey& estimate);

} // namespace tonalyx
