// The default chain as a run sets it up: the format check, the parameter load for the
// rate, then the Detector's own set-up. For tests and benchmarks that drive the Detector
// without a run.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/analyser.h"
#include "engine/detector.h"
#include "engine/parameter_loader.h"

namespace tonalyx {

class LoadedDetector : public Detector {
public:
    LoadedDetector(SessionState& session, ParameterRequest request, bool useKey = true)
        : Detector(session, useKey), loader(session, std::move(request)) {}

    void setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
        checkAnalysableFormat(sampleRate, channels, bitsPerSample);
        loader.load(sampleRate);
        AnalyserConfig config;
        config.sampleRate = sampleRate;
        config.channels = channels;
        config.bitsPerSample = bitsPerSample;
        Detector::setUp(config);
    }

    ParameterLoader& parameters() { return loader; }

private:
    ParameterLoader loader;
};

} // namespace tonalyx
