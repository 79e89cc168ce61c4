// Local and global key, and the key scores.
#include "vamp/key_plugin.h"

#include "engine/analyser.h"
#include "engine/musical_key.h"
#include "vamp/result_key.h"

namespace tonalyx {

namespace {

// Reports the key in three ways: scores at once for each result, stretches of the local key and
// one global key when the audio ends. Each result is reduced to a ResultKey that feeds the track,
// and the finished track supplies both the stretches and the time each key was shown. The
// enumerators index the feature set, so they must keep the order of the list in
// getOutputDescriptors.
enum Output { localKey, globalKey, keyScores };

} // namespace

std::string KeyPlugin::getDescription() const {
    return "The key as the analyser follows it (the improved mode's with its mode; the specified mode's a "
           "major key with its relative minor), the key of the whole recording and the key scores";
}

KeyPlugin::OutputList KeyPlugin::getOutputDescriptors() const {
    OutputDescriptor local = timedOutput("localkey", "Local key",
                                         "Stretches of one key: 0 none, 1-12 the major keys from C with "
                                         "their relative minors, 13-24 minor keys",
                                         1, true);
    OutputDescriptor global =
        timedOutput("globalkey", "Global key",
                    "The key the recording starts in and returns to (the improved mode's); the key "
                    "shown longest in the specified mode",
                    1, true);
    // One feature covers the whole recording, so the hop's resolution does not apply.
    global.sampleRate = 0.0f;
    OutputDescriptor scores =
        timedOutput("keyscores", "Key scores", "The score of each major key from C, per result", 12, false);
    for (const char* name : {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"})
        scores.binNames.push_back(name);
    return {local, global, scores};
}

void KeyPlugin::streamStarted(int64_t origin) {
    first = origin;
    track.start(origin, analyserBlockLength());
}

void KeyPlugin::resultReady(const DetectionResult& result, int64_t frame, FeatureSet& features) {
    const ResultKey key = keyOfResult(result);
    track.add(frame, keyLabel(key), keyNumber(key));
    Feature f = featureAt(frame);
    for (int32_t score : result.keyScores)
        f.values.push_back(static_cast<float>(score));
    // The output promises twelve bins, so a shorter list of scores is filled up with zeros.
    f.values.resize(12, 0.0f);
    features[keyScores].push_back(f);
}

void KeyPlugin::analysisFinished(FeatureSet& features, int64_t audioEnd) {
    std::map<std::string, int64_t> shown;
    std::map<std::string, float> numbers;
    // Stays at the start when there are no stretches, which gives the global key a duration of
    // zero.
    int64_t end = first;
    for (const LabelledSegment& segment : track.finish(audioEnd)) {
        end = segment.end;
        Feature f = featureAt(segment.start);
        f.hasDuration = true;
        f.duration = timeOf(segment.end) - timeOf(segment.start);
        f.label = segment.label;
        f.values.push_back(segment.value);
        features[localKey].push_back(f);
        // Stretches without a key get no time, however long they are. Separate stretches of one
        // key add up: C for 3000 frames, G for 4000 and C for 2500 make C the longest with 5500.
        if (segment.value > 0.0f) {
            shown[segment.label] += segment.end - segment.start;
            numbers[segment.label] = segment.value;
        }
    }
    // The improved mode's key of the recording; without one, the longest shown (of equal
    // times the first by name, so that the answer is stable).
    std::string longest = "N";
    int64_t longestFrames = 0;
    for (const auto& [label, frames] : shown)
        if (frames > longestFrames) {
            longest = label;
            longestFrames = frames;
        }
    // The base class calls this after the engine's finish, so the summary is read once all audio
    // is in.
    const MusicalKey recording = analyser().summary().recordingKey;
    if (recording.valid()) {
        const ResultKey key{recording.tonic, recording.minor ? KeyMode::Minor : KeyMode::Major};
        longest = keyLabel(key);
        // This key may not occur in any stretch, so its number is entered here; the lookup below
        // would otherwise insert 0.
        numbers[longest] = keyNumber(key);
    }
    Feature f = featureAt(first);
    f.hasDuration = true;
    f.duration = timeOf(end) - timeOf(first);
    f.label = longest;
    f.values.push_back(longest == "N" ? 0.0f : numbers[longest]);
    features[globalKey].push_back(f);
}

} // namespace tonalyx
