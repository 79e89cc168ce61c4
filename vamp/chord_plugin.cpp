// Chord stretches as labelled features with durations.
#include "vamp/chord_plugin.h"

#include "run/name_spelling.h"

namespace tonalyx {

// Joins the analyser's results into chord stretches. Each stream restarts the track and the
// speller, each result adds its label at its frame, and only the end of the audio turns the
// stretches into features.
std::string ChordPlugin::getDescription() const {
    return "The chord sounding, as stretches with Harte labels (N: no chord), in the improved mode or the "
           "default chain";
}

ChordPlugin::OutputList ChordPlugin::getOutputDescriptors() const {
    OutputDescriptor d =
        timedOutput("chords", "Chords", "Stretches of one chord, labelled in Harte's notation", 0, true);
    return {d};
}

void ChordPlugin::streamStarted(int64_t origin) {
    track.start(origin, analyserBlockLength());
    labels.restart();
}

void ChordPlugin::resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) {
    (void)features;
    track.add(frame, labels.labelOf(result), 0.0f);
}

void ChordPlugin::analysisFinished(FeatureSet& features, int64_t audioEnd) {
    for (const LabelledSegment& segment : track.finish(audioEnd)) {
        Feature f = featureAt(segment.start);
        f.hasDuration = true;
        // Subtracting two converted times, rather than converting the length, makes the stretch
        // end exactly at timeOf(segment.end).
        f.duration = timeOf(segment.end) - timeOf(segment.start);
        f.label = segment.label;
        features[0].push_back(f);
    }
}

} // namespace tonalyx
