// The tuning offset per result.
#include "vamp/tuning_plugin.h"

namespace tonalyx {

// Declares one output in cents, with extents of half a semitone either way, and fills it with a
// single value per result. The tuning is scaled by 100 on the way, so 0.1 semitones is shown as 10
// cents.
TuningPlugin::OutputList TuningPlugin::getOutputDescriptors() const {
    OutputDescriptor d = timedOutput("tuning", "Tuning", "Tuning offset from A4 = 440 Hz", 1, false);
    d.unit = "cents";
    d.hasKnownExtents = true;
    d.minValue = -50.0f;
    d.maxValue = 50.0f;
    return {d};
}

void TuningPlugin::resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) {
    Feature f = featureAt(frame);
    // The result holds semitones.
    f.values.push_back(static_cast<float>(result.tuning * 100.0));
    features[0].push_back(f);
}

} // namespace tonalyx
