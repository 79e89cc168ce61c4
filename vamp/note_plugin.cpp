// The note list per result: weights with the names as label, and the pitch classes.
#include "vamp/note_plugin.h"

#include <cmath>

#include "run/name_spelling.h"

namespace tonalyx {

namespace {

// Turns the notes of a result into two features with the same frame time: weights with a label of
// names, and pitch classes. These enum values index the feature set, so they must follow the order
// in which getOutputDescriptors returns its descriptors. Both features get exactly
// noteListTopCount values however few notes a result holds, the same count the descriptors are
// built with.
enum Output { weights, pitchClasses };

} // namespace

NotePlugin::OutputList NotePlugin::getOutputDescriptors() const {
    OutputDescriptor w =
        timedOutput("weights", "Note weights",
                    "Weights of the seven strongest notes in thousandths, strongest first; the "
                    "label names them",
                    noteListTopCount, false);
    OutputDescriptor p = timedOutput("pitchclasses", "Note pitch classes",
                                     "Pitch classes (0 = C) of the seven strongest notes, strongest first",
                                     noteListTopCount, false);
    p.isQuantized = true;
    p.quantizeStep = 1.0f;
    return {w, p};
}

void NotePlugin::resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) {
    Feature w = featureAt(frame);
    Feature p = featureAt(frame);
    for (size_t i = 0; i < static_cast<size_t>(noteListTopCount); ++i) {
        // An empty slot is padded, not skipped, so that slot i means the same note in both
        // outputs. Its pitch class is -1 because 0 would read as C, and it adds no word to the
        // label. The test also keeps zero and negative frequencies out of the logarithm.
        if (i >= result.notes.size() || result.notes[i].frequency <= 0.0) {
            w.values.push_back(0.0f);
            p.values.push_back(-1.0f);
            continue;
        }
        const FrequencyEntry& entry = result.notes[i];
        // The entry's row frequency, retuned or not, lies nearest its own note.
        const long midi = std::lround(69.0 + 12.0 * std::log2(entry.frequency / 440.0));
        // The remainder of a negative number is negative in C++, hence the second step: note 60
        // gives 0 (C), and note -3 gives -3, then 9 (A).
        const long pitchClass = ((midi % 12) + 12) % 12;
        w.values.push_back(static_cast<float>(entry.weight));
        p.values.push_back(static_cast<float>(pitchClass));
        w.label +=
            (w.label.empty() ? "" : " ") + pitchClassName(static_cast<int32_t>(pitchClass), result.localKey);
    }
    features[weights].push_back(w);
    features[pitchClasses].push_back(p);
}

} // namespace tonalyx
