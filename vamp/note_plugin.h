// The note list plugin: the seven strongest pitch classes of every result, strongest
// first, with their weights (thousandths of the seven's energy).
#pragma once

#include "vamp/analyser_plugin.h"

namespace tonalyx {

class NotePlugin final : public AnalyserPlugin {
public:
    explicit NotePlugin(float inputSampleRate) : AnalyserPlugin(inputSampleRate, true) {}

    std::string getIdentifier() const override { return "notes"; }
    std::string getName() const override { return "Tonalyx Note List"; }
    std::string getDescription() const override {
        return "The seven strongest notes (pitch classes) of each result, strongest first, with their "
               "weights";
    }
    OutputList getOutputDescriptors() const override;

protected:
    void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) override;
};

} // namespace tonalyx
