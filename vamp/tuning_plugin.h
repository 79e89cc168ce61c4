// The tuning plugin: the analyser's tuning offset of every result, in cents from
// A4 = 440 Hz.
#pragma once

#include "vamp/analyser_plugin.h"

namespace tonalyx {

class TuningPlugin final : public AnalyserPlugin {
public:
    explicit TuningPlugin(float inputSampleRate) : AnalyserPlugin(inputSampleRate, true) {}

    std::string getIdentifier() const override { return "tuning"; }
    std::string getName() const override { return "Tonalyx Tuning"; }
    std::string getDescription() const override {
        return "The tuning offset the analysis follows, in cents from A4 = 440 Hz";
    }
    OutputList getOutputDescriptors() const override;

protected:
    void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) override;
};

} // namespace tonalyx
