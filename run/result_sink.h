// Where analysed blocks go. The run feeds every sink it was given, in the order given:
// the trace, the detection window's queue, and any other output. Adding an output
// format means adding a sink; the engine knows nothing of them.
#pragma once

#include <cstdint>

#include "core/wave_format.h"

namespace tonalyx {

class DetectionResult;
class ParameterLoader;
struct ScorePoint;

class ResultSink {
public:
    virtual ~ResultSink() = default;

    // Once per run, after the engine's set-up and before the first block: the file's
    // format and the parameters the run loaded.
    virtual void runStarted(const WaveFormat& format, ParameterLoader& parameters) {
        (void)format;
        (void)parameters;
    }

    // The annotation point in force changed with the block delivered next.
    virtual void scorePointRevised(int32_t index, const ScorePoint& point) {
        (void)index;
        (void)point;
    }

    virtual void blockAnalysed(const DetectionResult& result) = 0;
};

} // namespace tonalyx
