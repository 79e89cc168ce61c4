// The chroma plugin: the improved mode's treble and bass chroma of every result (twelve
// pitch classes from C), the evidence its chords are decided on.
#pragma once

#include "vamp/analyser_plugin.h"

namespace tonalyx {

class ChromaPlugin final : public AnalyserPlugin {
public:
    // The default chain makes no chroma: the improved mode alone runs.
    explicit ChromaPlugin(float inputSampleRate) : AnalyserPlugin(inputSampleRate, false) {}

    std::string getIdentifier() const override { return "chroma"; }
    std::string getName() const override { return "Tonalyx Bass and Treble Chroma"; }
    std::string getDescription() const override {
        return "The improved mode's treble and bass chroma of each result, from C";
    }
    OutputList getOutputDescriptors() const override;

protected:
    void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) override;
};

} // namespace tonalyx
