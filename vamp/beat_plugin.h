// The beats plugin: the recording's beats and bars from the beat stage (beats/), as a
// host's onset-style features: "beats", one instant per beat labelled with its place in
// the bar (1 the bar's first), and "bars", the instants that begin a bar, labelled with the
// bar's number. The input channels are averaged, as the command line's --beats averages
// them; the beats come at the end, since the tracker needs the whole recording.
#pragma once

#include <memory>
#include <string>

#include <vamp-sdk/Plugin.h>

namespace tonalyx {

class BeatAnalysis;

class BeatPlugin final : public Vamp::Plugin {
public:
    explicit BeatPlugin(float inputSampleRate);
    ~BeatPlugin() override;

    std::string getIdentifier() const override { return "beats"; }
    std::string getName() const override { return "Tonalyx Beats"; }
    std::string getDescription() const override {
        return "The beats and bars, from Queen Mary's tempo tracker and downbeat finder";
    }
    std::string getMaker() const override { return "Velmora"; }
    std::string getCopyright() const override { return "GPL-3.0-or-later"; }
    int getPluginVersion() const override { return 1; }
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override { return 1024; }
    size_t getPreferredStepSize() const override { return 1024; }
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 2; }
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

private:
    size_t channelCount = 0;
    size_t step = 0;
    std::unique_ptr<BeatAnalysis> analysis;
    std::unique_ptr<float[]> mono;
};

} // namespace tonalyx
