// The chords plugin: the detected chord as stretches with Harte labels, the stretches the
// command line's .lab report writes for the same recording and mode.
#pragma once

#include "run/name_spelling.h"
#include "vamp/analyser_plugin.h"
#include "vamp/segment_track.h"

namespace tonalyx {

class ChordPlugin final : public AnalyserPlugin {
public:
    explicit ChordPlugin(float inputSampleRate) : AnalyserPlugin(inputSampleRate, true) {}

    std::string getIdentifier() const override { return "chords"; }
    std::string getName() const override { return "Tonalyx Chords"; }
    std::string getDescription() const override;
    OutputList getOutputDescriptors() const override;

protected:
    void streamStarted(int64_t origin) override;
    void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) override;
    void analysisFinished(FeatureSet& features, int64_t audioEnd) override;

private:
    SegmentTrack track;
    ChordLabelSpeller labels;
};

} // namespace tonalyx
