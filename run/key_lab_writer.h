// The local keys of a run as a .lab file: one "start<TAB>end<TAB>key" line per stretch of
// results with the same key ("A minor"), "X" where no key sounds (silence), times in
// seconds with six decimals. A result's key holds from its time to the next result's; the
// first stretch starts at 0, the last ends at the end of the audio, or at the end of the
// last result's hop when the run stopped before its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "run/label_stretches.h"
#include "run/result_sink.h"

namespace tonalyx {

class KeyLabWriter final : public ResultSink {
public:
    // The stream is not owned. wavePath is read at the end for the length of the audio.
    KeyLabWriter(FILE* stream, std::filesystem::path wavePath);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;
    void runFinished(const AnalysisSummary& summary) override;

    // Writes the last stretch. false when the file lost text.
    bool finish();

private:
    FILE* out;
    std::filesystem::path wave;
    LabelStretches stretches;
    int32_t hop = 0;
    bool finished = false;   // the run came to its end
    int64_t analysedEnd = 0; // end of the last result's hop
};

} // namespace tonalyx
