// The detected chords of a run as a .lab file: one "start end label" line per stretch
// of blocks with the same best chord (the one the trace's chord changes follow), times
// in seconds, Harte labels, "N" for blocks without a chord. Block i covers
// [i*N/rate, (i+1)*N/rate); the last stretch ends at the end of the audio, or at the
// end of the last block analysed when the run stopped before it. Synced to beats
// (--beat-sync), it writes nothing during the run and, at its finish, one line per beat
// span instead (run/beat_sync), with the beats given before.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/beat.h"
#include "engine/chord_map.h"
#include "run/beat_sync.h"
#include "run/label_stretches.h"
#include "run/name_spelling.h"
#include "run/result_sink.h"

namespace tonalyx {

class LabWriter final : public ResultSink {
public:
    // The stream is not owned. wavePath is read at the end for the length of the audio.
    LabWriter(FILE* stream, std::filesystem::path wavePath, bool beatSynced = false);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // The beats a synced writer cuts its chords at; given before finish.
    void setBeats(BeatTrack track) { beats = std::move(track); }

    // Writes the last stretch (synced: every beat span). false when the file lost text.
    bool finish();

    // The stretches written (also without a stream), their times at rate().
    const std::vector<LabelStretch>& stretchesWritten() const { return stretches.written(); }
    int32_t rate() const { return sampleRate; }
    bool synced() const { return beatSynced; }
    // A synced writer's beat spans, from its finish on.
    const std::vector<BeatSpan>& beatSpansWritten() const { return spans; }

private:
    FILE* out;
    std::filesystem::path wave;
    LabelStretches stretches;
    ChordLabelSpeller labels;
    int32_t sampleRate = 0;
    int32_t blockLength = 0;
    int64_t analysedEnd = 0; // end of the last block analysed
    bool beatSynced;
    BeatTrack beats;
    std::vector<BeatSpan> spans;
};

} // namespace tonalyx
