// The shared plugin: parameters, set-up, re-blocking and the result loop.
#include "vamp/analyser_plugin.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/errors.h"

namespace tonalyx {

namespace {

// What a host hears of a refusal: stderr is where Vamp hosts show a plugin's words.
void refuse(const std::string& text) {
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    std::fprintf(stderr, "tonalyx-vamp: %s\n", text.c_str());
}

} // namespace

AnalyserPlugin::AnalyserPlugin(float inputSampleRate, bool withMode)
    : Vamp::Plugin(inputSampleRate), parameters(withMode),
      sampleRate(static_cast<int32_t>(std::lround(inputSampleRate))) {}

// The state belongs to the caller: initialise passes the member session for the real run, the
// const queries pass a local one and so leave a running analysis alone. The parameters are loaded
// into it before the analyser is chosen from it.
std::unique_ptr<Analyser> AnalyserPlugin::setUpAnalyser(SessionState& state, int32_t channels) const {
    // Double holds every int32 and every float exactly, so the comparison adds no rounding of its
    // own.
    if (static_cast<double>(sampleRate) != static_cast<double>(m_inputSampleRate))
        throw TextException("a sample rate of " + std::to_string(m_inputSampleRate) +
                            " Hz is not a whole number of frames a second");
    // 16 bits whatever the host's source was, because BlockAssembler turns its floats into 16-bit
    // PCM.
    checkAnalysableFormat(sampleRate, channels, 16);
    parameters.load(state, sampleRate);
    std::unique_ptr<Analyser> chosen = chooseAnalyser(state, AnalyserChoice{parameters.improvedMode(), true});
    AnalyserConfig config;
    config.sampleRate = sampleRate;
    config.channels = channels;
    config.bitsPerSample = 16;
    // Hosts hand over the whole recording, as a scan reads it; its length is not told.
    config.wholeRecording = true;
    chosen->setUp(config);
    return chosen;
}

// Sets up a whole analyser for each call just to read its block length, so the answer follows the
// present parameter values. One channel is assumed, as the host names its count only in
// initialise.
size_t AnalyserPlugin::getPreferredBlockSize() const {
    try {
        SessionState state;
        return static_cast<size_t>(setUpAnalyser(state, 1)->blockLength());
    } catch (const std::exception&) {
        // initialise says why; until then any size will do.
        return 0;
    }
}

size_t AnalyserPlugin::getPreferredStepSize() const {
    // Blocks follow one another: the analyser makes its hops inside them.
    return getPreferredBlockSize();
}

AnalyserPlugin::ParameterList AnalyserPlugin::getParameterDescriptors() const {
    ParameterList list;
    for (const PluginParameter& row : parameters.list()) {
        ParameterDescriptor d;
        d.identifier = row.identifier;
        d.name = row.name;
        d.description = row.description;
        d.unit = row.unit;
        d.minValue = row.low;
        d.maxValue = row.high;
        d.defaultValue = static_cast<float>(row.builtIn);
        d.isQuantized = row.whole;
        d.quantizeStep = row.whole ? 1.0f : 0.0f;
        d.valueNames = row.valueNames;
        list.push_back(d);
    }
    return list;
}

float AnalyserPlugin::getParameter(std::string identifier) const {
    return parameters.value(identifier);
}

// Changes the stored value only. The analyser gets it when setUpAnalyser loads the parameters, so
// a running one is not altered until the next initialise.
void AnalyserPlugin::setParameter(std::string identifier, float value) {
    parameters.set(identifier, value);
}

bool AnalyserPlugin::initialise(size_t channels, size_t stepSize, size_t blockSize) {
    // The old analyser goes before its session is replaced below, and every refusal leaves engine
    // empty, which is how process, reset and getRemainingFeatures know that there is nothing to
    // run.
    engine.reset();
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) {
        refuse(std::to_string(channels) + " channels; mono and stereo are analysed");
        return false;
    }
    // The values first: with a value refused the preferred sizes were 0 as well.
    try {
        session = SessionState{};
        engine = setUpAnalyser(session, static_cast<int32_t>(channels));
    } catch (const std::exception& e) {
        refuse(getIdentifier() + ": " + e.what());
        engine.reset();
        return false;
    }
    // A shorter step is fine: with a step of 512 in blocks of 1024, the second half of each block
    // comes again in the next one, and only the first 512 frames are taken.
    if (stepSize == 0 || blockSize == 0 || stepSize > blockSize) {
        refuse(getIdentifier() + ": a step of " + std::to_string(stepSize) + " frames in blocks of " +
               std::to_string(blockSize) + " would leave frames out; the step may be at most the block");
        engine.reset();
        return false;
    }
    // Only the step is passed on from the host's sizes; the blocks handed out have the analyser's
    // own length.
    assembler.prepare(static_cast<int32_t>(channels), engine->blockLength(), static_cast<int32_t>(stepSize));
    started = false;
    return true;
}

// Needs an engine, which reset checks. Clearing started makes the next process call read a new
// origin and announce the stream again.
void AnalyserPlugin::restartStream() {
    engine->restart();
    assembler.clear();
    started = false;
}

void AnalyserPlugin::reset() {
    if (engine)
        restartStream();
}

Vamp::RealTime AnalyserPlugin::timeOf(int64_t frames) const {
    return Vamp::RealTime::frame2RealTime(static_cast<long>(frames), static_cast<unsigned int>(sampleRate));
}

AnalyserPlugin::Feature AnalyserPlugin::featureAt(int64_t frame) const {
    Feature f;
    f.hasTimestamp = true;
    f.timestamp = timeOf(frame);
    return f;
}

AnalyserPlugin::OutputDescriptor AnalyserPlugin::timedOutput(const std::string& identifier,
                                                             const std::string& name,
                                                             const std::string& description, size_t bins,
                                                             bool segments) const {
    OutputDescriptor d;
    d.identifier = identifier;
    d.name = name;
    d.description = description;
    d.hasFixedBinCount = true;
    d.binCount = bins;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    SessionState state;
    try {
        // The output's rate is a time resolution, one hop: at 44100 Hz a hop of 2048 frames would
        // give about 21.5. A trial analyser supplies the hop, so the outputs can be listed before
        // initialise.
        d.sampleRate = static_cast<float>(sampleRate) / static_cast<float>(setUpAnalyser(state, 1)->hop());
    } catch (const std::exception&) {
        // With settings the analyser refuses, the output is still listed, just without a
        // resolution.
        d.sampleRate = 0.0f;
    }
    d.hasDuration = segments;
    return d;
}

// The order matters: drop moves blockStart on and erases the bytes block points to, so both are
// used first. With an origin of 1000 and blocks of 4096 frames, the second block is placed at
// 5096.
void AnalyserPlugin::analyseAssembledBlock() {
    MediaTime position;
    position.type = timeSamples;
    position.u.sample = static_cast<uint32_t>(origin + assembler.blockStart());
    engine->analyseBlock(assembler.block(), position);
    assembler.drop();
}

AnalyserPlugin::FeatureSet AnalyserPlugin::process(const float* const* inputBuffers,
                                                   Vamp::RealTime timestamp) {
    FeatureSet features;
    if (!engine) {
        refuse(getIdentifier() + ": audio given before a successful initialise");
        return features;
    }
    // Only the first block's timestamp is read. Later places are counted in frames from it, so the
    // stream is taken to be without gaps until a reset.
    if (!started) {
        origin = Vamp::RealTime::realTime2Frame(timestamp, static_cast<unsigned int>(sampleRate));
        streamStarted(origin);
        started = true;
    }
    assembler.append(inputBuffers);
    try {
        // One host block may complete none, one or several analyser blocks: a step of 8192 fills
        // two of 4096, while a step of 1024 fills one every fourth call.
        while (assembler.ready()) {
            analyseAssembledBlock();
            collect(features);
        }
    } catch (const std::exception& e) {
        // What was collected before the error is still returned.
        refuse(getIdentifier() + ": " + e.what());
    }
    return features;
}

AnalyserPlugin::FeatureSet AnalyserPlugin::getRemainingFeatures() {
    FeatureSet features;
    // Without audio there was no streamStarted either, so analysisFinished is not called for a
    // stream that never began.
    if (!engine || !started)
        return features;
    try {
        if (assembler.padRemainder())
            analyseAssembledBlock();
        // The padded last block has to go in before finish, and the collect after it fetches the
        // results that finish releases.
        engine->finish();
        collect(features);
    } catch (const std::exception& e) {
        refuse(getIdentifier() + ": " + e.what());
    }
    // Runs after an error too, so that open stretches are closed. The end counts the host's frames
    // without the padding: 10000 frames in blocks of 4096 are analysed as 12288 but end at 10000.
    analysisFinished(features, origin + assembler.framesTaken());
    return features;
}

// The one member result is filled anew on each round, so resultReady must copy whatever it wants
// to keep.
void AnalyserPlugin::collect(FeatureSet& features) {
    while (engine->nextResult(result))
        resultReady(result, static_cast<int64_t>(result.position.u.sample), features);
}

} // namespace tonalyx
