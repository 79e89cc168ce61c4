// The key plugin: the local key as stretches, the global key (the one shown longest) and
// the twelve key scores of every result.
#pragma once

#include <map>

#include "vamp/analyser_plugin.h"
#include "vamp/segment_track.h"

namespace tonalyx {

class KeyPlugin final : public AnalyserPlugin {
public:
    explicit KeyPlugin(float inputSampleRate) : AnalyserPlugin(inputSampleRate, true) {}

    std::string getIdentifier() const override { return "key"; }
    std::string getName() const override { return "Tonalyx Key"; }
    std::string getDescription() const override;
    OutputList getOutputDescriptors() const override;

protected:
    void streamStarted(int64_t origin) override;
    void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) override;
    void analysisFinished(FeatureSet& features, int64_t audioEnd) override;

private:
    SegmentTrack track;
    int64_t first = 0;
};

} // namespace tonalyx
