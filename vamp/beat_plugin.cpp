// Beats and bars for plugin hosts.
#include "vamp/beat_plugin.h"

#include "beats/beat_analysis.h"

namespace tonalyx {

// Gathers the whole recording as mono and gives out all beats and bars at the end. initialise
// fixes the channel count and step and creates the BeatAnalysis; process mixes each block into one
// buffer and pushes it, returning nothing; getRemainingFeatures finishes the analysis and turns
// its beats into labelled instants. An empty analysis pointer means that initialise has not
// succeeded, and the calls then do nothing.
BeatPlugin::BeatPlugin(float inputSampleRate) : Vamp::Plugin(inputSampleRate) {}

BeatPlugin::~BeatPlugin() = default;

BeatPlugin::OutputList BeatPlugin::getOutputDescriptors() const {
    OutputList outputs;
    OutputDescriptor beats;
    beats.identifier = "beats";
    beats.name = "Beats";
    beats.description = "Each beat, labelled with its place in the bar (1 the bar's first)";
    beats.unit = "";
    beats.hasFixedBinCount = true;
    beats.binCount = 0;
    beats.hasKnownExtents = false;
    beats.isQuantized = false;
    beats.sampleType = OutputDescriptor::VariableSampleRate;
    // 0 gives the host no time resolution; each feature carries its own timestamp.
    beats.sampleRate = 0;
    beats.hasDuration = false;
    outputs.push_back(beats);
    OutputDescriptor bars = beats;
    bars.identifier = "bars";
    bars.name = "Bars";
    bars.description = "The first beat of each bar, labelled with the bar's number (1 the first bar found)";
    outputs.push_back(bars);
    return outputs;
}

bool BeatPlugin::initialise(size_t channels, size_t stepSize, size_t blockSize) {
    // The block must equal the step because process pushes the step's frames as new audio and
    // keeps no overlap.
    if (channels < getMinChannelCount() || channels > getMaxChannelCount() || stepSize == 0 ||
        blockSize != stepSize)
        return false;
    channelCount = channels;
    step = stepSize;
    mono = std::make_unique<float[]>(step);
    analysis = std::make_unique<BeatAnalysis>(m_inputSampleRate);
    return true;
}

// Audio pushed so far is discarded with the old analysis; channel count, step and buffer stay.
void BeatPlugin::reset() {
    if (analysis)
        analysis = std::make_unique<BeatAnalysis>(m_inputSampleRate);
}

BeatPlugin::FeatureSet BeatPlugin::process(const float* const* inputBuffers, Vamp::RealTime timestamp) {
    (void)timestamp;
    if (!analysis)
        return {};
    for (size_t i = 0; i < step; ++i) {
        // Summed, then halved: the same float as the command line's sum of the samples
        // scaled once (both exact for 16-bit input, both rounded alike for 24-bit).
        mono[i] = channelCount == 1 ? inputBuffers[0][i] : (inputBuffers[0][i] + inputBuffers[1][i]) * 0.5f;
    }
    analysis->push(mono.get(), step);
    return {};
}

BeatPlugin::FeatureSet BeatPlugin::getRemainingFeatures() {
    FeatureSet features;
    if (!analysis)
        return features;
    int bar = 0;
    for (const Beat& beat : analysis->finish()) {
        Feature feature;
        feature.hasTimestamp = true;
        feature.timestamp = Vamp::RealTime::fromSeconds(beat.seconds);
        feature.label = std::to_string(beat.beatInBar);
        // The indices 0 and 1 follow the order of getOutputDescriptors.
        features[0].push_back(feature);
        // Beats before the first bar line belong to no bar: places 3, 4, 1, 2, 3, 4, 1 give bar 1
        // at the third beat and bar 2 at the seventh.
        if (beat.beatInBar == 1) {
            feature.label = std::to_string(++bar);
            features[1].push_back(feature);
        }
    }
    // The finished analysis is replaced, so audio given after this starts a new recording.
    analysis = std::make_unique<BeatAnalysis>(m_inputSampleRate);
    return features;
}

} // namespace tonalyx
