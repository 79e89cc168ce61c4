// Where analysed blocks go. The run feeds every sink it was given, in the order given:
// the trace, the detection window's queue, and any other output. Adding an output
// format means adding a sink; the engine knows nothing of them.
#pragma once

#include <cstdint>

#include "run/run_shape.h"

namespace tonalyx {

class DetectionResult;
struct AnalysisSummary;
struct ScorePoint;

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Once per run, after the engine's set-up and before the first result: the run's
    // format, block length, hop, mode and parameters.
    virtual void runStarted(const RunShape& shape) { (void)shape; }

    // The annotation point in force changed with the result delivered next.
    virtual void scorePointRevised(int32_t index, const ScorePoint& point) {
        (void)index;
        (void)point;
    }

    virtual void blockAnalysed(const DetectionResult& result) = 0;

    // After the last result of a run that came to its end (a scan's or play run's last
    // block, a live run's stop): what the analyser found about the whole recording.
    virtual void runFinished(const AnalysisSummary& summary) { (void)summary; }
};

} // namespace tonalyx
