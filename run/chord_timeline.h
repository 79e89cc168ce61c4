// The chords of a whole song as segments along time: a sink that turns the analysed
// blocks of a scan into stretches of the same best chord (the stretches a .lab file
// holds), each with the key detected at its start. The segments and their look-ups are
// plain values of run/chord_segment.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/chord_map.h"
#include "run/chord_segment.h"
#include "run/result_sink.h"

namespace tonalyx {

class ChordTimeline final : public ResultSink {
public:
    // cancel, when given, is looked at every block: once set, the next block raises a
    // TextException that ends the run.
    explicit ChordTimeline(const std::atomic<bool>* cancel = nullptr);

    void runStarted(const RunShape& shape) override;
    void blockAnalysed(const DetectionResult& result) override;

    // The segments so far, the last one cut at frames (the audio's length; -1: the end
    // of the last block analysed).
    SongChords finish(int64_t frames) const;

private:
    const std::atomic<bool>* cancelled;
    int32_t rate = 0;
    int32_t blockLength = 0;
    int64_t analysedEnd = 0;
    std::vector<ChordSegment> segments;
};

} // namespace tonalyx
