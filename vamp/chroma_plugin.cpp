// Treble and bass chroma per result, read from the improved analyser.
#include "vamp/chroma_plugin.h"

#include "engine/improved/improved_analyser.h"

namespace tonalyx {

namespace {

enum Output { treble, bass };

} // namespace

ChromaPlugin::OutputList ChromaPlugin::getOutputDescriptors() const {
    OutputList list = {
        timedOutput("treble", "Treble chroma", "Treble chroma, twelve pitch classes from C", 12, false),
        timedOutput("bass", "Bass chroma", "Bass chroma, twelve pitch classes from C", 12, false)};
    for (OutputDescriptor& d : list)
        d.binNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    return list;
}

void ChromaPlugin::resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) {
    (void)result;
    // Without a mode parameter the improved analyser is the one chosen.
    const auto& improved = static_cast<const ImprovedAnalyser&>(analyser());
    Feature t = featureAt(frame);
    Feature b = featureAt(frame);
    t.values.assign(improved.resultTreble().begin(), improved.resultTreble().end());
    b.values.assign(improved.resultBass().begin(), improved.resultBass().end());
    features[treble].push_back(t);
    features[bass].push_back(b);
}

} // namespace tonalyx
