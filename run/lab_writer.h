// The detected chords of a run as a .lab file: one "start end label" line per stretch
// of blocks with the same best chord (the one the trace's chord changes follow), times
// in seconds, Harte labels, "N" for blocks without a chord. Block i covers
// [i*N/rate, (i+1)*N/rate); the last stretch ends at the end of the audio, or at the
// end of the last block analysed when the run stopped before it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/chord_map.h"
#include "run/label_stretches.h"
#include "run/name_spelling.h"
#include "run/result_sink.h"

namespace tonalyx {

class LabWriter final : public ResultSink {
public:
    // The stream is not owned. wavePath is read at the end for the length of the audio.
    LabWriter(FILE* stream, std::filesystem::path wavePath);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // Writes the last stretch. false when the file lost text.
    bool finish();

    // The stretches written (also without a stream), their times at rate().
    const std::vector<LabelStretch>& stretchesWritten() const { return stretches.written(); }
    int32_t rate() const { return sampleRate; }

private:
    FILE* out;
    std::filesystem::path wave;
    LabelStretches stretches;
    ChordLabelSpeller labels;
    int32_t sampleRate = 0;
    int32_t blockLength = 0;
    int64_t analysedEnd = 0; // end of the last block analysed
};

} // namespace tonalyx
