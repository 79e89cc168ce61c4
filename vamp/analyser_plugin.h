// What every plugin of the library shares: the parameters, the block and step it prefers
// (the analyser's block length, one block after the other, as a scan reads them), the
// set-up of the analyser the parameters choose, the host's floats turned into the
// analyser's blocks, and the analyser's results handed to the plugin that shows them.
// Host blocks of other sizes are re-blocked (block_assembler), so they give the same
// results; a step longer than the block would leave gaps and is refused.
#pragma once

#include <memory>
#include <string>
#include <vamp-sdk/Plugin.h>

#include "engine/analyser.h"
#include "engine/detection_result.h"
#include "engine/session_state.h"
#include "vamp/block_assembler.h"
#include "vamp/plugin_parameters.h"

namespace tonalyx {

class AnalyserPlugin : public Vamp::Plugin {
public:
    // withMode: the mode is a parameter; without it the improved mode alone runs.
    AnalyserPlugin(float inputSampleRate, bool withMode);

    InputDomain getInputDomain() const override { return TimeDomain; }
    std::string getMaker() const override { return "Velmora"; }
    std::string getCopyright() const override { return "GPL-3.0-or-later"; }
    int getPluginVersion() const override { return 1; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    float getParameter(std::string identifier) const override;
    void setParameter(std::string identifier, float value) override;

    // False, with the reason on standard error, for a step longer than the block, a rate
    // or parameter value the analysis refuses.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

protected:
    // One ready result, in order, placed at its frame of the recording.
    virtual void resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) = 0;
    // After the last result; audioEnd is one past the last frame the host gave.
    virtual void analysisFinished(FeatureSet& features, int64_t audioEnd) {
        (void)features;
        (void)audioEnd;
    }
    // A new stream starts at origin (its first frame in the recording).
    virtual void streamStarted(int64_t origin) { (void)origin; }

    // An output that places each feature at its own time, at most one per hop.
    OutputDescriptor timedOutput(const std::string& identifier, const std::string& name,
                                 const std::string& description, size_t bins, bool segments) const;
    Feature featureAt(int64_t frame) const;
    Vamp::RealTime timeOf(int64_t frames) const;

    const Analyser& analyser() const { return *engine; }
    int32_t rate() const { return sampleRate; }
    int32_t analyserBlockLength() const { return engine->blockLength(); }

private:
    // The analyser these parameters choose, set up for channels; raises TextException
    // with the reason it cannot run.
    std::unique_ptr<Analyser> setUpAnalyser(SessionState& session, int32_t channels) const;
    // The assembler's next block to the analyser, at its place in the recording.
    void analyseAssembledBlock();
    // Hands every ready result to resultReady.
    void collect(FeatureSet& features);
    void restartStream();

    PluginParameters parameters;
    int32_t sampleRate = 0;
    SessionState session;
    std::unique_ptr<Analyser> engine;
    BlockAssembler assembler;
    DetectionResult result;
    bool started = false; // the stream took its first block
    int64_t origin = 0;   // the recording's frame of the stream's first frame
};

} // namespace tonalyx
