// The key of the whole recording as a one-line file, "tonic<TAB>mode" ("A\tminor"), the
// form key annotations and their evaluation tools read; "X" when no key sounded. The
// key comes with the run's end (ResultSink::runFinished), so a run that failed or was
// cut short before it writes nothing.
#pragma once

#include <cstdio>

#include "engine/musical_key.h"
#include "run/result_sink.h"

namespace tonalyx {

class KeyWriter final : public ResultSink {
public:
    // The stream is not owned.
    explicit KeyWriter(FILE* stream) : out(stream) {}

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override { (void)result; }
    void runFinished(const AnalysisSummary& summary) override;

    // Writes the line. false when the run gave no key to write or the file lost text.
    bool finish();

private:
    FILE* out;
    bool finished = false;
    MusicalKey key;
};

} // namespace tonalyx
