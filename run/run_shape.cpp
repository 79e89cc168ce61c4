// The run's shape from its set-up analyser.
#include "run/run_shape.h"

namespace tonalyx {

// Takes a snapshot: later changes to analyser do not reach the shape, so it must be set up
// beforehand. The loader is kept by pointer and must outlive the use of parameters.
RunShape RunShape::of(const WaveFormat& format, const Analyser& analyser, const ImprovedValues& improved,
                      ParameterLoader* parameters) {
    RunShape shape;
    shape.format = format;
    shape.blockLength = analyser.blockLength();
    shape.hop = analyser.hop();
    shape.mode = analyser.mode();
    shape.modeDescription = analyser.modeDescription();
    if (shape.mode == AnalysisMode::Improved)
        shape.improved = improved;
    shape.parameters = parameters;
    return shape;
}

} // namespace tonalyx
