// The default chain as a run sets it up: the format check, the parameter load for the
// rate, then the Detector's own set-up. For tests and benchmarks that drive the Detector
// without a run.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/analyser.h"
#include "engine/detector.h"
#include "engine/parameter_loader.h"
#include "engine/session_state.h"

namespace tonalyx {

class LoadedDetector : public Detector {
public:
    LoadedDetector(SessionState& session, ParameterRequest request, bool useKey = true)
        : Detector(session, useKey), session(session), loader(session, std::move(request)) {}

    // afterLoad, when given, changes the loaded settings before the Detector takes them.
    void setUp(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
               const std::function<void(SessionState&)>& afterLoad = {}) {
        checkAnalysableFormat(sampleRate, channels, bitsPerSample);
        loader.load(sampleRate);
        if (afterLoad)
            afterLoad(session);
        AnalyserConfig config;
        config.sampleRate = sampleRate;
        config.channels = channels;
        config.bitsPerSample = bitsPerSample;
        Detector::setUp(config);
    }

    ParameterLoader& parameters() { return loader; }

private:
    SessionState& session;
    ParameterLoader loader;
};

} // namespace tonalyx
